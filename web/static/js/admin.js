// The console's shared behaviour: the theme toggle, the side menu (one group open at a time),
// tabbed forms, and confirmed POST actions (data-confirm-post="/url" with data-confirm="text").
(function () {
  var actions = window.posActions || (window.posActions = {});

  actions['toggle-theme'] = function () {
    var d = document.documentElement;
    var next = d.getAttribute('data-theme') === 'dark' ? 'light' : 'dark';
    d.setAttribute('data-theme', next);
    try { window.localStorage.setItem('pos-theme', next); } catch (e) { /* private mode */ }
  };

  // Asks, then submits an empty POST form to the address.
  function confirmDelete(message, url) {
    if (!window.confirm(message)) return;
    var form = document.createElement('form');
    form.method = 'POST';
    form.action = url;
    document.body.appendChild(form);
    form.submit();
  }
  window.confirmDelete = confirmDelete;
  actions['confirm-post'] = function (el) {
    confirmDelete(el.getAttribute('data-confirm') || '¿Confirmar?', el.getAttribute('data-url'));
  };

  // Forms marked data-confirm ask before they are sent; a submit button's own data-confirm
  // takes the place of its form's.
  document.addEventListener('submit', function (e) {
    var form = e.target;
    var button = e.submitter;
    var text = (button && button.getAttribute && button.getAttribute('data-confirm')) ||
      (form.getAttribute && form.getAttribute('data-confirm'));
    if (text && !window.confirm(text)) e.preventDefault();
  });

  function openTab(wrapper, name) {
    wrapper.querySelectorAll('[data-tab]').forEach(function (b) {
      b.classList.toggle('active', b.getAttribute('data-tab') === name);
    });
    wrapper.querySelectorAll('[data-pane]').forEach(function (p) {
      p.classList.toggle('hidden', p.getAttribute('data-pane') !== name);
    });
  }
  actions.tab = function (el) {
    var wrapper = el.closest('[data-tabbed]');
    if (wrapper) openTab(wrapper, el.getAttribute('data-tab'));
  };

  document.addEventListener('DOMContentLoaded', function () {
    var groups = document.querySelectorAll('.admin-menu-group');
    groups.forEach(function (g) {
      g.addEventListener('toggle', function () {
        if (!g.open) return;
        groups.forEach(function (other) { if (other !== g) other.open = false; });
      });
    });
    document.querySelectorAll('[data-tabbed]').forEach(function (w) {
      var first = w.querySelector('[data-tab]');
      if (first) openTab(w, first.getAttribute('data-tab'));
    });
  });
})();
