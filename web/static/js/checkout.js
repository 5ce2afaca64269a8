// The payment buttons of methods without a terminal: cash opens the cash form, a method that
// needs a reference opens the reference form, any other method is charged at once and its
// answer (the sale-complete box or the error above the cart) goes into the cart panel.
(function () {
  function byId(id) { return document.getElementById(id); }
  function activate(el) { if (window.htmx) window.htmx.process(el); }
  // Charging changes the cart: it goes by POST; the reference form only shows, by GET.
  // The cart state the tab shows goes along: the server refuses to charge another one. So does
  // the total the button showed: the till charges that or says what changed.
  function send(method, url, shownTotal) {
    var version = window.posCartVersion ? window.posCartVersion() : '';
    if (version) url += (url.indexOf('?') >= 0 ? '&' : '?') + 'cart_version=' + encodeURIComponent(version);
    if (shownTotal) url += (url.indexOf('?') >= 0 ? '&' : '?') + 'shown_total=' + encodeURIComponent(shownTotal);
    return fetch(url, {
      method: method,
      credentials: 'same-origin',
      headers: { 'HX-Request': 'true', 'Accept': 'text/html' }
    }).then(function (res) {
      var trigger = res.headers.get('HX-Trigger') || '';
      return res.text().then(function (html) {
        if (trigger.indexOf('pos:cart-stale') < 0) return html;
        intoCart(html);
        document.body.dispatchEvent(new CustomEvent('pos:cart-stale'));
        return null;
      });
    });
  }
  function unlessStale(then) {
    return function (html) { if (html !== null) then(html); };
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
      send('POST', quickpay).then(unlessStale(intoModal), failed);
    } else if (d.requiresReference) {
      send('GET', '/pos/payment/reference?method=' + encodeURIComponent(method))
        .then(unlessStale(intoModal), failed);
    } else {
      send('POST', quickpay, d.shownTotal).then(unlessStale(intoCart), failed);
    }
  });
})();
