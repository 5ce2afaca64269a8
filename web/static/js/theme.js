// Loaded in the head of every page, before it is drawn, so that no page flashes the wrong theme
// or layout. The preferences live in the browser's local storage.
(function () {
  var d = document.documentElement;
  function pref(k, def) {
    try { var v = window.localStorage.getItem(k); return v === null ? def : v; } catch (e) { return def; }
  }
  d.setAttribute('data-theme', pref('pos-theme', 'light') === 'dark' ? 'dark' : 'light');
  d.setAttribute('data-cart-position', pref('pos-cart-position', 'left') === 'right' ? 'right' : 'left');
  var size = pref('pos-product-size', 'normal');
  if (size !== 'large' && size !== 'compact') size = 'normal';
  d.setAttribute('data-product-size', size);
})();
