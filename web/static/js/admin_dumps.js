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

// Copy buttons: data-action="copy-field" data-field="<id of a read-only field>".
(function () {
  var actions = window.posActions || (window.posActions = {});
  actions['copy-field'] = function (el) {
    var field = document.getElementById(el.getAttribute('data-field'));
    if (!field) return;
    var done = function () { el.textContent = 'Copiado ✓'; };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(field.value).then(done, function () { field.select(); });
    } else {
      field.select();
      try { document.execCommand('copy'); done(); } catch (e) { /* selected for a manual copy */ }
    }
  };
})();
