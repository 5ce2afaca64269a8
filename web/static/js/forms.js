// The forms the selling page shows in its modal: the cash form (keypad, change), the checkout
// form with several payment rows, the manual discount, the factor prompt and the promotions
// filter. Their buttons name an action in data-action / data-input / data-change
// (see page.js); init(root) readies a form once it is in the page.
(function () {
  var actions = window.posActions || (window.posActions = {});

  // ---- Cash form --------------------------------------------------------------------------
  function cashInput() { return document.getElementById('pc-amount'); }
  function cashTotal() {
    var box = document.getElementById('pay-cash');
    return box ? parseInt(box.getAttribute('data-total'), 10) || 0 : 0;
  }
  function pesos(n) {
    var s = String(Math.abs(n));
    var out = '';
    while (s.length > 3) {
      out = '.' + s.slice(s.length - 3) + out;
      s = s.slice(0, s.length - 3);
    }
    return '$' + s + out;
  }
  // An amount field reads what was typed exactly as the till will (typed_pesos.js): "2.000" is
  // two thousand. What the till would refuse, the field is marked invalid with, in the till's own
  // words, and the browser keeps the form from going.
  var kTenderedOutOfRange = 'Monto recibido fuera de rango';
  var kInvalidPayForm = 'El formulario de cobro es inválido';
  function readAmount(input) {
    var most = Number(input.getAttribute('data-pesos-most'));
    return window.posTypedPesos.read(input.value, most > 0 ? most : Number.MAX_SAFE_INTEGER, false);
  }
  function refusalOf(reading) {
    if (reading.fault === 'too_large') return kTenderedOutOfRange;
    return reading.fault ? kInvalidPayForm : '';
  }
  function blank(input) { return /^\s*$/.test(input.value); }
  // A refusal speaks of the amounts it was given: once the cashier changes them it goes.
  function dropRefusal(box) {
    var msg = box && box.querySelector('.pf-message');
    if (msg && msg.firstChild) msg.innerHTML = '';
  }
  // A change past the largest note is asked about before the form goes: no customer hands over
  // that much, so it is most likely two amounts run together. The till refuses it unconfirmed.
  function largestNote(box) {
    var n = parseInt(box.getAttribute('data-largest-note'), 10);
    return isNaN(n) ? Infinity : n;
  }
  function confirmedField(box) { return box.querySelector('input[name="change_confirmed"]'); }
  // The question speaks of the amounts it was given too: once they change it goes, and so does
  // the confirmation.
  function dropQuestion(box) {
    if (!box) return;
    var field = confirmedField(box);
    if (field) field.value = '';
    var question = box.querySelector('.pf-question');
    if (!question || question.hidden) return;
    question.hidden = true;
    box.querySelector('.pf-actions').hidden = false;
  }
  function askAboutChange(box, received, change) {
    var question = box.querySelector('.pf-question');
    question.querySelector('.pf-question-text').textContent =
      '¿Recibió ' + pesos(received) + '? El vuelto sería ' + pesos(change);
    box.querySelector('.pf-actions').hidden = true;
    question.hidden = false;
    question.querySelector('[data-action="change-correct"]').focus();
  }
  // What the form received in cash and the change it would give.
  function tendered(box) {
    if (box.id === 'pay-cash') return { received: cashValue(), change: cashValue() - cashTotal() };
    return { received: multiPaid(box.getAttribute('data-cash-method')), change: multiPaid() - multiDue() };
  }
  // The amount the cashier is to correct: the cash form's, or the cash row that gives the change.
  function changeAmountField(box) {
    if (box.id === 'pay-cash') return cashInput();
    var cash = box.getAttribute('data-cash-method');
    var list = box.querySelectorAll('.pm-row');
    for (var i = list.length - 1; i >= 0; i--) {
      if (list[i].querySelector('.pm-method').value === cash) return list[i].querySelector('.pm-amount');
    }
    return box.querySelector('.pm-amount');
  }
  // Before htmx sends either payment form (it listens on the form itself).
  document.addEventListener('submit', function (e) {
    var box = e.target.closest && e.target.closest('#pay-cash, #pay-multi');
    if (!box) return;
    var field = confirmedField(box);
    if (!field || field.value === '1') return;
    var t = tendered(box);
    // Change the cash cannot give is the till's to refuse, in its own words.
    if (t.change <= largestNote(box) || t.change > t.received) return;
    e.preventDefault();
    e.stopPropagation();
    askAboutChange(box, t.received, t.change);
  }, true);
  actions['change-confirm'] = function (el) {
    var box = el.closest('.pay-form');
    confirmedField(box).value = '1';
    box.querySelector('.pf-question').hidden = true;
    box.querySelector('.pf-actions').hidden = false;
    var form = box.querySelector('form');
    if (form.requestSubmit) form.requestSubmit(); else form.dispatchEvent(new Event('submit', { cancelable: true }));
  };
  actions['change-correct'] = function (el) {
    var box = el.closest('.pay-form');
    dropQuestion(box);
    var amount = changeAmountField(box);
    if (amount) { amount.focus(); if (amount.select) amount.select(); }
  };
  // The amount received as the till reads it; none when it cannot be read.
  function cashReading() { return readAmount(cashInput()); }
  function cashValue() {
    var r = cashReading();
    return r.fault ? 0 : r.pesos;
  }
  function cashUpdate() {
    var res = document.getElementById('pc-result');
    var input = cashInput();
    if (!res || !input) return;
    var total = cashTotal();
    var r = cashReading();
    var refusal = refusalOf(r);
    var diff = r.fault ? -total : r.pesos - total;
    if (r.fault && !(r.fault === 'unreadable' && blank(input))) {
      res.textContent = refusal;
      res.className = 'pc-value pc-result pc-short';
    } else if (diff >= 0) {
      res.textContent = 'Vuelto: ' + pesos(diff);
      res.className = 'pc-value pc-result pc-ok';
    } else {
      // Nothing typed yet, or less than the total: what is missing.
      res.textContent = 'Falta: ' + pesos(-diff);
      res.className = 'pc-value pc-result pc-short';
      if (!refusal) refusal = 'Pago insuficiente: faltan ' + pesos(-diff);
    }
    input.setCustomValidity(refusal);
    // What the till would only refuse cannot be confirmed.
    var box = document.getElementById('pay-cash');
    dropRefusal(box);
    dropQuestion(box);
    var confirm = box && box.querySelector('.pf-confirm');
    if (confirm) confirm.disabled = refusal !== '';
  }
  function cashSet(v) { cashInput().value = String(v); cashUpdate(); }
  function amountOf(el) { return parseInt(el.getAttribute('data-amount'), 10) || 0; }
  actions['cash-update'] = cashUpdate;
  actions['cash-exact'] = function () { cashSet(cashTotal()); };
  actions['cash-set'] = function (el) { cashSet(amountOf(el)); };
  // Added to what was received: nothing typed counts as nothing; an amount the till cannot read
  // stays as typed, for the cashier to correct.
  actions['cash-add'] = function (el) {
    var r = cashReading();
    if (r.fault && !blank(cashInput())) return;
    cashSet((r.fault ? 0 : r.pesos) + amountOf(el));
  };
  // The keypad types as the keyboard does: a key replaces the selection (the amount the form
  // opened with is selected, so the first key starts a new one) or goes in at the caret; a digit
  // typed onto a lone "0" replaces it. "⌫" takes out the selection or the digit before the caret.
  function caret(input) {
    var s = input.selectionStart;
    var e = input.selectionEnd;
    if (s === null || s === undefined) s = e = input.value.length;
    return { start: s, end: e };
  }
  function put(input, value, at) {
    input.value = value;
    try { input.setSelectionRange(at, at); } catch (e) { /* not a text field */ }
    cashUpdate();
  }
  actions['cash-clear'] = function () { put(cashInput(), '', 0); };
  actions['cash-back'] = function () {
    var input = cashInput();
    var v = input.value;
    var c = caret(input);
    if (c.start !== c.end) { put(input, v.slice(0, c.start) + v.slice(c.end), c.start); return; }
    if (c.start === 0) return;
    put(input, v.slice(0, c.start - 1) + v.slice(c.start), c.start - 1);
  };
  actions['cash-digit'] = function (el) {
    var input = cashInput();
    var v = input.value;
    var d = el.getAttribute('data-digit');
    var c = caret(input);
    if (v === '0' && c.start === c.end) c = { start: 0, end: 1 };
    put(input, v.slice(0, c.start) + d + v.slice(c.end), c.start + d.length);
  };
  // The keypad and the quick amounts never take the focus from the amount, nor its selection.
  document.addEventListener('mousedown', function (e) {
    if (e.target.closest && e.target.closest('[data-keeps-focus] button')) e.preventDefault();
  }, true);

  // ---- Checkout form with several payment rows --------------------------------------------
  function rows() { return document.getElementById('pm-rows'); }
  function chosen(select) { return select.options[select.selectedIndex]; }
  // The reference turns required with the methods that need one.
  function syncReference(row) {
    var select = row.querySelector('.pm-method');
    var ref = row.querySelector('.pm-reference');
    var opt = chosen(select);
    var needs = opt && opt.getAttribute('data-requires-reference') === '1';
    ref.required = needs;
    ref.placeholder = needs ? 'N° pedido / referencia (obligatorio)' : 'Referencia (opcional)';
  }
  // A row's amount as the till reads it; one it cannot read adds nothing (the row is marked).
  function amountValue(input) {
    var r = readAmount(input);
    return r.fault ? 0 : r.pesos;
  }
  // A row added after the first may be left empty: it pays nothing and is not sent.
  function markAmount(input) {
    var added = input.closest('.pm-row') && input.closest('.pm-row').getAttribute('data-first') !== '1';
    input.setCustomValidity(added && blank(input) ? '' : refusalOf(readAmount(input)));
  }
  // What the sale costs: the total of the first row's method (promotions may hang on it).
  function multiDue() {
    var first = rows() && rows().querySelector('.pm-row');
    var opt = first && chosen(first.querySelector('.pm-method'));
    return opt ? parseInt(opt.getAttribute('data-total'), 10) || 0 : 0;
  }
  // The amounts of the rows, all of them or those of one method only.
  function multiPaid(method) {
    var paid = 0;
    var list = rows() ? rows().querySelectorAll('.pm-row') : [];
    for (var i = 0; i < list.length; i++) {
      if (method && list[i].querySelector('.pm-method').value !== method) continue;
      paid += amountValue(list[i].querySelector('.pm-amount'));
    }
    return paid;
  }
  // "Pagado" and "Falta" (or "Vuelto") follow every amount typed, row added or removed. Change
  // comes from the cash received only: an excess the cash typed cannot hand back reads "Excede".
  function multiUpdate() {
    var box = document.getElementById('pay-multi');
    if (!box) return;
    dropRefusal(box);
    dropQuestion(box);
    var due = multiDue();
    var paid = multiPaid();
    var total = box.querySelector('.pm-total');
    if (total) total.textContent = pesos(due);
    // The total the form shows is the one the payment names: the till charges it or says why.
    var shown = box.querySelector('.pm-shown-total');
    if (shown) shown.value = String(due);
    var amounts = box.querySelectorAll('.pm-amount');
    for (var i = 0; i < amounts.length; i++) markAmount(amounts[i]);
    document.getElementById('pm-paid').textContent = pesos(paid);
    var label = document.getElementById('pm-left-label');
    var left = document.getElementById('pm-left');
    var over = paid - due > multiPaid(box.getAttribute('data-cash-method'));
    label.textContent = paid < due ? 'Falta' : over ? 'Excede' : 'Vuelto';
    left.textContent = pesos(Math.abs(due - paid));
    left.className = 'pm-left ' + (paid >= due && !over ? 'pc-ok' : 'pc-short');
  }
  // The first row names the total the chosen method pays until the cashier types an amount.
  actions['multi-method'] = function (select) {
    var row = select.closest('.pm-row');
    syncReference(row);
    if (row.getAttribute('data-first') === '1') {
      var amount = row.querySelector('.pm-amount');
      var opt = chosen(select);
      if (opt && amount.getAttribute('data-touched') !== '1') {
        amount.value = opt.getAttribute('data-total');
      }
    }
    multiUpdate();
  };
  actions['multi-reference'] = function () { multiUpdate(); };
  actions['multi-amount'] = function (el) {
    el.setAttribute('data-touched', '1');
    multiUpdate();
  };
  // A row after the first: the list's first method, an empty reference, a "✕".
  function appendRow() {
    var row = rows().querySelector('.pm-row').cloneNode(true);
    row.removeAttribute('data-first');
    row.querySelector('.pm-amount').removeAttribute('data-touched');
    row.querySelector('.pm-amount').required = false;
    row.querySelector('.pm-reference').value = '';
    row.querySelector('.pm-method').selectedIndex = 0;
    row.querySelector('.pm-remove').hidden = false;
    rows().appendChild(row);
    return row;
  }
  // A new row starts with what is still missing; with nothing missing it starts empty, never $0.
  actions['multi-add'] = function () {
    var missing = Math.max(0, multiDue() - multiPaid());
    var row = appendRow();
    var amount = row.querySelector('.pm-amount');
    amount.value = missing > 0 ? String(missing) : '';
    syncReference(row);
    multiUpdate();
    amount.focus();
    if (amount.select) amount.select();
  };
  actions['multi-remove'] = function (btn) {
    var row = btn.closest('.pm-row');
    if (row && row.getAttribute('data-first') !== '1') row.remove();
    multiUpdate();
  };
  // The quick cash buttons set the cash received and never change a card, QR or transfer row,
  // however many rows there are: the first cash row takes the amount, and a cash row is added
  // when there is none (a lone card row included). "Exacto" is what the other rows leave to pay.
  actions['multi-cash'] = function (el) {
    var cash = document.getElementById('pay-multi').getAttribute('data-cash-method');
    var list = rows().querySelectorAll('.pm-row');
    var row = null;
    for (var i = 0; i < list.length && !row; i++) {
      if (list[i].querySelector('.pm-method').value === cash) row = list[i];
    }
    var v = amountOf(el);
    if (v < 0) v = Math.max(0, multiDue() - (multiPaid() - (row ? amountValue(row.querySelector('.pm-amount')) : 0)));
    // "Exacto" when the other rows already pay it all: no cash row of $0.
    if (!row && v === 0) return;
    if (!row) {
      row = appendRow();
      row.querySelector('.pm-method').value = cash;
      syncReference(row);
    }
    var amount = row.querySelector('.pm-amount');
    amount.value = String(v);
    amount.setAttribute('data-touched', '1');
    multiUpdate();
  };

  // A row of $0 pays nothing: it is not sent (the till refuses one). The rows go as parallel
  // lists, so the ones kept are picked out of each by position. When the first row goes, the
  // total the form names is the one of the method that now comes first.
  document.addEventListener('htmx:configRequest', function (e) {
    var box = e.target.closest && e.target.closest('#pay-cash, #pay-multi');
    if (!box) return;
    var params = e.detail.parameters;
    var list = function (name) {
      var v = params[name];
      return v === undefined ? [] : Array.isArray(v) ? v : [v];
    };
    var methods = list('payment_method');
    var amounts = list('payment_amount');
    var references = list('payment_reference');
    var kept = [];
    for (var i = 0; i < methods.length; i++) {
      var typed = i < amounts.length ? amounts[i] : '';
      var r = window.posTypedPesos.read(typed, Number.MAX_SAFE_INTEGER, false);
      var nothing = (!r.fault && r.pesos === 0) || (i > 0 && /^\s*$/.test(typed));
      if (!nothing) kept.push(i);
    }
    if (kept.length === methods.length) return;
    var pick = function (values) {
      return kept.filter(function (i) { return i < values.length; }).map(function (i) { return values[i]; });
    };
    params.payment_method = pick(methods);
    params.payment_amount = pick(amounts);
    params.payment_reference = pick(references);
    if (box.id === 'pay-multi' && kept.length > 0 && kept[0] !== 0) {
      var first = rows().querySelector('.pm-method');
      for (var o = 0; o < first.options.length; o++) {
        if (first.options[o].value === methods[kept[0]]) params.shown_total = first.options[o].getAttribute('data-total');
      }
    }
  });

  // ---- Manual discount --------------------------------------------------------------------
  // The value is a percentage or an amount in pesos, as the kind chosen says, and is read so.
  actions['discount-kind'] = function (radio) {
    var input = radio.form && radio.form.querySelector('.discount-value');
    if (!input || !radio.checked) return;
    var pesos = radio.value === 'fixed';
    input.setAttribute('data-figure', pesos ? 'pesos' : 'percent');
    input.setAttribute('data-most', input.getAttribute(pesos ? 'data-most-pesos' : 'data-most-percent'));
    if (window.posFigureFields) window.posFigureFields.mark(input);
  };

  // ---- Factor prompt and promotions filter ------------------------------------------------
  actions.factor = function (el) {
    var input = document.getElementById('factor-input');
    if (!input) return;
    input.value = el.getAttribute('data-factor');
    if (window.posFigureFields) window.posFigureFields.mark(input);
  };
  actions.select = function (el) { if (el.select) el.select(); };
  actions['promos-filter'] = function (el) {
    var q = el.value.toLowerCase();
    var rowsOf = el.closest('.promos-panel').querySelectorAll('tr[data-filter]');
    for (var i = 0; i < rowsOf.length; i++) {
      rowsOf[i].style.display = rowsOf[i].getAttribute('data-filter').indexOf(q) >= 0 ? '' : 'none';
    }
  };

  window.posForms = {
    // "$" and whole pesos with "." every three digits, as the till writes amounts.
    pesos: pesos,
    // Readies the forms just put into `root`: the cash form shows its result and takes the focus.
    init: function (root) {
      if (root && root.querySelector && root.querySelector('#pay-cash')) {
        cashUpdate();
        var el = cashInput();
        if (el) { el.focus(); el.select(); }
      }
      if (root && root.querySelector && root.querySelector('#pay-multi')) multiUpdate();
    }
  };
})();
