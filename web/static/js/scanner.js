// The barcode scanner is a keyboard: it types the code a few milliseconds a key, then Enter (or
// Tab), into whatever has the focus. Every key lands where the browser puts it, at once: nothing
// is held back. A scan is told at its end, by the pace of the keys before its Enter or Tab: it
// starts where the keys turn scanner-fast, so a person's keys before it stay where they were
// typed. Its text is taken back out of the field it landed in (the field gets back its value and
// selection), its Enter or Tab presses, submits, confirms or moves nothing, and its code goes to
// the barcode lookup; a code no product has goes back where it was typed. Fields that hold a code
// (a coupon, a voucher's number: `data-takes-scan`) keep a scan as their text instead. Codes wait
// in one queue and go to the till one at a time, each with the code it was typed with, so every
// scan counts once and in order.
(function () {
  'use strict';
  function byId(id) { return document.getElementById(id); }

  // A scan holds at least this many characters...
  var SCAN_MIN_CHARS = 6;
  // ...most of them less than this apart (a person's keys come further apart; a scanner types a
  // key every few ms), and a scan starts at the first key followed by such a gap...
  var SCAN_FAST_GAP_MS = 35;
  // ...and none further apart than this: a longer pause ends the run of keys. The stalls of a
  // busy till inside a scan stay under it and never split the scan.
  var RUN_BREAK_MS = 150;
  // A wireless scanner, or a busy till, may send the Enter or Tab this late.
  var SCAN_END_MS = 1000;
  // A symbology identifier ("]" with a letter and a digit, as "]E0") some scanners put before
  // the code names the kind of barcode, not the product.
  var SYMBOLOGY_ID = /^\][A-Za-z][0-9]/;

  // ---- Fields a run went into -----------------------------------------------------------
  function isTextField(el) {
    if (!el || el.disabled || el.readOnly) return false;
    if (el.tagName === 'TEXTAREA') return true;
    if (el.tagName !== 'INPUT') return false;
    return /^(text|search|number|tel|email|url|password|)$/.test((el.getAttribute('type') || '').toLowerCase());
  }
  function takesScan(el) { return !!el && el.hasAttribute && el.hasAttribute('data-takes-scan'); }
  // A figure field (an amount, a quantity, a percentage: any field of a kind of figure): a code
  // never goes back into it.
  function isAmount(el) {
    return !!el && el.hasAttribute && (el.hasAttribute('data-pesos-most') ||
      el.hasAttribute('data-figure') || (el.getAttribute('type') || '').toLowerCase() === 'number');
  }
  // A number field reports no selection (null, or an exception in some browsers).
  function selection(el) {
    try { return { start: el.selectionStart, end: el.selectionEnd }; } catch (e) { return { start: null, end: null }; }
  }
  // Taken before a key goes in: the value and the selection the key may replace.
  function snapshot(el) {
    // A list typed into picks the option the keys spell: it gets its choice back.
    if (el && el.tagName === 'SELECT') return { el: el, index: el.selectedIndex };
    if (!isTextField(el)) return null;
    var c = selection(el);
    return { el: el, value: el.value, start: c.start, end: c.end, whole: false };
  }
  // What every key may change: the focused field and the barcode field (a first digit typed with
  // no field focused moves the focus there, pos.js, and so may a cart answer swapped in).
  function snapshots(el) {
    var out = [];
    var first = snapshot(el);
    if (first) out.push(first);
    var code = byId('barcode-input');
    if (code && el !== code) {
      var second = snapshot(code);
      if (second) out.push(second);
    }
    return out;
  }
  function snapOf(list, el) {
    for (var i = 0; i < list.length; i++) if (list[i].el === el) return list[i];
    return null;
  }
  function fireTyped(el) {
    // The field's own reactions (change due, customer search, product search) follow the value,
    // as they followed the keys.
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true, key: 'Unidentified' }));
  }
  function setSelection(el, start, end) {
    try { el.setSelectionRange(start, end); } catch (e) { /* number field */ }
  }
  function restore(s) {
    if (!s || !s.el.isConnected) return;
    var el = s.el;
    if (s.index !== undefined) {
      if (el.selectedIndex !== s.index) {
        el.selectedIndex = s.index;
        el.dispatchEvent(new Event('change', { bubbles: true }));
      }
      return;
    }
    var changed = el.value !== s.value;
    if (changed) el.value = s.value;
    // A number field's selection cannot be read: what the scan's first key replaced tells it.
    if (s.start !== null) setSelection(el, s.start, s.end);
    else if (s.whole && el.select) el.select();
    if (changed) fireTyped(el);
  }
  // `text` typed into a field as it stood in `s`: over its selection, or at its end.
  function typeInto(s, text) {
    var el = s.el;
    var at = s.start === null ? s.value.length : s.start;
    var to = s.start === null ? s.value.length : s.end;
    if (s.whole) { at = 0; to = s.value.length; }
    el.value = s.value.slice(0, at) + text + s.value.slice(to);
    setSelection(el, at + text.length, at + text.length);
    fireTyped(el);
  }

  // ---- The run of keys being typed ------------------------------------------------------
  // Its keys, each with the gap before it (by the events' own time stamps, so a busy page that
  // handles them late does not change them) and what the fields held before it went in; the
  // field it began in and the one it is in; and whether a key is held down.
  var run = null;
  function track(e) {
    var el = document.activeElement;
    var now = e.timeStamp;
    var gap = run ? now - run.last : 0;
    var sameField = !!run && (el === run.el || (!!el && el.id === 'barcode-input'));
    // Time stamps running back come from another clock: no pace can be read across them. A key
    // held down (auto-repeat) is a person's, and no part of a run before or after it.
    var broken = !sameField || gap < 0 || gap > RUN_BREAK_MS || e.repeat || run.held;
    if (broken) run = { from: el, el: el, keys: [], last: 0, held: false };
    run.el = el;
    run.keys.push({ ch: e.key, gap: run.keys.length ? gap : null, before: snapshots(el) });
    run.last = now;
    if (e.repeat) run.held = true;
  }
  function printable(e) {
    return !!e.key && e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey;
  }
  // Where the scan in a run begins (its first key's index), or -1 when the run is no scan. The
  // keys before it, each followed by a person's gap, were a person's.
  function scanStart(r, now) {
    if (!r || r.held || now - r.last > SCAN_END_MS) return -1;
    if (document.activeElement !== r.el) return -1;
    var keys = r.keys;
    var s = 0;
    while (s < keys.length - 1 && keys[s + 1].gap >= SCAN_FAST_GAP_MS) s++;
    if (keys.length - s < SCAN_MIN_CHARS) return -1;
    var gaps = 0;
    var fast = 0;
    for (var i = s + 1; i < keys.length; i++) {
      gaps++;
      if (keys[i].gap < SCAN_FAST_GAP_MS) fast++;
    }
    if (fast * 2 <= gaps) return -1;
    // A symbology identifier is the scanner's own: a pause after its "]" leaves it in the scan.
    if (s > 0 && keys[s - 1].ch === ']' && SYMBOLOGY_ID.test(keysText(keys, s - 1))) s--;
    return s;
  }
  function keysText(keys, from) {
    return keys.slice(from).map(function (k) { return k.ch; }).join('');
  }
  // What the fields held just before the scan's first key, with what that key did to a number
  // field (replacing the whole value means the whole value was selected).
  function beforeScan(r, s) {
    var before = r.keys[s].before;
    var after = s + 1 < r.keys.length ? r.keys[s + 1].before : snapshots(r.el);
    before.forEach(function (b) {
      if (b.start !== null || b.value === undefined || b.value === '') return;
      var a = snapOf(after, b.el);
      b.whole = !!a && a.value === r.keys[s].ch;
    });
    return before;
  }

  // The Enter or Tab taken from the page: its key-press and key-up are taken too (for a moment
  // only, so that a key-up that never came cannot eat a later one).
  var taken = {};
  var TAKEN_FOR_MS = 1000;
  function take(e) {
    e.preventDefault();
    e.stopImmediatePropagation();
    taken[e.key] = performance.now();
  }
  function wasTaken(key, release) {
    var at = taken[key];
    if (at === undefined) return false;
    var recent = performance.now() - at <= TAKEN_FOR_MS;
    if (release || !recent) delete taken[key];
    return recent;
  }
  // The barcode field's Enter after typing by hand: the whole text is looked up and the field
  // emptied.
  function sendBarcodeField(el) {
    var code = el.value;
    el.value = '';
    enqueue(code);
  }
  function onRunEnd(e) {
    var r = run;
    run = null;
    var s = scanStart(r, e.timeStamp);
    if (s < 0) {
      var el = document.activeElement;
      if (el && el.id === 'barcode-input' && e.key === 'Enter') {
        take(e);
        sendBarcodeField(el);
      } else if (e.key === 'Enter') {
        typedEnter(e);
      }
      return;
    }
    take(e);
    var code = keysText(r.keys, s).replace(SYMBOLOGY_ID, '');
    var before = beforeScan(r, s);
    before.forEach(restore);
    var into = snapOf(before, r.el);
    // A coupon's or a voucher's field keeps the scan as its text: the cashier applies or pays.
    if (into && takesScan(r.el)) {
      typeInto(into, code);
      return;
    }
    // The field still holds what the scan left it, so nothing the cashier typed since is lost.
    var untouched = function () {
      return !!into && into.value !== undefined && r.el.isConnected && r.el.value === into.value;
    };
    var notFound = function () {
      // The scan goes back where it was typed, unless the cashier typed there meanwhile; an
      // amount comes back as it was, selected, so the next keys replace it.
      if (r.el.id === 'barcode-input' || !untouched()) return;
      if (isAmount(r.el)) { if (r.el.select) r.el.select(); return; }
      typeInto(into, code);
    };
    if (s === 0) { enqueue(code, notFound); return; }
    // A scanner's first gap can be slow too: when the fast keys name no product and the run with
    // the key before them does, that run was the scan, and the key goes with it.
    var whole = keysText(r.keys, s - 1).replace(SYMBOLOGY_ID, '');
    enqueue(code, function () {
      enqueue(whole, notFound, function found() {
        if (untouched()) beforeScan(r, s - 1).forEach(restore);
      }, true);
    });
  }
  function onKeyDown(e) {
    if (!e.isTrusted || e.isComposing) return;
    // Modifiers come between the keys of codes with capitals: they neither add nor end.
    if (e.key === 'Shift' || e.key === 'CapsLock') return;
    if (printable(e)) { track(e); return; }
    var plain = !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey;
    if ((e.key === 'Enter' || e.key === 'Tab') && plain) { onRunEnd(e); return; }
    run = null;
  }
  function onKeyUp(e) {
    if (e.isTrusted && wasTaken(e.key, true)) {
      e.preventDefault();
      e.stopImmediatePropagation();
      return;
    }
    // The on-screen keypad's Enter raises only key-press and key-up.
    var t = e.target;
    if (!e.isTrusted && e.key === 'Enter' && t && t.id === 'barcode-input') sendBarcodeField(t);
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
  // A click between keys means a person: the run ends there.
  window.addEventListener('mousedown', function () { run = null; }, true);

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
  // The refusal shown above the cart, if any (each answer puts in a box of its own).
  function refusalShown() {
    var box = byId('cart-message');
    return box ? box.querySelector('.alert-error') : null;
  }
  function send(item) {
    var dialog = totalDialog();
    var before = version();
    var said = refusalShown();
    var done = function () {
      // The till answered with a refusal and the cart did not change: no product took the code.
      var refusal = refusalShown();
      if (refusal && refusal !== said && version() === before) {
        if (item.notFound) item.notFound();
      } else if (version() !== before && item.found) {
        item.found();
      }
      afterScan(dialog, before);
      // The scanner's field takes the focus back, unless the cashier is in another field.
      if (!isTextField(document.activeElement) && window.focusBarcode) window.focusBarcode();
      sending = false;
      pump();
    };
    window.htmx.ajax('POST', '/pos/barcode?code=' + encodeURIComponent(item.code), {
      source: '#cart-container',
      target: '#cart-container',
      values: { code: item.code }
    }).then(done, done);
  }
  function pump() {
    if (sending || queue.length === 0 || !window.htmx) return;
    sending = true;
    whenFree(function () { send(queue.shift()); });
  }
  // `notFound` runs when the lookup added nothing, `found` when it changed the cart. A code
  // `first` goes before those waiting (a second reading of the scan just answered).
  function enqueue(code, notFound, found, first) {
    code = String(code || '').trim().replace(SYMBOLOGY_ID, '').trim();
    if (!code) return;
    var item = { code: code, notFound: notFound, found: found };
    if (first) queue.unshift(item); else queue.push(item);
    pump();
  }
  window.posScanner = { enqueue: enqueue };
})();
