// The payment buttons of methods without a terminal: cash opens the cash form, a method that
// needs a reference opens the reference form, any other method is charged at once and its
// answer (the sale-complete box or the error above the cart) goes into the cart panel.
(function () {
  function byId(id) { return document.getElementById(id); }
  function activate(el) { if (window.htmx) window.htmx.process(el); }
  // Charging changes the cart: it goes by POST; the reference form only shows, by GET.
  function send(method, url) {
    return fetch(url, {
      method: method,
      credentials: 'same-origin',
      headers: { 'HX-Request': 'true', 'Accept': 'text/html' }
    }).then(function (res) { return res.text(); });
  }
  function failed(err) {
    window.alert('Error de comunicación: ' + (err && err.message ? err.message : String(err)));
  }
  function intoModal(html) {
    var box = byId('modal-content');
    box.innerHTML = html;
    // Open first: a field can take the focus only once it is shown.
    if (window.openModal) window.openModal();
    activate(box);
    if (window.posForms) window.posForms.init(box);
    var auto = box.querySelector('[autofocus]');
    if (auto) auto.focus();
  }
  function intoCart(html) {
    if (window.posCart) { window.posCart.show(html); return; }
    var cart = byId('cart-container');
    cart.innerHTML = html;
    activate(cart);
  }
  document.addEventListener('pos:start-payment', function (e) {
    var d = e.detail || {};
    if (d.terminal) return;
    var method = d.method || '';
    if (window.closeModal) window.closeModal();
    var quickpay = '/pos/quickpay?method=' + encodeURIComponent(method);
    if (method === 'cash') {
      send('POST', quickpay).then(intoModal, failed);
    } else if (d.requiresReference) {
      send('GET', '/pos/payment/reference?method=' + encodeURIComponent(method))
        .then(intoModal, failed);
    } else {
      send('POST', quickpay).then(intoCart, failed);
    }
  });
})();
