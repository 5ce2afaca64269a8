// The catalogue sections of the console: the product table filter, the product picker of the
// edit page, the category chooser that reloads on change, and the surcharge removals that post
// one delete per size before reloading the section.
(function () {
  if (window.posCatalogAdmin) return;  // included by several sections of one page
  window.posCatalogAdmin = true;
  var actions = window.posActions || (window.posActions = {});

  function contains(haystack, needle) {
    return String(haystack || '').toLowerCase().indexOf(needle) !== -1;
  }

  // Hides the rows whose name, SKU and barcode do not hold the typed text.
  actions['filter-table'] = function (el) {
    var table = document.getElementById(el.getAttribute('data-table'));
    if (!table) return;
    var q = el.value.trim().toLowerCase();
    table.querySelectorAll('tbody tr[data-search]').forEach(function (row) {
      row.classList.toggle('hidden', q !== '' && !contains(row.getAttribute('data-search'), q));
    });
  };

  actions['submit-form'] = function (el) {
    if (el.form) el.form.submit();
  };

  actions['picker-filter'] = function (el) {
    var picker = el.closest('[data-picker]');
    var q = el.value.trim().toLowerCase();
    picker.querySelectorAll('[data-picker-list] option').forEach(function (o) {
      o.hidden = q !== '' && !contains(o.getAttribute('data-search'), q);
    });
  };

  function openProduct(id) {
    window.location.href = '/admin/products/edit/' + encodeURIComponent(id);
  }

  // An exact code (SKU, barcode or id, any case) wins over the list's choice.
  actions['picker-open'] = function (el) {
    var picker = el.closest('[data-picker]');
    var code = picker.querySelector('[data-picker-code]').value.trim().toLowerCase();
    var options = picker.querySelectorAll('[data-picker-list] option');
    if (code !== '') {
      for (var i = 0; i < options.length; i++) {
        var o = options[i];
        if ([o.getAttribute('data-sku'), o.getAttribute('data-barcode'), o.value].some(function (v) {
          return String(v || '').toLowerCase() === code;
        })) return openProduct(o.value);
      }
      window.alert('No se encontró un producto con ese código/SKU.');
      return;
    }
    var list = picker.querySelector('[data-picker-list]');
    if (list.value) return openProduct(list.value);
    window.alert('No se encontró un producto con ese código/SKU.');
  };

  // A required field left empty on a tab that is not shown: show that tab, so the browser can
  // point at the field instead of refusing the form without a word.
  document.addEventListener('invalid', function (e) {
    var pane = e.target.closest && e.target.closest('[data-pane]');
    var wrapper = pane && pane.closest('[data-tabbed]');
    if (!wrapper || !pane.classList.contains('hidden')) return;
    var tab = wrapper.querySelector('[data-tab="' + pane.getAttribute('data-pane') + '"]');
    if (tab) tab.click();
  }, true);

  function postDelete(sku, size) {
    var body = new URLSearchParams({ sku: sku, size: size });
    return fetch('/admin/icecream-surcharges/delete', {
      method: 'POST',
      body: body,
      credentials: 'same-origin',
      redirect: 'manual',
    });
  }

  var SIZES = ['simple', 'mediano', 'doble', 'triple', 'togo_small', 'togo_big'];

  actions['surcharge-remove-sizes'] = function (el) {
    var sku = el.getAttribute('data-sku');
    if (!window.confirm('¿Quitar todos los precios por tamaño del SKU ' + sku + '?')) return;
    // Every size is posted; the section reloads once all have answered, whatever they said.
    Promise.allSettled(SIZES.map(function (size) { return postDelete(sku, size); })).then(function () {
      window.location.href = '/admin?section=icecream_surcharges&msg=Precios+por+tama%C3%B1o+eliminados';
    });
  };

  actions['surcharge-remove-factor'] = function (el) {
    var sku = el.getAttribute('data-sku');
    if (!window.confirm('¿Quitar el modo por cantidad del SKU ' + sku + '?')) return;
    postDelete(sku, 'factor').catch(function () {}).then(function () {
      window.location.href = '/admin?section=icecream_surcharges&msg=SKU+eliminado';
    });
  };
})();
