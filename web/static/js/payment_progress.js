// The progress dialog of payments taken on a terminal: checks the terminal, follows the
// pinpad's messages (Transbank), lets the cashier cancel and shows how the sale ended.
(function () {
  var state = null;
  function byId(id) { return document.getElementById(id); }
  function show(el, on) { if (el) el.classList.toggle('hidden', !on); }
  function current(st) { return state === st; }
  function escapeText(s) {
    var d = document.createElement('div');
    d.textContent = s == null ? '' : String(s);
    return d.innerHTML;
  }
  function localTime(iso) {
    if (!iso) return '';
    var d = new Date(iso);
    return isNaN(d.getTime()) ? '' : d.toLocaleTimeString();
  }
  function addStep(st, text, when) {
    if (!current(st)) return;
    var list = byId('pp-steps');
    if (!list) return;
    st.steps++;
    var li = document.createElement('li');
    li.className = 'pp-step';
    var html = '<span class="pp-num">' + st.steps + '.</span> <span class="pp-text">' + escapeText(text) + '</span>';
    if (when) html += ' <span class="pp-time">' + escapeText(when) + '</span>';
    li.innerHTML = html;
    list.appendChild(li);
    list.scrollTop = list.scrollHeight;
  }
  function closeStream(st) {
    if (st.stream) { st.stream.close(); st.stream = null; }
  }
  function finish(st) {
    closeStream(st);
    st.finished = true;
    if (!current(st)) return;
    show(byId('pp-spinner'), false);
    show(byId('pp-cancel'), false);
    show(byId('pp-close'), true);
    // Enter or Escape now closes the dialog; nothing behind it (the pay button) has the focus.
    if (window.posDialog) window.posDialog.focusIn(byId('pp-close'));
  }
  function showError(st, message) {
    if (!current(st)) return;
    var box = byId('pp-error');
    if (box) { box.textContent = message; show(box, true); }
    show(byId('pp-spinner'), false);
    var sub = byId('pp-subtitle');
    if (sub) sub.textContent = 'No se pudo procesar el pago.';
    show(byId('pp-close'), true);
    if (window.posDialog) window.posDialog.focusIn(byId('pp-close'));
  }
  function putInCart(html) {
    var cart = byId('cart-container');
    if (!cart) return;
    cart.innerHTML = html;
    if (window.htmx) window.htmx.process(cart);
  }
  function errorText(html) {
    var tmp = document.createElement('div');
    tmp.innerHTML = html;
    var el = tmp.querySelector('.alert-error');
    var text = (el ? el.textContent : '').trim();
    return text.replace(/^\u26a0\ufe0f?\s*/, '').trim();
  }
  function failureText(err) { return err && err.message ? err.message : String(err); }
  function listen(st) {
    if (!window.EventSource) return;
    var es = new EventSource('/pos/payment/events');
    st.stream = es;
    es.addEventListener('intermediate', function (ev) {
      var data = null;
      try { data = JSON.parse(ev.data); } catch (e) { return; }
      var text = data.response_message ? data.response_message : 'Code ' + data.response_code;
      addStep(st, text, localTime(data.time));
    });
    // Stream errors are ignored: the dialog waits for the sale answer.
    es.onerror = function () {};
  }
  function pay(st) {
    st.controller = window.AbortController ? new AbortController() : null;
    // The cart state the tab shows goes along, as with every payment: the server refuses to
    // charge a cart changed in another tab.
    var url = '/pos/quickpay?method=' + encodeURIComponent(st.method);
    if (st.version) url += '&cart_version=' + encodeURIComponent(st.version);
    if (st.shownTotal) url += '&shown_total=' + encodeURIComponent(st.shownTotal);
    fetch(url, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Accept': 'text/html' },
      signal: st.controller ? st.controller.signal : undefined
    }).then(function (res) {
      var stale = (res.headers.get('HX-Trigger') || '').indexOf('pos:cart-stale') >= 0;
      return res.text().then(function (html) { return { html: html, stale: stale }; });
    }).then(function (answer) {
      var html = answer.html;
      closeStream(st);
      if (st.cancelling) return;
      if (answer.stale) {
        // Nothing was charged: the dialog closes and the cart is drawn as it is now.
        if (window.posCart) window.posCart.show(html);
        document.body.dispatchEvent(new CustomEvent('pos:cart-stale'));
        return;
      }
      if (html.indexOf('alert-success') >= 0) {
        putInCart(html);
        if (current(st)) window.closeModal();
      } else if (html.indexOf('alert-error') >= 0) {
        showError(st, errorText(html) || 'El pago fue rechazado.');
      } else {
        putInCart(html);
        if (current(st)) window.closeModal();
      }
    }).catch(function (err) {
      if (st.cancelling || (err && err.name === 'AbortError')) return;
      showError(st, 'Error de comunicación: ' + failureText(err));
    }).then(function () {
      if (!st.cancelling) finish(st);
    });
  }
  function cancel(st) {
    if (st.cancelling || st.finished) return;
    st.cancelling = true;
    var btn = byId('pp-cancel');
    if (btn) { btn.disabled = true; btn.textContent = 'Cancelando…'; }
    addStep(st, 'Cancelando operación…');
    if (st.controller) st.controller.abort();
    fetch('/pos/payment/cancel', { method: 'POST', credentials: 'same-origin', headers: { 'Accept': 'application/json' } })
      .catch(function () {});
    showError(st, 'Pago cancelado por el operador.');
    finish(st);
  }
  function start(detail) {
    if (state) closeStream(state);
    var st = { method: detail.method, terminal: detail.terminal, label: detail.label || detail.method,
               version: window.posCartVersion ? window.posCartVersion() : '',
               shownTotal: detail.shownTotal || '',
               steps: 0, stream: null, controller: null, cancelling: false, finished: false, shown: false };
    state = st;
    fetch('/pos/payment/progress', { credentials: 'same-origin', headers: { 'Accept': 'text/html' } })
      .then(function (res) { return res.text(); })
      .then(function (html) {
        if (!current(st)) return;
        st.shown = true;
        byId('modal-content').innerHTML = html;
        st.steps = 0;
        window.openModal();
        var title = byId('pp-title');
        if (title) title.textContent = 'Pagando con ' + st.label;
        // What the terminal is asked to charge, as the button showed it.
        var total = byId('pp-total');
        if (total && st.shownTotal) { total.textContent = 'Total: ' + window.posForms.pesos(parseInt(st.shownTotal, 10) || 0); show(total, true); }
        var btn = byId('pp-cancel');
        if (btn) btn.addEventListener('click', function () { cancel(st); });
        return fetch('/pos/payment/health?method=' + encodeURIComponent(st.method), {
          credentials: 'same-origin', headers: { 'Accept': 'application/json' }
        }).then(function (res) { return res.json(); }).then(function (h) {
          if (!current(st) || st.cancelling) return;
          if (!h || h.ok !== true) {
            showError(st, (h && h.error) || 'El terminal no está disponible.');
            finish(st);
            return;
          }
          addStep(st, 'Terminal disponible. Esperando instrucciones…');
          if (st.terminal === 'transbank') listen(st);
          pay(st);
        }, function (err) {
          if (!current(st) || st.cancelling) return;
          showError(st, 'No se pudo contactar al servicio de pago: ' + failureText(err));
          finish(st);
        });
      })
      .catch(function (err) {
        st.finished = true;
        if (current(st)) window.alert('No se pudo abrir el diálogo de pago: ' + failureText(err));
      });
  }
  // Payments on a terminal come here; the other methods are the checkout forms' business.
  document.addEventListener('pos:start-payment', function (e) {
    var d = e.detail || {};
    if (!d.terminal) return;
    start(d);
  });
  window.startTerminalPayment = start;
  // From the dialog's start to its end the terminal charges the cart it started with: a scan
  // waits until then (scanner.js). A dialog closed on the way ends it too.
  window.posTerminalPaymentBusy = function () {
    return !!(state && !state.finished && !state.cancelling && (!state.shown || byId('payment-progress')));
  };
})();
