// The count sheet: quantities typed as digits with one decimal comma, each row marked once
// counted, and the sheet saved as a draft 900 ms after the last change and when the page is
// hidden, so a count interrupted in the store room resumes where it stopped. Forms that ask
// first carry their question in data-confirm.
(function () {
  var actions = window.posActions || (window.posActions = {});
  actions['submit-form'] = function (el) { if (el.form) el.form.submit(); };

  document.addEventListener('submit', function (e) {
    var form = e.target;
    if (form.id === 'count-form') return;  // handled below
    var question = form.getAttribute('data-confirm');
    if (question && !window.confirm(question)) e.preventDefault();
  });

  var form = document.getElementById('count-form');
  if (!form) return;
  var statusEl = document.getElementById('save-status');
  var countedEl = document.getElementById('counted-rows');
  var DRAFT_URL = '/conteo/borrador';
  var DELAY_MS = 900;
  var timer = null;
  var finishing = false;

  function fields() { return form.querySelectorAll('input.qty'); }
  function serialize() { return new URLSearchParams(new FormData(form)).toString(); }
  var lastSaved = serialize();  // the prefilled sheet counts as saved

  function setStatus(text, kind) {
    if (!statusEl) return;
    statusEl.textContent = text;
    statusEl.className = 'save-status' + (kind ? ' ' + kind : '');
  }
  function markRow(input) {
    var row = input.closest('tr');
    if (row) row.classList.toggle('counted', input.value.trim() !== '');
  }
  function uncounted() {
    var n = 0;
    fields().forEach(function (f) { if (f.value.trim() === '') n++; });
    return n;
  }
  function recount() {
    if (countedEl) countedEl.textContent = String(fields().length - uncounted());
  }
  function cancelTimer() {
    if (timer !== null) { clearTimeout(timer); timer = null; }
  }
  function schedule() {
    if (finishing) return;
    setStatus('Cambios sin guardar…', 'warn');
    cancelTimer();
    timer = setTimeout(function () { timer = null; saveDraft(); }, DELAY_MS);
  }

  function saveDraft() {
    if (finishing) return;
    var body = serialize();
    if (body === lastSaved) return;
    setStatus('Guardando…', '');
    fetch(DRAFT_URL, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'X-Requested-With': 'fetch' },
      body: body,
      credentials: 'same-origin'
    }).then(function (res) {
      return res.json().then(function (data) { return { res: res, data: data }; });
    }).then(function (out) {
      if (out.res.ok && out.data && out.data.ok === true) {
        lastSaved = body;
        setStatus('Borrador guardado ' + (out.data.savedAt || ''), 'success');
      } else {
        setStatus(out.data && out.data.error ? 'Error: ' + out.data.error : 'Error al guardar', 'danger');
      }
    }).catch(function () {
      setStatus('Sin conexión — se reintentará', 'danger');
    });
  }

  function saveNow() {
    if (finishing) return;
    cancelTimer();
    var body = serialize();
    if (body === lastSaved) return;
    if (navigator.sendBeacon) {
      var blob = new Blob([body], { type: 'application/x-www-form-urlencoded' });
      if (navigator.sendBeacon(DRAFT_URL, blob)) { lastSaved = body; return; }
    }
    saveDraft();
  }

  // Only digits and one comma get in: typed, pasted or filled in by the browser.
  function allowed(text) { return /^[0-9,]*$/.test(text); }
  form.addEventListener('beforeinput', function (e) {
    var input = e.target;
    if (!input.classList || !input.classList.contains('qty')) return;
    if (e.inputType && e.inputType.indexOf('delete') === 0) return;
    if (e.inputType === 'insertFromPaste') return;  // cleaned in the paste handler
    var data = e.data;
    if (data === null || data === undefined) return;
    var start = input.selectionStart, end = input.selectionEnd;
    var next = input.value.slice(0, start) + data + input.value.slice(end);
    if (!allowed(data) || (next.match(/,/g) || []).length > 1) e.preventDefault();
  });
  form.addEventListener('paste', function (e) {
    var input = e.target;
    if (!input.classList || !input.classList.contains('qty')) return;
    e.preventDefault();
    var text = (e.clipboardData || window.clipboardData).getData('text') || '';
    var start = input.selectionStart, end = input.selectionEnd;
    var before = input.value.slice(0, start), after = input.value.slice(end);
    var hasComma = (before + after).indexOf(',') >= 0;
    var clean = '';
    for (var i = 0; i < text.length; i++) {
      var c = text.charAt(i);
      if (c >= '0' && c <= '9') clean += c;
      else if (c === ',' && !hasComma) { clean += c; hasComma = true; }
    }
    input.value = before + clean + after;
    var caret = before.length + clean.length;
    input.setSelectionRange(caret, caret);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  form.addEventListener('input', function (e) {
    var input = e.target;
    if (!input.classList || !input.classList.contains('qty')) return;
    if (input.value.indexOf('.') >= 0) input.value = input.value.replace(/\./g, '');
    markRow(input);
    recount();
    schedule();
  });

  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') saveNow();
  });
  window.addEventListener('pagehide', saveNow);

  form.addEventListener('submit', function (e) {
    cancelTimer();
    var missing = uncounted();
    var question = missing > 0
      ? 'Faltan ' + missing + ' producto(s) por contar. Los no contados se guardarán con cantidad 0. ¿Finalizar de todos modos?'
      : '¿Finalizar y guardar el conteo?';
    if (!window.confirm(question)) { e.preventDefault(); return; }
    finishing = true;
  });

  fields().forEach(markRow);
  recount();
})();
