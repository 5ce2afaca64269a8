// The dump selectors of the console: choosing a file shows its download address in the
// read-only field "<name>-url" and the link "<name>-link" (select data-dump-select="<name>").
(function () {
  function show(select) {
    var name = select.getAttribute('data-dump-select');
    var option = select.options[select.selectedIndex];
    var url = option ? option.getAttribute('data-url') || '' : '';
    var field = document.getElementById(name + '-url');
    var link = document.getElementById(name + '-link');
    if (field) field.value = url;
    if (link) {
      link.hidden = !url;
      link.setAttribute('href', url || '#');
    }
  }
  document.addEventListener('change', function (e) {
    if (e.target.matches && e.target.matches('select[data-dump-select]')) show(e.target);
  });
})();
