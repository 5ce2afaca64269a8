// The selling page: preferences, the modal, the barcode focus rule, htmx answers, drop-downs,
// the clock, catalogue updates, the customer field and the on-screen keyboards. Buttons name
// their action in data-action (see page.js); the actions of this page are registered below.
(function () {
  'use strict';
  var actions = window.posActions || (window.posActions = {});
  function byId(id) { return document.getElementById(id); }
  var root = document.documentElement;
  var serverShowAll = document.body.getAttribute('data-show-all-server') === 'true';

  // ---- Preferences (local storage, per browser) -------------------------------------------
  function pref(key, def) {
    try { var v = window.localStorage.getItem(key); return v === null ? def : v; } catch (e) { return def; }
  }
  function setPref(key, value) {
    try { window.localStorage.setItem(key, value); } catch (e) { /* private mode: not kept */ }
  }
  function showAllPref() { return pref('pos-show-all-category-button', serverShowAll ? 'true' : 'false') === 'true'; }
  function writeShowAllCookie(on) {
    document.cookie = 'pos-show-all-category-button=' + (on ? 'true' : 'false') + '; path=/; max-age=31536000; samesite=lax';
  }
  function markOn(containerId, attr, value) {
    var box = byId(containerId);
    if (!box) return;
    var buttons = box.querySelectorAll('button[' + attr + ']');
    for (var i = 0; i < buttons.length; i++) buttons[i].classList.toggle('on', buttons[i].getAttribute(attr) === value);
  }
  function applyPrefs() {
    var theme = pref('pos-theme', 'light') === 'dark' ? 'dark' : 'light';
    var cart = pref('pos-cart-position', 'left') === 'right' ? 'right' : 'left';
    var size = pref('pos-product-size', 'normal');
    if (size !== 'large' && size !== 'compact') size = 'normal';
    var showAll = showAllPref();
    var showSearch = pref('pos-show-product-search', 'true') !== 'false';
    var showBarcode = pref('pos-show-barcode-input', 'true') !== 'false';
    root.setAttribute('data-theme', theme);
    root.setAttribute('data-cart-position', cart);
    root.setAttribute('data-product-size', size);
    root.setAttribute('data-header-hidden', pref('pos-header-hidden', 'false') === 'true' ? 'true' : 'false');
    root.setAttribute('data-show-all', showAll ? 'true' : 'false');
    root.setAttribute('data-show-search', showSearch ? 'true' : 'false');
    root.setAttribute('data-show-barcode', showBarcode ? 'true' : 'false');
    writeShowAllCookie(showAll);
    markOn('pref-size', 'data-size', size);
    markOn('pref-theme', 'data-theme-value', theme);
    markOn('pref-cart', 'data-cart', cart);
    if (byId('pref-show-all')) byId('pref-show-all').checked = showAll;
    if (byId('pref-show-search')) byId('pref-show-search').checked = showSearch;
    if (byId('pref-show-barcode')) byId('pref-show-barcode').checked = showBarcode;
  }
  actions.theme = function (el) { setPref('pos-theme', el.getAttribute('data-theme-value')); applyPrefs(); };
  actions['cart-position'] = function (el) { setPref('pos-cart-position', el.getAttribute('data-cart')); applyPrefs(); };
  actions['product-size'] = function (el) { setPref('pos-product-size', el.getAttribute('data-size')); applyPrefs(); };
  actions['toggle-header'] = function () {
    setPref('pos-header-hidden', root.getAttribute('data-header-hidden') === 'true' ? 'false' : 'true');
    applyPrefs();
  };
  actions['show-search'] = function (el) { setPref('pos-show-product-search', el.checked ? 'true' : 'false'); applyPrefs(); };
  actions['show-barcode'] = function (el) { setPref('pos-show-barcode-input', el.checked ? 'true' : 'false'); applyPrefs(); focusBarcode(); };
  actions['show-all'] = function (el) {
    var on = el.checked;
    setPref('pos-show-all-category-button', on ? 'true' : 'false');
    applyPrefs();
    if (!on) {
      // Hiding the active "Todos" button moves the grid to the first category.
      var all = document.querySelector('.cat-btn.cat-all');
      if (all && all.classList.contains('active')) {
        var first = document.querySelector('.cat-btn[data-category-id]');
        if (first) first.click();
      }
    }
  };
  actions.fullscreen = function () {
    if (document.fullscreenElement) { document.exitFullscreen(); } else if (root.requestFullscreen) { root.requestFullscreen(); }
  };
  actions['screen-info'] = function () {
    var rows = [
      ['Ventana', window.innerWidth + ' × ' + window.innerHeight],
      ['Pantalla', window.screen.width + ' × ' + window.screen.height],
      ['Densidad', String(window.devicePixelRatio)],
      ['Tamaño de productos', root.getAttribute('data-product-size')],
      ['Tema', root.getAttribute('data-theme')],
      ['Navegador', navigator.userAgent]
    ];
    var box = document.createElement('div');
    var h = document.createElement('h3');
    h.className = 'modal-title';
    h.textContent = 'Información de pantalla';
    box.appendChild(h);
    for (var i = 0; i < rows.length; i++) {
      var row = document.createElement('div');
      row.className = 'dd-row';
      var a = document.createElement('span'); a.textContent = rows[i][0];
      var b = document.createElement('strong'); b.textContent = rows[i][1];
      row.appendChild(a); row.appendChild(b); box.appendChild(row);
    }
    var actions = document.createElement('div');
    actions.className = 'modal-actions';
    var close = document.createElement('button');
    close.type = 'button'; close.className = 'btn'; close.textContent = 'Cerrar';
    close.addEventListener('click', function () { closeModal(); });
    actions.appendChild(close); box.appendChild(actions);
    var content = byId('modal-content');
    content.innerHTML = '';
    content.appendChild(box);
    openModal();
  };

  // ---- Modal ------------------------------------------------------------------------------
  function modalOpen() { return byId('modal-backdrop').classList.contains('active'); }
  function openModal() { closeDropdowns(); byId('modal-backdrop').classList.add('active'); }
  function closeModal() {
    byId('modal-backdrop').classList.remove('active');
    byId('modal-content').innerHTML = '';
    focusBarcode();
  }
  window.openModal = openModal;
  window.closeModal = closeModal;
  actions['close-modal'] = closeModal;
  byId('modal-backdrop').addEventListener('click', function (e) {
    if (e.target !== this) return;
    // The preparation assistant is closed only through its own buttons.
    if (byId('assistant-wizard')) return;
    closeModal();
  });

  // ---- Barcode focus (the scanner types into the focused field) ---------------------------
  function isField(el) {
    if (!el || el === document.body) return false;
    var tag = el.tagName;
    return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable;
  }
  function barcodeVisible() {
    var b = byId('barcode-input');
    return !!b && root.getAttribute('data-show-barcode') !== 'false' && b.offsetParent !== null;
  }
  function focusBarcode() {
    if (modalOpen() || !barcodeVisible()) return;
    var b = byId('barcode-input');
    if (document.activeElement !== b) b.focus();
  }
  window.focusBarcode = focusBarcode;
  window.addEventListener('focus', function () { setTimeout(focusBarcode, 0); refreshCart(); });
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState !== 'visible') return;
    focusBarcode();
    refreshCart();
  });
  document.addEventListener('click', function (e) {
    var t = e.target;
    if (t.closest && t.closest('input, textarea, select, button, a, label, [contenteditable], #modal-backdrop')) return;
    focusBarcode();
  });
  document.addEventListener('keydown', function (e) {
    if (e.key && e.key.length === 1 && e.key >= '0' && e.key <= '9' && !isField(document.activeElement)) focusBarcode();
  });
  // Enter in the barcode field, and every scan wherever the focus is, go to the scanner's
  // queue (scanner.js).

  // ---- Cart answers -----------------------------------------------------------------------
  // An answer for the cart that is only an error box goes above the cart: the lines, totals
  // and Cobrar stay. Any other answer replaces the cart and takes the last message away.
  function errorOnly(html) {
    var box = document.createElement('div');
    box.innerHTML = html;
    var first = box.firstElementChild;
    return first && box.children.length === 1 && first.classList.contains('alert-error') ? first : null;
  }
  function showCartMessage(el) {
    var msg = byId('cart-message');
    msg.innerHTML = '';
    if (el) msg.appendChild(el);
  }
  // ---- Fresh cart ------------------------------------------------------------------------
  // Another tab may have changed the cart: a tab that comes back, or whose payment the server
  // refused for showing an old cart, redraws the panel from the server's cart. The message
  // above the cart stays: it may be the reason for the redraw.
  function cartVersion() {
    var f = byId('cart-footer');
    return f ? f.getAttribute('data-cart-version') || '' : '';
  }
  window.posCartVersion = cartVersion;
  function holdCartVersion(v) {
    var f = byId('cart-footer');
    if (f && v) f.setAttribute('data-cart-version', v);
  }
  // The redraw under way, if any: a second ask joins it.
  var refreshing = null;
  function refreshCart() {
    var cart = byId('cart-container');
    if (!cart) return Promise.resolve();
    if (refreshing) return refreshing;
    refreshing = fetch('/pos/cart', { credentials: 'same-origin', headers: { 'HX-Request': 'true', 'Accept': 'text/html' } })
      .then(function (res) { return res.ok ? res.text() : null; })
      .then(function (html) {
        refreshing = null;
        if (html === null || errorOnly(html)) return;
        cart.innerHTML = html;
        if (window.htmx) window.htmx.process(cart);
      }, function () { refreshing = null; });
    return refreshing;
  }
  window.posRefreshCart = refreshCart;

  // ---- This tab's own changes -------------------------------------------------------------
  // Each change this tab sends moves the cart's version on, and its answer brings the new one.
  // A payment waits until every change sent is answered, so that it names the version the
  // tab's last change left: only a change made elsewhere then counts as another tab's.
  var ownChanges = 0;
  var changesSent = 0;
  var onSettled = [];
  function changeSent() { ownChanges += 1; changesSent += 1; }
  // Callbacks run in the order they came; one that sends a change holds back the rest.
  function changeAnswered() {
    ownChanges = Math.max(0, ownChanges - 1);
    while (ownChanges === 0 && onSettled.length > 0) onSettled.shift()();
  }
  function whenCartSettled(fn) {
    if (ownChanges === 0 && onSettled.length === 0) fn(); else onSettled.push(fn);
  }
  window.posWhenCartSettled = whenCartSettled;
  // Every htmx request but a GET changes the cart (or pays it). Its end is taken from the
  // request itself, which ends after the answer is in place, even when the button that sent it
  // was replaced by that answer.
  document.body.addEventListener('htmx:beforeSend', function (e) {
    var d = e.detail || {};
    if (!d.xhr || !d.requestConfig || d.requestConfig.verb === 'get') return;
    changeSent();
    d.xhr.addEventListener('loadend', changeAnswered);
    // A form of the dialog keeps its messages in sight, in its own box inside the dialog.
    var form = d.elt && d.elt.closest && d.elt.closest('#modal-content form');
    d.xhr.posMessageBox = form ? form.querySelector('.pf-message') : null;
  });
  document.body.addEventListener('pos:cart-stale', function () {
    closeModal();
    refreshCart();
  });

  window.posCart = {
    show: function (html) {
      var err = errorOnly(html);
      if (err) { showCartMessage(err); return; }
      showCartMessage(null);
      var cart = byId('cart-container');
      cart.innerHTML = html;
      if (window.htmx) window.htmx.process(cart);
    }
  };
  document.body.addEventListener('htmx:beforeSwap', function (e) {
    var target = e.detail && e.detail.target;
    if (!target || !e.detail.xhr) return;
    var stale = (e.detail.xhr.getResponseHeader('HX-Trigger') || '').indexOf('pos:cart-stale') >= 0;
    // A dialog refused for a cart changed elsewhere closes: the reason goes above the cart.
    if (stale && target.id !== 'cart-container') {
      e.detail.shouldSwap = false;
      showCartMessage(errorOnly(e.detail.xhr.responseText || ''));
      return;
    }
    if (target.id !== 'cart-container') return;
    var box = e.detail.xhr.posMessageBox;
    var err = errorOnly(e.detail.xhr.responseText || '');
    if (box && box.isConnected && !stale) {
      box.innerHTML = '';
      if (err) {
        e.detail.shouldSwap = false;
        box.appendChild(err);
        return;
      }
    }
    if (err) {
      e.detail.shouldSwap = false;
      showCartMessage(err);
    } else if (e.detail.shouldSwap) {
      showCartMessage(null);
    }
  });

  // ---- htmx answers -----------------------------------------------------------------------
  document.body.addEventListener('htmx:configRequest', function (e) {
    // The cart state this tab shows, so the server can tell when another tab changed it.
    if (e.detail && e.detail.headers) e.detail.headers['X-Cart-Version'] = cartVersion();
  });
  document.body.addEventListener('htmx:afterSwap', function (e) {
    var target = e.detail && e.detail.target;
    if (target && target.id === 'modal-content' && target.innerHTML.trim() !== '') {
      openModal();
      if (window.posForms) window.posForms.init(target);
      var auto = target.querySelector('[autofocus]');
      if (auto) { auto.focus(); if (auto.select) auto.select(); }
      return;
    }
    var a = document.activeElement;
    if (a && (a.id === 'search-input' || a.id === 'barcode-input')) return;
    focusBarcode();
  });
  document.body.addEventListener('htmx:afterRequest', function (e) {
    var elt = e.detail && e.detail.elt;
    if (!elt) return;
    if (elt.hasAttribute && elt.hasAttribute('data-close-modal-after')) closeModal();
    if (elt.id === 'cart-clear-btn' && e.detail.successful) clearCustomerField(false);
    if (elt.closest && elt.closest('.dd-menu')) closeDropdowns();
  });
  document.body.addEventListener('pos:assistant-open', function () { openModal(); });
  document.body.addEventListener('pos:assistant-closed', function () { closeModal(); });
  // The answer is swapped into the cart after the event: close once it is in place.
  document.body.addEventListener('pos:payment-applied', function () { setTimeout(function () { closeModal(); focusBarcode(); }, 0); });
  document.body.addEventListener('pos:factor-added', function () { setTimeout(function () { closeModal(); focusBarcode(); }, 0); });

  // ---- Category bar -----------------------------------------------------------------------
  document.addEventListener('click', function (e) {
    var b = e.target.closest && e.target.closest('.cat-btn');
    if (!b) return;
    var active = document.querySelectorAll('.cat-btn.active');
    for (var i = 0; i < active.length; i++) active[i].classList.remove('active');
    b.classList.add('active');
  });

  // ---- Cart footer ------------------------------------------------------------------------
  // The fold state lives on the panel, outside the swapped content, so it survives refreshes.
  actions['pay-panel'] = function () { byId('cart-panel').classList.toggle('pay-open'); };
  // Payment buttons hand over to the payment scripts through this event.
  actions.pay = function (btn) {
    closeDropdowns();
    var detail = {
      method: btn.getAttribute('data-method'),
      terminal: btn.getAttribute('data-terminal'),
      label: btn.getAttribute('data-label'),
      requiresReference: btn.getAttribute('data-requires-reference') === '1',
      button: btn
    };
    whenCartSettled(function () {
      // The total the panel shows once the tab's own changes are in: their answers may have
      // drawn the button tapped anew.
      var shown = btn.isConnected ? btn : document.querySelector(
        '#cart-container .pay-btn[data-method="' + CSS.escape(detail.method || '') + '"]');
      detail.shownTotal = (shown || btn).getAttribute('data-total') || '';
      document.dispatchEvent(new CustomEvent('pos:start-payment', { detail: detail }));
    });
  };
  actions['pay-mixed'] = function () {
    closeDropdowns();
    whenCartSettled(function () {
      if (window.htmx) window.htmx.ajax('GET', '/pos/checkout', { target: '#modal-content' });
    });
  };

  // ---- Drop-downs -------------------------------------------------------------------------
  function closeDropdowns(except) {
    var open = document.querySelectorAll('.dd.open');
    for (var i = 0; i < open.length; i++) if (open[i] !== except) open[i].classList.remove('open');
  }
  actions.dropdown = function (btn) {
    var dd = btn.closest('.dd');
    if (!dd) return;
    var wasOpen = dd.classList.contains('open');
    var group = dd.getAttribute('data-group');
    var same = document.querySelectorAll('.dd.open[data-group="' + group + '"]');
    for (var i = 0; i < same.length; i++) same[i].classList.remove('open');
    if (wasOpen) return;
    dd.classList.add('open');
    var subs = dd.querySelectorAll('.sub.open');
    for (var j = 0; j < subs.length; j++) subs[j].classList.remove('open');
  };
  actions.sub = function (btn) { btn.parentNode.classList.toggle('open'); };
  document.addEventListener('click', function (e) {
    if (!(e.target.closest && e.target.closest('.dd'))) closeDropdowns();
  });

  // ---- Clock ------------------------------------------------------------------------------
  var DAYS = ['Dom', 'Lun', 'Mar', 'Mié', 'Jue', 'Vie', 'Sáb'];
  var MONTHS = ['ene', 'feb', 'mar', 'abr', 'may', 'jun', 'jul', 'ago', 'sep', 'oct', 'nov', 'dic'];
  function two(n) { return (n < 10 ? '0' : '') + n; }
  // The till's time in the till's zone (as on shifts and receipts), whatever the browser's zone:
  // the server's instant at load carried on by the browser's clock, in the offset the till's zone
  // has at each moment (till_clock.js).
  var clockBox = byId('hdr-clock');
  var tillNow = Number(clockBox && clockBox.getAttribute('data-now'));
  var tillOffset = Number(clockBox && clockBox.getAttribute('data-offset')) || 0;
  var tillSkew = tillNow > 0 ? tillNow - Date.now() : 0;
  function tick() {
    if (!(tillNow > 0)) {
      var l = new Date();
      byId('hdr-clock').textContent = two(l.getHours()) + ':' + two(l.getMinutes()) + ':' + two(l.getSeconds());
      byId('hdr-date').textContent = DAYS[l.getDay()] + ' ' + l.getDate() + ' ' + MONTHS[l.getMonth()] + ' ' + l.getFullYear();
      return;
    }
    var now = Date.now() + tillSkew;
    var d = new Date(now + window.tillOffsetAt(now, tillOffset) * 1000);
    byId('hdr-clock').textContent = two(d.getUTCHours()) + ':' + two(d.getUTCMinutes()) + ':' + two(d.getUTCSeconds());
    byId('hdr-date').textContent = DAYS[d.getUTCDay()] + ' ' + d.getUTCDate() + ' ' + MONTHS[d.getUTCMonth()] + ' ' + d.getUTCFullYear();
  }

  // ---- Catalogue updates ------------------------------------------------------------------
  function setBadge(on) { byId('sb-sync-badge').classList.toggle('hidden', !on); }
  function post(url) {
    return fetch(url, { method: 'POST', credentials: 'same-origin', headers: { 'Accept': 'application/json' } })
      .then(function (res) {
        return res.text().then(function (text) {
          var data = null;
          try { data = JSON.parse(text); } catch (e) { data = null; }
          // A redirect (to the login or the page) or a page instead of the JSON answer is no
          // success, whatever its status.
          var json = /application\/json/.test(res.headers.get('Content-Type') || '');
          var ok = res.ok && !res.redirected && json && data !== null && typeof data === 'object';
          return { ok: ok, text: json || !res.redirected ? text : '', data: ok ? data : null };
        });
      });
  }
  // The server's reason as plain text; a whole page (an answer meant for a browser) says nothing.
  function plainReason(text) {
    var s = (text || '').trim();
    if (s.charAt(0) === '<') return '';
    if (s.charAt(0) === '{') {
      try { var d = JSON.parse(s); return (d && (d.error || d.message)) || ''; } catch (e) { return ''; }
    }
    return s.slice(0, 300);
  }
  function silentCheck() {
    return post('/pos/catalog/check').then(function (r) {
      if (!r.ok || !r.data) return null;
      setBadge(r.data.update_available === true);
      return r.data;
    }).catch(function () { return null; });
  }
  function autoSync() {
    silentCheck().then(function (d) {
      if (!d || d.update_available !== true) return null;
      // A sale in progress is never disturbed.
      if (document.querySelector('#cart-container .cart-item')) return null;
      return post('/pos/catalog/pull?trigger=auto').then(function (r) {
        if (r.ok && r.data && r.data.updated === true) { setBadge(false); window.location.reload(); }
      });
    }).catch(function () { /* the next run tries again */ });
  }
  actions['catalog-pull'] = function () {
    closeDropdowns();
    if (!window.confirm('¿Sincronizar catálogo (productos, precios, promociones, medios de pago, cajeros, asistentes)? Las ventas, jornadas e inventario NO se tocan.')) return;
    post('/pos/catalog/pull').then(function (r) {
      if (!r.ok) { window.alert(plainReason(r.text) || 'No se pudo sincronizar.'); return; }
      setBadge(false);
      window.alert((r.data && r.data.message) || 'Catálogo sincronizado');
      if (r.data && r.data.updated === true) window.location.reload();
    }).catch(function () { window.alert('No se pudo sincronizar.'); });
  };
  // A copy of both databases into the data folder's bk/ (the restore section lists it).
  actions['database-backup'] = function () {
    closeDropdowns();
    fetch('/pos/database/backup', { method: 'POST', credentials: 'same-origin', headers: { 'Accept': 'application/json' } })
      .then(function (res) {
        if (res.status === 204 && !res.redirected) { window.alert('Respaldo creado en la carpeta bk/.'); return null; }
        return res.text().then(function (t) { window.alert(plainReason(t) || 'No se pudo generar el respaldo.'); });
      }).catch(function () { window.alert('No se pudo generar el respaldo.'); });
  };
  actions['catalog-check'] = function () {
    closeDropdowns();
    post('/pos/catalog/check').then(function (r) {
      if (!r.ok) { window.alert(plainReason(r.text) || 'No se pudo verificar.'); return; }
      if (r.data && r.data.configured === false) { window.alert(r.data.message || 'No hay origen de catálogo configurado.'); return; }
      var available = !!(r.data && r.data.update_available === true);
      setBadge(available);
      window.alert(available ? 'Hay una actualización de catálogo disponible. Usá "Sincronizar ahora".' : 'El catálogo está al día.');
    }).catch(function () { window.alert('No se pudo verificar actualizaciones.'); });
  };

  // ---- Customer field ---------------------------------------------------------------------
  var custName = byId('customer-name');
  var custId = byId('customer-id');
  var vipBadge = byId('customer-vip-badge');
  var clearBtn = byId('customer-clear-btn');
  var acBox = byId('customer-ac-dropdown');
  var acItems = [];
  var acIndex = -1;
  var acTimer = null;
  var acSeq = 0;
  function acClose() { acBox.classList.add('hidden'); acBox.innerHTML = ''; acItems = []; acIndex = -1; }
  function acRender() {
    acBox.innerHTML = '';
    acItems.forEach(function (c, i) {
      var row = document.createElement('div');
      row.className = 'ac-item' + (i === acIndex ? ' hl' : '');
      var name = document.createElement('span');
      name.textContent = c.name;
      row.appendChild(name);
      if (c.tax_id) { var tax = document.createElement('small'); tax.textContent = c.tax_id; row.appendChild(tax); }
      if (c.is_vip) { var v = document.createElement('span'); v.className = 'vip-badge'; v.textContent = 'VIP'; row.appendChild(v); }
      row.addEventListener('mousedown', function (e) { e.preventDefault(); chooseCustomer(c); });
      acBox.appendChild(row);
    });
    acBox.classList.toggle('hidden', acItems.length === 0);
  }
  function acSearch() {
    var q = custName.value;
    if (q.length < 2) { acClose(); return; }
    var seq = ++acSeq;
    fetch('/pos/customers/search?q=' + encodeURIComponent(q), { credentials: 'same-origin' })
      .then(function (res) { return res.ok ? res.json() : []; })
      .then(function (list) {
        if (seq !== acSeq) return;
        acItems = Array.isArray(list) ? list : [];
        acIndex = -1;
        if (acItems.length === 0) { acClose(); return; }
        acRender();
      }).catch(function () { acClose(); });
  }
  // Sent once the tab's earlier changes are answered, so it names the version they left. The
  // answer names the version after it; without one another change came between and the cart is
  // drawn again as it is. A payment waits for that redraw only when the change between was this
  // tab's own (sent meanwhile): one made elsewhere must still raise the other-tab alarm.
  function saveCustomer() {
    var body = new URLSearchParams();
    body.set('customer_id', custId.value);
    body.set('customer_name', custName.value);
    whenCartSettled(function () {
      changeSent();
      var mark = changesSent;
      fetch('/pos/cart/customer', {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'X-Cart-Version': cartVersion() },
        body: body
      }).then(function (res) {
        // The (empty) body is read to its end: a body left unread shows as an aborted request.
        return res.text().then(function () {
          var version = res.headers.get('X-Cart-Version');
          if (res.ok && version) { holdCartVersion(version); return null; }
          var redraw = refreshCart();
          return changesSent !== mark ? redraw : null;
        });
      }).catch(function () { return null; }).then(changeAnswered);
    });
  }
  function showMarks(vip) {
    vipBadge.classList.toggle('hidden', !vip);
    clearBtn.classList.toggle('hidden', custName.value === '' && custId.value === '');
  }
  function chooseCustomer(c) {
    custId.value = c.id;
    custName.value = c.name;
    showMarks(!!c.is_vip);
    acClose();
    saveCustomer();
  }
  function clearCustomerField(save) {
    custId.value = '';
    custName.value = '';
    showMarks(false);
    acClose();
    if (save) saveCustomer();
  }
  custName.addEventListener('input', function () {
    clearTimeout(acTimer);
    if (custName.value.length < 2) { acClose(); return; }
    acTimer = setTimeout(acSearch, 250);
  });
  custName.addEventListener('focus', function () { if (custName.value.length >= 2) acSearch(); });
  custName.addEventListener('keydown', function (e) {
    var open = !acBox.classList.contains('hidden') && acItems.length > 0;
    if (e.key === 'ArrowDown' && open) { e.preventDefault(); acIndex = Math.min(acIndex + 1, acItems.length - 1); acRender(); }
    else if (e.key === 'ArrowUp' && open) { e.preventDefault(); acIndex = Math.max(acIndex - 1, 0); acRender(); }
    else if (e.key === 'Escape') { acClose(); }
    else if (e.key === 'Enter') {
      e.preventDefault();
      if (open && acIndex >= 0) { chooseCustomer(acItems[acIndex]); return; }
      // A typed name is kept as a free-text customer.
      custId.value = '';
      showMarks(false);
      acClose();
      saveCustomer();
    }
  });
  clearBtn.addEventListener('click', function () { clearCustomerField(true); });
  document.addEventListener('click', function (e) {
    if (!(e.target.closest && e.target.closest('#customer-bar'))) acClose();
  });

  // ---- On-screen keyboards ----------------------------------------------------------------
  var oskShift = false;
  var oskCaps = false;
  function fireTyping(el) {
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
    el.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true, key: 'Unidentified' }));
  }
  function insertAtCaret(el, text) {
    var start = el.selectionStart;
    var end = el.selectionEnd;
    if (start === null || start === undefined) { el.value += text; } else {
      el.value = el.value.slice(0, start) + text + el.value.slice(end);
      el.selectionStart = el.selectionEnd = start + text.length;
    }
    fireTyping(el);
  }
  function eraseAtCaret(el) {
    var start = el.selectionStart;
    var end = el.selectionEnd;
    if (start === null || start === undefined) { el.value = el.value.slice(0, -1); } else if (start !== end) {
      el.value = el.value.slice(0, start) + el.value.slice(end);
      el.selectionStart = el.selectionEnd = start;
    } else if (start > 0) {
      el.value = el.value.slice(0, start - 1) + el.value.slice(start);
      el.selectionStart = el.selectionEnd = start - 1;
    }
    fireTyping(el);
  }
  function pressEnter(el) {
    el.dispatchEvent(new KeyboardEvent('keypress', { bubbles: true, key: 'Enter', code: 'Enter', keyCode: 13 }));
    el.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true, key: 'Enter', code: 'Enter', keyCode: 13 }));
  }
  function refreshLetters() {
    var upper = oskCaps !== oskShift;
    var keys = document.querySelectorAll('#osk-text .osk-key[data-letter]');
    for (var i = 0; i < keys.length; i++) {
      var l = keys[i].getAttribute('data-letter');
      keys[i].textContent = upper ? l.toUpperCase() : l;
    }
    var caps = document.querySelector('#osk-text [data-action="caps"]');
    var shift = document.querySelector('#osk-text [data-action="shift"]');
    if (caps) caps.classList.toggle('on', oskCaps);
    if (shift) shift.classList.toggle('on', oskShift);
  }
  function buildTextKeyboard() {
    var rowsBox = byId('osk-text-rows');
    if (!rowsBox) return;
    var layout = [
      ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '@', '%'],
      ['q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '-'],
      ['a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', 'ñ'],
      ['z', 'x', 'c', 'v', 'b', 'n', 'm', '.']
    ];
    function key(label, attrs) {
      var b = document.createElement('button');
      b.type = 'button';
      b.className = 'osk-key';
      b.textContent = label;
      for (var k in attrs) b.setAttribute(k, attrs[k]);
      return b;
    }
    layout.forEach(function (chars, r) {
      var row = document.createElement('div');
      row.className = 'osk-row';
      if (r === 3) row.appendChild(key('⇧', { 'data-action': 'shift' }));
      chars.forEach(function (c) {
        var isLetter = c.toUpperCase() !== c.toLowerCase();
        row.appendChild(key(c, isLetter ? { 'data-letter': c } : { 'data-key': c }));
      });
      if (r === 0) row.appendChild(key('⌫', { 'data-action': 'erase' }));
      if (r === 2) row.appendChild(key('⏎', { 'data-action': 'enter' }));
      rowsBox.appendChild(row);
    });
    var last = document.createElement('div');
    last.className = 'osk-row';
    last.appendChild(key('⇪ Mayús', { 'data-action': 'caps' }));
    var space = key('Espacio', { 'data-key': ' ' });
    space.classList.add('wide');
    last.appendChild(space);
    rowsBox.appendChild(last);
  }
  function handleOskKey(btn) {
    var board = btn.closest('.osk');
    var target = byId(board.getAttribute('data-target'));
    if (!target) return;
    var action = btn.getAttribute('data-action');
    if (action === 'erase') { eraseAtCaret(target); return; }
    if (action === 'enter') { pressEnter(target); return; }
    if (action === 'shift') { oskShift = !oskShift; refreshLetters(); return; }
    if (action === 'caps') { oskCaps = !oskCaps; oskShift = false; refreshLetters(); return; }
    var letter = btn.getAttribute('data-letter');
    if (letter !== null) {
      insertAtCaret(target, oskCaps !== oskShift ? letter.toUpperCase() : letter);
      if (oskShift) { oskShift = false; refreshLetters(); }
      return;
    }
    var ch = btn.getAttribute('data-key');
    if (ch !== null) insertAtCaret(target, ch);
  }
  actions.keyboard = function (btn) {
    closeDropdowns();
    var board = byId(btn.getAttribute('data-keyboard'));
    if (board) board.classList.toggle('hidden');
  };
  function initKeyboards() {
    buildTextKeyboard();
    refreshLetters();
    var boards = document.querySelectorAll('.osk');
    for (var i = 0; i < boards.length; i++) {
      // Keys never take the focus from the field they type into.
      boards[i].addEventListener('mousedown', function (e) { e.preventDefault(); });
      boards[i].addEventListener('click', function (e) {
        var close = e.target.closest('[data-osk-close]');
        if (close) { byId(close.getAttribute('data-osk-close')).classList.add('hidden'); return; }
        var k = e.target.closest('.osk-key');
        if (k) handleOskKey(k);
      });
    }
    var text = byId('osk-text');
    var search = byId('search-input');
    if (text && search) search.addEventListener('focus', function () { text.classList.remove('hidden'); });
  }

  // ---- Start ------------------------------------------------------------------------------
  applyPrefs();
  showMarks(false);
  initKeyboards();
  tick();
  setInterval(tick, 1000);
  focusBarcode();
  window.addEventListener('load', focusBarcode);
  setTimeout(silentCheck, 1500);
  if (document.body.getAttribute('data-auto-sync') === 'true') {
    var every = Number(document.body.getAttribute('data-sync-interval'));
    if (!(every >= 60)) every = 300;
    setInterval(autoSync, every * 1000);
  }
})();
