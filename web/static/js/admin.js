// The console's shared behaviour: the theme toggle, the side menu (one group open at a time),
// tabbed forms, confirmed POST actions (data-action="confirm-post" with data-url and
// data-confirm), the system-printer chooser and the file selectors' download links.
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
  // takes the place of its form's. A form's data-confirm-when="field=value" asks only when that
  // field holds that value.
  function confirmApplies(form) {
    var when = form.getAttribute && form.getAttribute('data-confirm-when');
    if (!when) return true;
    var eq = when.indexOf('=');
    var field = form.elements && form.elements[when.slice(0, eq)];
    return !!field && field.value === when.slice(eq + 1);
  }
  document.addEventListener('submit', function (e) {
    var form = e.target;
    var button = e.submitter;
    var text = (button && button.getAttribute && button.getAttribute('data-confirm')) ||
      (form.getAttribute && confirmApplies(form) && form.getAttribute('data-confirm'));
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

  // Copies the printer chosen in the system list into the named text field.
  function applySelectedSystemPrinter(fieldName) {
    var list = document.getElementById('system-printer-list');
    var field = document.querySelector('input[name="' + fieldName + '"]');
    if (!list || !field) return;
    if (!list.value) {
      window.alert('Selecciona una impresora de la lista.');
      return;
    }
    field.value = list.value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }
  window.applySelectedSystemPrinter = applySelectedSystemPrinter;
  actions['apply-system-printer'] = function (el) {
    applySelectedSystemPrinter(el.getAttribute('data-field'));
  };

  // File selectors (database dumps, published catalogues): the chosen option's value is the
  // file's download address, shown in the read-only field data-link-field names, with the link
  // data-link-open names opening it.
  //   <select data-change="file-link" data-link-field="ID" data-link-open="ID">
  function showSelectedFileLink(select) {
    var field = document.getElementById(select.getAttribute('data-link-field'));
    var open = document.getElementById(select.getAttribute('data-link-open'));
    var url = select.value ? new URL(select.value, window.location.href).href : '';
    if (field) field.value = url;
    if (open) {
      if (url) open.setAttribute('href', url); else open.removeAttribute('href');
      open.classList.toggle('hidden', !url);
    }
  }
  window.showSelectedFileLink = showSelectedFileLink;
  actions['file-link'] = function (el) { showSelectedFileLink(el); };

  document.addEventListener('DOMContentLoaded', function () {
    document.querySelectorAll('select[data-change="file-link"]').forEach(showSelectedFileLink);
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
