// The barcode scanner is a keyboard: it types the code a few milliseconds a key, then Enter (or
// Tab), into whatever has the focus. Every key lands where the browser puts it, at once: nothing
// is held back. A scan is told at its end, by the pace of the run of keys before its Enter or Tab:
// then its text is taken back out of the field it landed in, its Enter or Tab presses, submits,
// confirms or moves nothing, and its code goes to the barcode lookup. Codes wait in one queue and
// go to the till one at a time, each with the code it was typed with, so every scan counts once
// and in order.
(function () {
  'use strict';
  function byId(id) { return document.getElementById(id); }

  // A run is a scan when it holds at least this many characters...
  var SCAN_MIN_CHARS = 6;
  // ...most of them less than this apart (a person rarely keeps under it; a scanner types a key
  // every few ms)...
  var SCAN_FAST_GAP_MS = 35;
  // ...and none further apart than this: a longer pause ends the run. A busy till's jitter
  // inside a scan stays under it. Two slow gaps in a row are a person's pace: the run starts
  // again there, so a scan right after typing takes none of the typed keys with it.
  var RUN_BREAK_MS = 150;
  // A wireless scanner, or a busy till, may send the Enter or Tab this late.
  var SCAN_END_MS = 1000;

  // ---- Fields a run went into -----------------------------------------------------------
  function isTextField(el) {
    if (!el || el.disabled || el.readOnly) return false;
    if (el.tagName === 'TEXTAREA') return true;
    if (el.tagName !== 'INPUT') return false;
    return /^(text|search|number|tel|email|url|password|)$/.test((el.getAttribute('type') || '').toLowerCase());
  }
  // A number field reports no selection (null, or an exception in some browsers).
  function selection(el) {
    try { return { start: el.selectionStart, end: el.selectionEnd }; } catch (e) { return { start: null, end: null }; }
  }
  // Taken at a run's first key, before the browser puts it in: the value and the selection the
  // run may replace.
  function snapshot(el) {
    // A list typed into picks the option the keys spell: it gets its choice back.
    if (el && el.tagName === 'SELECT') return { el: el, index: el.selectedIndex };
    if (!isTextField(el)) return null;
    var c = selection(el);
    return { el: el, value: el.value, start: c.start, end: c.end };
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
    try { if (s.start !== null) el.setSelectionRange(s.start, s.end); } catch (e) { /* number field */ }
    if (!changed) return;
    // The field's own reactions (change due, customer search, product search) follow the value
    // back, as they followed the scan's keys.
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true, key: 'Unidentified' }));
  }

  // ---- The run of keys being typed ------------------------------------------------------
  // Its text, the gaps between its keys (by the events' own time stamps, so a busy page that
  // handles them late does not change them) and the gap before its latest key, the field it
  // began in and what the fields held then, and whether it is a key held down.
  var run = null;
  function startRun(el) {
    var code = byId('barcode-input');
    var snaps = [];
    var first = snapshot(el);
    if (first) snaps.push(first);
    // A first digit typed with no field focused moves the focus to the barcode field (pos.js),
    // and so may a cart answer swapped in meanwhile.
    if (code && el !== code) snaps.push(snapshot(code));
    return { from: el, el: el, snaps: snaps, text: '', gaps: [], last: 0, lastGap: 0, held: false };
  }
  function printable(e) {
    return !!e.key && e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey;
  }
  function track(e) {
    var el = document.activeElement;
    var now = e.timeStamp;
    var gap = run ? now - run.last : 0;
    var sameField = !!run && (el === run.el || (!!el && el.id === 'barcode-input'));
    // Time stamps running back come from another clock: no pace can be read across them. A key
    // held down (auto-repeat) is a person's, and no part of a run before or after it.
    var broken = !sameField || gap < 0 || gap > RUN_BREAK_MS || e.repeat || run.held;
    var paced = !broken && gap >= SCAN_FAST_GAP_MS && run.lastGap >= SCAN_FAST_GAP_MS;
    if (broken || paced) {
      run = startRun(el);
      run.lastGap = paced ? gap : 0;
    } else {
      run.gaps.push(gap);
      run.lastGap = gap;
      run.el = el;
    }
    run.text += e.key;
    run.last = now;
    if (e.repeat) run.held = true;
  }
  function isScan(r, now) {
    if (!r || r.held || r.text.length < SCAN_MIN_CHARS || now - r.last > SCAN_END_MS) return false;
    if (document.activeElement !== r.el) return false;
    var fast = r.gaps.filter(function (g) { return g < SCAN_FAST_GAP_MS; }).length;
    return fast * 2 > r.gaps.length;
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
  // The barcode field takes what it holds, however it was typed: the whole text is looked up
  // and the field emptied.
  function sendBarcodeField(el) {
    var code = el.value;
    el.value = '';
    enqueue(code);
  }
  function onRunEnd(e) {
    var r = run;
    run = null;
    var el = document.activeElement;
    var code = byId('barcode-input');
    var scan = isScan(r, e.timeStamp);
    if (el && el === code && (scan || e.key === 'Enter')) {
      take(e);
      // A scan that began outside the field and brought the focus here (a first digit with no
      // field focused, a cart answer meanwhile) goes as scanned: its first keys landed elsewhere.
      if (scan && r.from !== code) {
        r.snaps.forEach(restore);
        enqueue(r.text);
      } else {
        sendBarcodeField(el);
      }
      return;
    }
    if (scan) {
      take(e);
      r.snaps.forEach(restore);
      enqueue(r.text);
      return;
    }
    if (e.key === 'Enter') typedEnter(e);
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
  // A symbology identifier ("]" with a letter and a digit, as "]E0") some scanners put before
  // the code names the kind of barcode, not the product.
  var SYMBOLOGY_ID = /^\][A-Za-z][0-9]/;
  function enqueue(code) {
    code = String(code || '').trim().replace(SYMBOLOGY_ID, '').trim();
    if (!code) return;
    queue.push(code);
    pump();
  }
  window.posScanner = { enqueue: enqueue };
})();
