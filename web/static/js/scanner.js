// The barcode scanner is a keyboard: it types the code a few milliseconds a key, then Enter, into
// whatever has the focus. Here a scan is told from a person's typing by its pace, wherever the
// focus is: its code goes to the barcode lookup and never stays in the focused field, and its
// Enter presses, submits or confirms nothing. Codes wait in one queue and go to the till one at
// a time, each with the code it was typed with, so every scan counts once and in order.
(function () {
  'use strict';
  function byId(id) { return document.getElementById(id); }

  // A person cannot keep several keys under 50 ms apart; a scanner types a key every few ms.
  var SCAN_GAP_MS = 50;
  var SCAN_MIN_KEYS = 4;
  // Once the pace says scan, the rest of the code and its Enter may come a little slower (a
  // wireless scanner pauses), as long as they come within this time of the last key.
  var SCAN_END_MS = 250;
  // Keys held back from a burst that never ended in Enter are given back to the field then.
  var GIVE_BACK_MS = 400;

  // ---- Fields the keys of a burst went into --------------------------------------------
  function isTextField(el) {
    if (!el || el.disabled || el.readOnly) return false;
    if (el.tagName === 'TEXTAREA') return true;
    if (el.tagName !== 'INPUT') return false;
    return /^(text|search|number|tel|email|url|password|)$/.test((el.getAttribute('type') || '').toLowerCase());
  }
  function caret(el) {
    try { return { start: el.selectionStart, end: el.selectionEnd }; } catch (e) { return { start: null, end: null }; }
  }
  function snapshot(el) {
    // A list typed into picks the option the keys spell: it gets its choice back.
    if (el && el.tagName === 'SELECT') return { el: el, index: el.selectedIndex };
    if (!isTextField(el)) return null;
    var c = caret(el);
    return { el: el, value: el.value, start: c.start, end: c.end };
  }
  function setValue(el, value, at) {
    if (el.value === value) return;
    el.value = value;
    try { if (at !== null && at !== undefined) el.setSelectionRange(at, at); } catch (e) { /* number field */ }
    // The field's own reactions (change due, customer search...) follow the value back.
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }
  function restore(s) {
    if (!s || !s.el.isConnected) return;
    if (s.index !== undefined) {
      if (s.el.selectedIndex !== s.index) {
        s.el.selectedIndex = s.index;
        s.el.dispatchEvent(new Event('change', { bubbles: true }));
      }
      return;
    }
    setValue(s.el, s.value, null);
    try { if (s.start !== null) s.el.setSelectionRange(s.start, s.end); } catch (e) { /* number field */ }
  }

  // ---- Telling a scan by its pace ------------------------------------------------------
  // The burst being typed: its keys, the time of the last one, what the fields held before its
  // first key, whether its pace already says scan (from then on its keys are held back).
  var burst = null;
  var giveBackTimer = null;
  // The keys whose key-down was taken, by key: their key-press and key-up are taken too (for a
  // moment only, so that a key-up that never came cannot eat a later one).
  var taken = {};
  var TAKEN_FOR_MS = 1000;

  function swallow(e) {
    e.preventDefault();
    e.stopImmediatePropagation();
    var t = taken[e.key];
    taken[e.key] = { count: (t ? t.count : 0) + 1, at: performance.now() };
  }
  function wasTaken(key, release) {
    var t = taken[key];
    if (!t || t.count <= 0) return false;
    if (performance.now() - t.at > TAKEN_FOR_MS) { delete taken[key]; return false; }
    if (release) t.count -= 1;
    return true;
  }
  function startBurst() {
    var snaps = [];
    var active = snapshot(document.activeElement);
    if (active) snaps.push(active);
    // A first digit typed with no field focused moves the focus to the barcode field (pos.js).
    var code = byId('barcode-input');
    if (code && (!active || active.el !== code)) snaps.push(snapshot(code));
    return { keys: '', last: 0, snaps: snaps, primary: active, scan: false };
  }
  // A burst that stops without Enter was a person after all: the keys held back go into the
  // field they were typed into (the barcode field when a first digit brought the focus there),
  // and the field reacts as to typing.
  function giveBack(b) {
    if (!b || !b.scan) return;
    var s = b.primary && b.primary.index === undefined ? b.primary : null;
    if (!s) {
      for (var i = 0; i < b.snaps.length; i++) if (b.snaps[i] && b.snaps[i].el === document.activeElement) s = b.snaps[i];
    }
    if (!s || !s.el.isConnected) return;
    var el = s.el;
    var start = s.start !== null ? s.start : s.value.length;
    var end = s.end !== null ? s.end : s.value.length;
    setValue(el, s.value.slice(0, start) + b.keys + s.value.slice(end), start + b.keys.length);
    el.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true, key: 'Unidentified' }));
  }
  function endBurst() {
    clearTimeout(giveBackTimer);
    var b = burst;
    burst = null;
    giveBack(b);
  }
  function armGiveBack() {
    clearTimeout(giveBackTimer);
    giveBackTimer = setTimeout(endBurst, GIVE_BACK_MS);
  }
  function printable(e) {
    return !!e.key && e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey;
  }
  function onKeyDown(e) {
    if (!e.isTrusted || e.isComposing) return;
    // Modifiers come between the keys of codes with capitals: they neither add nor end.
    if (e.key === 'Shift' || e.key === 'CapsLock') return;
    var now = e.timeStamp;
    if (burst) {
      var allowed = burst.scan ? SCAN_END_MS : SCAN_GAP_MS;
      if (now - burst.last > allowed) endBurst();
    }
    if (printable(e)) {
      if (!burst) burst = startBurst();
      burst.keys += e.key;
      burst.last = now;
      if (burst.scan) {
        swallow(e);
      } else if (burst.keys.length >= SCAN_MIN_KEYS) {
        // The pace says scan: what its first keys put into the fields goes away again.
        burst.scan = true;
        swallow(e);
        burst.snaps.forEach(restore);
      }
      armGiveBack();
      return;
    }
    if (e.key === 'Enter' && burst && burst.scan) {
      var code = burst.keys;
      clearTimeout(giveBackTimer);
      burst = null;
      swallow(e);
      enqueue(code);
      return;
    }
    endBurst();
    if (e.key === 'Enter') typedEnter(e);
  }
  function onKeyUp(e) {
    if (wasTaken(e.key, true)) {
      e.preventDefault();
      e.stopImmediatePropagation();
      return;
    }
    // Enter in the barcode field sends what was typed there (by hand or with the on-screen
    // keypad, whose Enter raises only key-press and key-up).
    var t = e.target;
    if (e.key === 'Enter' && t && t.id === 'barcode-input') {
      var code = t.value;
      t.value = '';
      enqueue(code);
    }
  }
  function onKeyPress(e) {
    if (e.isTrusted && wasTaken(e.key, false)) {
      e.preventDefault();
      e.stopImmediatePropagation();
    }
  }
  // An Enter typed by a person in the promotion-code field applies the code, as "Aplicar" does.
  function typedEnter(e) {
    var t = e.target;
    if (t && t.id === 'promo-code-input') {
      e.preventDefault();
      var apply = t.parentNode && t.parentNode.querySelector('button[hx-post="/pos/promo/apply"]');
      if (apply) apply.click();
    }
  }
  // After the code is applied (or refused) the scanner's field has the focus again.
  document.addEventListener('htmx:afterRequest', function (e) {
    var elt = e.detail && e.detail.elt;
    if (elt && elt.getAttribute && elt.getAttribute('hx-post') === '/pos/promo/apply' && window.focusBarcode) {
      window.focusBarcode();
    }
  });
  // Capture on the window: before any field, form or button of the page sees the key.
  window.addEventListener('keydown', onKeyDown, true);
  window.addEventListener('keypress', onKeyPress, true);
  window.addEventListener('keyup', onKeyUp, true);
  // A click right after fast typing finds the typed keys in their field.
  window.addEventListener('mousedown', function () { if (burst) endBurst(); }, true);

  // ---- The queue of codes --------------------------------------------------------------
  var queue = [];
  var sending = false;

  // A terminal payment under way charges the cart it started with: codes wait until it ends.
  function paymentUnderWay() {
    return !!(window.posTerminalPaymentBusy && window.posTerminalPaymentBusy());
  }
  function whenFree(fn) {
    if (paymentUnderWay()) { setTimeout(function () { whenFree(fn); }, 100); return; }
    // After this tab's own changes (a payment among them) are answered: in the order made.
    if (window.posWhenCartSettled) window.posWhenCartSettled(fn); else fn();
  }
  function version() { return window.posCartVersion ? window.posCartVersion() : ''; }

  // Dialogs whose figures are the cart's total: when a scan changes the cart they close, and the
  // cashier reads why.
  var TOTAL_DIALOGS = [
    ['.pay-form', 'El total cambió con el producto escaneado: vuelva a cobrar.'],
    ['.discount-manual', 'El total cambió con el producto escaneado: vuelva a abrir el descuento.']
  ];
  function totalDialog() {
    var content = byId('modal-content');
    if (!content || !window.posDialog || !window.posDialog.isOpen()) return null;
    for (var i = 0; i < TOTAL_DIALOGS.length; i++) {
      var el = content.querySelector(TOTAL_DIALOGS[i][0]);
      if (el) return { el: el, message: TOTAL_DIALOGS[i][1] };
    }
    return null;
  }
  function tell(message) {
    var box = byId('cart-message');
    if (!box) return;
    var alert = document.createElement('div');
    alert.className = 'alert alert-warn';
    alert.setAttribute('role', 'alert');
    alert.textContent = message;
    box.innerHTML = '';
    box.appendChild(alert);
  }
  function afterScan(dialog, versionBefore) {
    if (!dialog || !dialog.el.isConnected || version() === versionBefore) return;
    if (window.closeModal) window.closeModal();
    tell(dialog.message);
  }
  function send(code) {
    var dialog = totalDialog();
    var before = version();
    var done = function () {
      afterScan(dialog, before);
      // The scanner's field takes the focus back, unless the cashier is in another field.
      if (!isTextField(document.activeElement) && window.focusBarcode) window.focusBarcode();
      sending = false;
      pump();
    };
    window.htmx.ajax('POST', '/pos/barcode?code=' + encodeURIComponent(code), {
      source: '#cart-container',
      target: '#cart-container',
      values: { code: code }
    }).then(done, done);
  }
  function pump() {
    if (sending || queue.length === 0 || !window.htmx) return;
    sending = true;
    whenFree(function () { send(queue.shift()); });
  }
  function enqueue(code) {
    code = String(code || '').trim();
    if (!code) return;
    queue.push(code);
    pump();
  }
  window.posScanner = { enqueue: enqueue };
})();
