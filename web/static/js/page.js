// What every page shares: buttons name their action in data-action instead of carrying inline
// handlers. "print" prints the page, "reload" loads it again; a page's own script handles the
// rest through window.posActions.
(function () {
  var actions = window.posActions || (window.posActions = {});
  actions.print = function () { window.print(); };
  actions.reload = function () { window.location.reload(); };
  function run(type, e) {
    var el = e.target.closest && e.target.closest('[data-' + type + ']');
    if (!el) return;
    var fn = actions[el.getAttribute('data-' + type)];
    if (fn) fn(el, e);
  }
  document.addEventListener('click', function (e) { run('action', e); });
  document.addEventListener('dblclick', function (e) { run('dblclick', e); });
  document.addEventListener('change', function (e) { run('change', e); });
  document.addEventListener('input', function (e) { run('input', e); });
  document.addEventListener('focusin', function (e) { run('focus', e); });
})();
