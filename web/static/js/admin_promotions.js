// The promotion pages of the console: the express card (fourteen presets that fill a short
// form) and the builder of one promotion, which keeps its state here, rebuilds a one-line
// summary on every change and sends the whole record as hidden fields.
(function () {
  var actions = window.posActions || (window.posActions = {});

  var MONEY_TYPES = ['fixed_amount', 'n_for_price', 'second_unit_price', 'pack_price'];
  var GROUP_TYPES = ['buy_x_get_y', 'n_for_price', 'second_unit_price', 'pack_price', 'quantity_discount'];
  var METHODS = { cash: 'Efectivo', debit: 'Débito', credit: 'Crédito', transfer: 'Transferencia' };
  var DAY_NAMES = ['Lun', 'Mar', 'Mié', 'Jue', 'Vie', 'Sáb', 'Dom'];

  function isMoney(type) { return MONEY_TYPES.indexOf(type) >= 0; }
  function isGroup(type) { return GROUP_TYPES.indexOf(type) >= 0; }
  function toInt(v) { var n = parseInt(v, 10); return isNaN(n) ? 0 : n; }
  // An amount typed in pesos reads as the till reads it (typed_pesos.js): "2.000" is two
  // thousand. Blank is $0; what the till would refuse marks the field invalid in the till's
  // words, and the browser keeps the form from going.
  var MAX_PESOS = 1000000000;
  function readPrice(input) {
    var typed = window.posTypedPesos.trim(input.value);
    var r = typed === '' ? { pesos: 0 } : window.posTypedPesos.read(typed, MAX_PESOS, false);
    var msg = '';
    if (r.fault) {
      var label = input.getAttribute('data-price-label');
      msg = 'Precio inválido: ' + JSON.stringify(typed) + (label ? ' en «' + label + '»' : '') +
        (r.fault === 'too_large' ? ' (máximo $1.000.000.000)' : '');
    }
    input.setCustomValidity(msg);
    return r.fault ? null : r.pesos;
  }
  function pesosToHundredths(input) { var p = readPrice(input); return p === null ? 0 : p * 100; }
  // Any other figure (a percentage, a quantity, a priority, a limit) reads as the till reads its
  // kind; what does not read is marked on the field by page.js and counts as nothing here.
  function figureOf(input) {
    if (!input || /^\s*$/.test(input.value)) return 0;
    var r = window.posFigureFields.read(input);
    return r.fault ? 0 : r.value;
  }
  // Every amount field of these pages is marked as it is typed.
  document.addEventListener('input', function (e) {
    var t = e.target;
    if (t && t.hasAttribute && t.hasAttribute('data-pesos-most')) readPrice(t);
  }, true);
  function el(tag, attrs, text) {
    var e = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) { e.setAttribute(k, attrs[k]); });
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function readJSON(id, fallback) {
    var node = document.getElementById(id);
    if (!node) return fallback;
    try {
      var v = JSON.parse(node.textContent);
      return v === null || v === undefined ? fallback : v;
    } catch (e) {
      return fallback;
    }
  }
  function hidden(form, name, value) {
    var input = el('input', { type: 'hidden', name: name, 'class': 'gen-field' });
    input.value = String(value);
    form.appendChild(input);
  }
  function clearHidden(form) {
    form.querySelectorAll('.gen-field').forEach(function (n) { n.remove(); });
  }

  // ---- express card ----
  var PRESETS = [
    { name: '2x1', desc: 'Lleva 2, paga 1', type: 'buy_x_get_y', inputs: ['scope'], fixed: { buy_quantity: 1, get_quantity: 1, value: 100 } },
    { name: '3x2', desc: 'Lleva 3, paga 2', type: 'buy_x_get_y', inputs: ['scope'], fixed: { buy_quantity: 2, get_quantity: 1, value: 100 } },
    { name: '2ª unidad -50%', desc: 'Segunda unidad a mitad de precio', type: 'buy_x_get_y', inputs: ['scope'], fixed: { buy_quantity: 1, get_quantity: 1, value: 50 } },
    { name: '2ª unidad a $', desc: 'Segunda unidad a precio fijo', type: 'second_unit_price', inputs: ['money', 'scope'], money: 'Precio de la 2ª unidad ($)', fixed: { buy_quantity: 1, get_quantity: 1 } },
    { name: 'Descuento %', desc: '% sobre productos o todo el carrito', type: 'percentage', inputs: ['pct', 'scope'] },
    { name: 'Descuento $', desc: 'Monto fijo de descuento', type: 'fixed_amount', inputs: ['money', 'minamount'], money: 'Descuento ($)' },
    { name: 'N x precio fijo', desc: 'Ej: 3 x $5.000', type: 'n_for_price', inputs: ['nqty', 'money', 'scope'], nqty: 'Unidades por grupo (N)', money: 'Precio del grupo ($)' },
    { name: 'Pack a $ fijo', desc: 'Combo de productos a precio fijo', type: 'pack_price', inputs: ['money'], money: 'Precio del pack ($)', note: 'Define los productos del pack en el builder (Alcance).' },
    { name: 'Por cantidad', desc: 'Ej: 4+ unidades → 15%', type: 'quantity_discount', inputs: ['nqty', 'pct', 'scope'], nqty: 'Cantidad mínima' },
    { name: 'Happy hour', desc: '% en un rango horario', type: 'time_range', inputs: ['pct', 'hours'] },
    { name: 'Día de semana', desc: '% en días específicos', type: 'day_of_week', inputs: ['pct', 'days'] },
    { name: 'Código', desc: 'Descuento con código promocional', type: 'promo_code', inputs: ['code', 'pct'] },
    { name: 'Cliente', desc: '% para clientes identificados/VIP', type: 'customer', inputs: ['pct'] },
    { name: 'Forma de pago', desc: '% según medio de pago', type: 'payment_method', inputs: ['payment', 'pct'] }
  ];
  var chosenPreset = null;

  function expressField(form, name) { return form.querySelector('[data-field="' + name + '"]'); }

  function choosePreset(index) {
    var form = document.querySelector('[data-express-form]');
    var preset = PRESETS[index];
    if (!form || !preset) return;
    chosenPreset = preset;
    form.classList.remove('hidden');
    document.getElementById('express-title').textContent = preset.name + ' — ' + preset.desc;
    document.getElementById('express-name').value = preset.name + ' ';
    form.querySelectorAll('[data-input]').forEach(function (box) {
      var kind = box.getAttribute('data-input');
      var shown = preset.inputs.indexOf(kind) >= 0;
      box.classList.toggle('hidden', !shown);
      // A field out of sight holds no form back.
      box.querySelectorAll('[data-figure]').forEach(function (f) {
        if (!shown) f.setCustomValidity('');
        else if (f.hasAttribute('data-pesos-most')) readPrice(f);
        else window.posFigureFields.mark(f);
      });
      var label = box.querySelector('[data-label]');
      if (label && preset[kind]) label.textContent = preset[kind];
    });
    form.querySelectorAll('[data-day]').forEach(function (b) { b.classList.remove('active'); });
    var note = form.querySelector('[data-note]');
    note.textContent = preset.note || '';
    note.classList.toggle('hidden', !preset.note);
    document.getElementById('express-name').focus();
  }

  function submitExpress(form, e) {
    var p = chosenPreset;
    if (!p) { e.preventDefault(); return; }
    clearHidden(form);
    var has = function (k) { return p.inputs.indexOf(k) >= 0; };
    hidden(form, 'type', p.type);
    var fixed = p.fixed || {};
    Object.keys(fixed).forEach(function (k) {
      if (k === 'buy_quantity' && has('nqty')) return;
      hidden(form, k, fixed[k]);
    });
    if (has('money')) {
      hidden(form, 'value', pesosToHundredths(expressField(form, 'money')));
    } else if (has('pct')) {
      hidden(form, 'value', figureOf(expressField(form, 'pct')));
    }
    if (has('nqty')) hidden(form, 'buy_quantity', figureOf(expressField(form, 'nqty')));
    if (has('code')) hidden(form, 'promo_code', expressField(form, 'code').value.trim());
    if (has('payment')) hidden(form, 'payment_method', expressField(form, 'payment').value);
    if (has('hours')) {
      hidden(form, 'time_start', expressField(form, 'time_start').value);
      hidden(form, 'time_end', expressField(form, 'time_end').value);
    }
    if (has('days')) {
      var days = [];
      form.querySelectorAll('[data-day].active').forEach(function (b) { days.push(toInt(b.getAttribute('data-day'))); });
      days.sort(function (a, b) { return a - b; });
      hidden(form, 'days_of_week', days.join(','));
    }
    if (has('minamount')) hidden(form, 'min_amount', expressField(form, 'minamount').value || '0');
    if (has('scope') && expressField(form, 'scope').value) {
      hidden(form, 'category_ids', expressField(form, 'scope').value);
    }
    if (expressField(form, 'activate').checked) hidden(form, 'is_active', 'on');
    if (expressField(form, 'then_edit').checked) hidden(form, 'then_edit', '1');
  }

  actions['express-preset'] = function (b) { choosePreset(toInt(b.getAttribute('data-preset'))); };
  actions['express-day'] = function (b) { b.classList.toggle('active'); };
  actions['express-cancel'] = function () {
    var form = document.querySelector('[data-express-form]');
    if (form) form.classList.add('hidden');
    chosenPreset = null;
  };

  function setupExpress() {
    var grid = document.getElementById('preset-grid');
    if (!grid) return;
    PRESETS.forEach(function (p, i) {
      var card = el('button', { type: 'button', 'class': 'preset-card', 'data-action': 'express-preset', 'data-preset': String(i) });
      card.appendChild(el('strong', {}, p.name));
      card.appendChild(el('span', {}, p.desc));
      grid.appendChild(card);
    });
    var form = document.querySelector('[data-express-form]');
    form.addEventListener('submit', function (e) { submitExpress(form, e); });
  }

  // ---- builder ----
  var TYPES = [
    ['buy_x_get_y', 'Lleva X paga Y', '2x1, 3x2, 2ª unidad -%'],
    ['second_unit_price', '2ª unidad a $', 'Unidad más barata a precio fijo'],
    ['n_for_price', 'N x precio fijo', 'Ej: 3 x $5.000'],
    ['pack_price', 'Pack a $ fijo', 'Combo de productos distintos'],
    ['quantity_discount', 'Por cantidad', 'N+ unidades → % off'],
    ['percentage', 'Descuento %', 'Por producto o carrito'],
    ['fixed_amount', 'Descuento $', 'Monto fijo al carrito'],
    ['time_range', 'Happy hour', '% por rango horario'],
    ['day_of_week', 'Día de semana', '% en días elegidos'],
    ['promo_code', 'Código', '% con código promocional'],
    ['customer', 'Cliente', '% cliente identificado/VIP'],
    ['payment_method', 'Forma de pago', '% según medio de pago']
  ];
  // Quantities a type needs, with their minimum and default.
  var QUANTITIES = {
    buy_x_get_y: { buy_quantity: [1, 1], get_quantity: [1, 1] },
    second_unit_price: { buy_quantity: [1, 1], get_quantity: [1, 1] },
    n_for_price: { buy_quantity: [2, 3] },
    quantity_discount: { buy_quantity: [2, 4] }
  };

  function fold(s) {
    return String(s || '').toLowerCase().replace(/[áàä]/g, 'a').replace(/[éèë]/g, 'e')
      .replace(/[íìï]/g, 'i').replace(/[óòö]/g, 'o').replace(/[úùü]/g, 'u').replace(/ñ/g, 'n');
  }
  function splitList(s) {
    return String(s || '').split(',').map(function (x) { return x.trim(); }).filter(Boolean);
  }

  var st = null;
  var products = [];
  var categories = [];
  var others = [];

  function applyTypeDefaults() {
    var q = QUANTITIES[st.type] || {};
    Object.keys(q).forEach(function (k) { if (!(st[k] > 0)) st[k] = q[k][1]; });
  }

  // A figure field of the builder: a text field of its kind, read as the till reads it.
  function numberInput(label, value, kind, onInput, extra) {
    var wrap = el('label', {}, label + ' ');
    var input = el('input', Object.assign({ type: 'text', inputmode: 'numeric', autocomplete: 'off', 'data-figure': kind }, extra || {}));
    input.value = value;
    input.addEventListener('input', function () { onInput(input); refresh(); });
    wrap.appendChild(input);
    return wrap;
  }

  function drawValue() {
    var box = document.getElementById('b-value');
    box.textContent = '';
    var t = st.type;
    var pct = function () {
      var most = box.getAttribute('data-most-percent');
      return numberInput('Descuento (%)', st.value, 'percent', function (f) { st.value = figureOf(f); }, { 'data-most': most, id: 'b-v-pct' });
    };
    var money = function (label) {
      var field = numberInput(label, st.value ? Math.round(st.value / 100) : '', 'pesos', function (f) {
        st.value = pesosToHundredths(f);
      }, { id: 'b-v-money', 'data-own-refusal': '', 'data-pesos-most': String(MAX_PESOS) });
      return field;
    };
    var qty = function (key, label) {
      return numberInput(label, st[key], 'count', function (f) { st[key] = figureOf(f); }, { id: 'b-v-' + key });
    };
    if (t === 'buy_x_get_y') {
      box.appendChild(qty('buy_quantity', 'Lleva (X)'));
      box.appendChild(qty('get_quantity', 'Gratis o con descuento (Y)'));
      box.appendChild(pct());
      box.appendChild(el('p', { 'class': 'promo-hint' }, '0 o 100 = gratis (2x1) · 50 = segunda unidad a mitad de precio'));
    } else if (t === 'second_unit_price') {
      box.appendChild(money('Precio de la unidad en oferta ($)'));
    } else if (t === 'n_for_price') {
      box.appendChild(qty('buy_quantity', 'Unidades por grupo (N)'));
      box.appendChild(money('Precio del grupo ($)'));
    } else if (t === 'pack_price') {
      box.appendChild(money('Precio del pack ($)'));
      box.appendChild(el('p', { 'class': 'promo-hint' }, 'El pack = 1 unidad de CADA producto del Alcance.'));
    } else if (t === 'quantity_discount') {
      box.appendChild(qty('buy_quantity', 'Cantidad mínima'));
      box.appendChild(pct());
    } else if (t === 'fixed_amount') {
      box.appendChild(money('Descuento ($)'));
    } else if (t === 'promo_code') {
      var code = el('label', {}, 'Código ');
      var input = el('input', { type: 'text', placeholder: 'BIENVENIDA', id: 'b-v-code' });
      input.value = st.promo_code || '';
      input.addEventListener('input', function () { st.promo_code = input.value.trim(); refresh(); });
      code.appendChild(input);
      box.appendChild(code);
      box.appendChild(pct());
    } else if (t === 'payment_method') {
      var method = el('label', {}, 'Medio de pago ');
      var select = el('select', { id: 'b-v-method' });
      Object.keys(METHODS).forEach(function (k) { select.appendChild(el('option', { value: k }, METHODS[k])); });
      if (!st.payment_method) st.payment_method = 'cash';
      select.value = st.payment_method;
      select.addEventListener('change', function () { st.payment_method = select.value; refresh(); });
      method.appendChild(select);
      box.appendChild(method);
      box.appendChild(pct());
    } else {
      box.appendChild(pct());
    }
    window.posFigureFields.mark(box);
  }

  function drawTypes() {
    var box = document.getElementById('b-types');
    box.textContent = '';
    TYPES.forEach(function (row) {
      var b = el('button', { type: 'button', 'class': 'type-card' + (row[0] === st.type ? ' active' : ''), 'data-action': 'builder-type', 'data-type': row[0] });
      b.appendChild(el('strong', {}, row[1]));
      b.appendChild(el('span', {}, row[2]));
      box.appendChild(b);
    });
  }

  function productByID(id) {
    for (var i = 0; i < products.length; i++) if (products[i].id === id) return products[i];
    return null;
  }

  function drawChips() {
    var box = document.getElementById('b-chips');
    box.textContent = '';
    if (!st.products.length) { box.appendChild(el('span', { 'class': 'promo-hint' }, 'Sin productos específicos.')); return; }
    st.products.forEach(function (id) {
      var p = productByID(id);
      var chip = el('button', { type: 'button', 'class': 'chip', 'data-action': 'builder-unpick', 'data-id': id }, (p ? p.name : id) + ' ✕');
      if (p && p.color) chip.style.background = p.color;
      box.appendChild(chip);
    });
  }

  function drawResults() {
    var box = document.getElementById('b-results');
    box.textContent = '';
    var q = fold(document.getElementById('b-search').value.trim());
    if (!q) return;
    var shown = 0;
    for (var i = 0; i < products.length && shown < 30; i++) {
      var p = products[i];
      if (fold(p.name).indexOf(q) < 0 && fold(p.sku).indexOf(q) < 0) continue;
      shown++;
      var chosen = st.products.indexOf(p.id) >= 0;
      var row = el('button', { type: 'button', 'class': 'result-row', 'data-action': 'builder-pick', 'data-id': p.id });
      row.appendChild(el('span', {}, p.name));
      if (p.sku) row.appendChild(el('small', {}, ' ' + p.sku));
      row.appendChild(el('em', {}, ' ' + (chosen ? '✓' : p.price)));
      box.appendChild(row);
    }
  }

  function drawCategories() {
    var box = document.getElementById('b-categories');
    box.textContent = '';
    categories.forEach(function (c) {
      var on = st.categories.indexOf(c.id) >= 0;
      var b = el('button', { type: 'button', 'class': 'category-toggle' + (on ? ' active' : ''), 'data-action': 'builder-category', 'data-id': c.id }, c.name);
      box.appendChild(b);
    });
  }

  function drawDays() {
    var box = document.getElementById('b-days');
    box.textContent = '';
    DAY_NAMES.forEach(function (name, i) {
      var n = String(i + 1);
      box.appendChild(el('button', { type: 'button', 'class': st.days.indexOf(n) >= 0 ? 'active' : '', 'data-action': 'builder-day', 'data-day': n }, name));
    });
  }

  function drawExclude() {
    var box = document.getElementById('b-exclude');
    box.textContent = '';
    if (!others.length) { box.appendChild(el('p', { 'class': 'promo-hint' }, 'No hay otras promociones.')); return; }
    others.forEach(function (o) {
      var label = el('label', {});
      var cb = el('input', { type: 'checkbox', 'data-exclude': o.id });
      cb.checked = st.exclude.indexOf(o.id) >= 0;
      cb.addEventListener('change', function () {
        st.exclude = st.exclude.filter(function (x) { return x !== o.id; });
        if (cb.checked) st.exclude.push(o.id);
      });
      label.appendChild(cb);
      label.appendChild(document.createTextNode(' ' + o.name));
      box.appendChild(label);
    });
  }

  function previewScope() {
    if (!window.htmx) return;
    var q = new URLSearchParams({ product_ids: st.products.join(','), category_ids: st.categories.join(',') });
    window.htmx.ajax('GET', '/admin/promotions/scope/preview?' + q.toString(), { target: '#b-preview', swap: 'innerHTML' });
  }

  // The summary: pieces of [text, bold] runs joined by " · ".
  function summaryPieces() {
    var V = toInt(st.value), X = toInt(st.buy_quantity), Y = toInt(st.get_quantity);
    var P = Math.round(V / 100);
    var C = st.promo_code || '—';
    var M = st.payment_method ? (METHODS[st.payment_method] || st.payment_method) : '—';
    var phrase;
    switch (st.type) {
      case 'buy_x_get_y':
        phrase = 'Lleva ' + (X + Y) + ' y ' + (V >= 1 && V <= 99 ? 'las ' + Y + ' más baratas con ' + V + '% off' : Y + ' gratis');
        break;
      case 'second_unit_price': phrase = 'Unidad en oferta a $' + P; break;
      case 'n_for_price': phrase = X + ' x $' + P; break;
      case 'pack_price': phrase = 'Pack (' + st.products.length + ' componentes) a $' + P; break;
      case 'quantity_discount': phrase = X + '+ unidades → ' + V + '% off'; break;
      case 'fixed_amount': phrase = '$' + P + ' de descuento al carrito'; break;
      case 'time_range': phrase = V + '% en happy hour'; break;
      case 'day_of_week': phrase = V + '% por día de semana'; break;
      case 'promo_code': phrase = V + '% con código ' + C; break;
      case 'customer': phrase = V + '% a clientes identificados'; break;
      case 'payment_method': phrase = V + '% pagando con ' + M; break;
      default: phrase = V + '% de descuento';
    }
    var scope = st.products.length ? st.products.length + ' producto(s)'
      : st.categories.length ? st.categories.length + ' categoría(s)' : 'todo el catálogo';
    var pieces = [[[phrase]], [['sobre ' + scope]]];
    if (st.apply_mode === 'manual') pieces.push([['aplicación manual', true], [' (cajero)']]);
    if (st.exclude_addons) pieces.push([['solo producto, '], ['sin adicionales', true]]);
    var applies = isGroup(st.type) ? '' : st.applies_to;
    if (applies === 'cart') pieces.push([['al '], ['total de la boleta', true]]);
    if (applies === 'items') pieces.push([['en '], ['cada producto', true], [' del alcance']]);
    if (st.days.length) pieces.push([['días: ' + st.days.map(function (d) { return DAY_NAMES[toInt(d) - 1] || d; }).join('/')]]);
    if (st.time_start && st.time_end) pieces.push([[st.time_start + '–' + st.time_end]]);
    return pieces;
  }

  function drawSummary() {
    var box = document.getElementById('b-summary');
    box.textContent = '';
    summaryPieces().forEach(function (runs, i) {
      if (i > 0) box.appendChild(document.createTextNode(' · '));
      runs.forEach(function (run) {
        box.appendChild(run[1] ? el('strong', {}, run[0]) : document.createTextNode(run[0]));
      });
    });
  }

  function drawAppliesTo() {
    document.getElementById('b-applies-wrap').classList.toggle('hidden', isGroup(st.type));
    document.getElementById('b-fixed-hint').classList.toggle('hidden', st.type !== 'fixed_amount');
  }

  function refresh() { drawSummary(); }

  function bindInput(id, key, kind) {
    var input = document.getElementById(id);
    if (kind === 'checkbox') {
      input.checked = !!st[key];
      input.addEventListener('change', function () { st[key] = input.checked; refresh(); });
      return;
    }
    input.value = st[key] === undefined || st[key] === null ? '' : st[key];
    var ev = input.tagName === 'SELECT' ? 'change' : 'input';
    input.addEventListener(ev, function () { st[key] = input.value; refresh(); });
  }

  function submitBuilder(form) {
    clearHidden(form);
    var pesosOr0 = function (v) { return v === '' || v === undefined || v === null ? '0' : String(v); };
    hidden(form, 'name', st.name);
    hidden(form, 'type', st.type);
    hidden(form, 'value', toInt(st.value));
    hidden(form, 'buy_quantity', toInt(st.buy_quantity));
    hidden(form, 'get_quantity', toInt(st.get_quantity));
    hidden(form, 'promo_code', st.promo_code || '');
    hidden(form, 'payment_method', st.type === 'payment_method' ? (st.payment_method || '') : (st.payment_method || ''));
    hidden(form, 'days_of_week', st.days.join(','));
    hidden(form, 'time_start', st.time_start || '');
    hidden(form, 'time_end', st.time_end || '');
    hidden(form, 'valid_from', st.valid_from || '');
    hidden(form, 'valid_until', st.valid_until || '');
    hidden(form, 'min_amount', pesosOr0(st.min_amount_pesos));
    hidden(form, 'max_discount', pesosOr0(st.max_discount_pesos));
    hidden(form, 'product_ids', st.products.join(','));
    hidden(form, 'category_ids', st.categories.join(','));
    hidden(form, 'priority', figureOf(document.getElementById('b-priority')));
    hidden(form, 'usage_limit', figureOf(document.getElementById('b-usage-limit')));
    hidden(form, 'usage_limit_per_customer', figureOf(document.getElementById('b-usage-customer')));
    hidden(form, 'exclude_with', st.exclude.join(','));
    hidden(form, 'apply_mode', st.apply_mode || '');
    hidden(form, 'applies_to', isGroup(st.type) ? '' : (st.applies_to || ''));
    if (st.exclude_addons) hidden(form, 'exclude_addons', 'on');
    if (st.is_active) hidden(form, 'is_active', 'on');
    if (st.stackable) hidden(form, 'stackable', 'on');
    if (st.require_vip) hidden(form, 'require_vip', 'on');
  }

  function toggle(list, id) {
    var i = list.indexOf(id);
    if (i >= 0) list.splice(i, 1); else list.push(id);
  }

  actions['builder-type'] = function (b) {
    st.type = b.getAttribute('data-type');
    applyTypeDefaults();
    drawTypes(); drawValue(); drawAppliesTo(); refresh();
  };
  actions['builder-pick'] = function (b) {
    toggle(st.products, b.getAttribute('data-id'));
    drawChips(); drawResults(); refresh(); previewScope();
  };
  actions['builder-unpick'] = function (b) {
    toggle(st.products, b.getAttribute('data-id'));
    drawChips(); drawResults(); refresh(); previewScope();
  };
  actions['builder-category'] = function (b) {
    toggle(st.categories, b.getAttribute('data-id'));
    drawCategories(); refresh(); previewScope();
  };
  actions['builder-day'] = function (b) {
    toggle(st.days, b.getAttribute('data-day'));
    drawDays(); refresh();
  };

  function setupBuilder() {
    var form = document.getElementById('builder-form');
    if (!form) return;
    var p = readJSON('promo-data', {});
    products = readJSON('promo-products', []);
    categories = readJSON('promo-categories', []);
    others = readJSON('promo-others', []);
    st = {
      name: p.name || '',
      type: p.type || 'percentage',
      value: toInt(p.value),
      buy_quantity: toInt(p.buy_quantity),
      get_quantity: toInt(p.get_quantity),
      promo_code: p.promo_code || '',
      payment_method: p.payment_method || '',
      days: splitList(p.days_of_week),
      time_start: p.time_start || '',
      time_end: p.time_end || '',
      valid_from: p.valid_from ? String(p.valid_from).slice(0, 10) : '',
      valid_until: p.valid_until ? String(p.valid_until).slice(0, 10) : '',
      min_amount_pesos: p.min_amount ? Math.trunc(toInt(p.min_amount) / 100) : '',
      max_discount_pesos: p.max_discount ? Math.trunc(toInt(p.max_discount) / 100) : '',
      products: splitList(p.product_ids),
      categories: splitList(p.category_ids),
      is_active: !!p.is_active,
      priority: toInt(p.priority),
      stackable: !!p.stackable,
      apply_mode: p.apply_mode || '',
      exclude_addons: !!p.exclude_addons,
      applies_to: p.applies_to || '',
      usage_limit: toInt(p.usage_limit),
      usage_limit_per_customer: toInt(p.usage_limit_per_customer),
      require_vip: !!p.require_vip,
      exclude: splitList(p.exclude_with)
    };
    applyTypeDefaults();
    bindInput('b-name', 'name');
    bindInput('b-active', 'is_active', 'checkbox');
    bindInput('b-apply-mode', 'apply_mode');
    var base = document.getElementById('b-base');
    base.value = st.exclude_addons ? 'exclude' : '';
    base.addEventListener('change', function () { st.exclude_addons = base.value === 'exclude'; refresh(); });
    bindInput('b-applies-to', 'applies_to');
    bindInput('b-time-start', 'time_start');
    bindInput('b-time-end', 'time_end');
    bindInput('b-valid-from', 'valid_from');
    bindInput('b-valid-until', 'valid_until');
    bindInput('b-min-amount', 'min_amount_pesos');
    bindInput('b-vip', 'require_vip', 'checkbox');
    bindInput('b-priority', 'priority');
    bindInput('b-stackable', 'stackable', 'checkbox');
    bindInput('b-max-discount', 'max_discount_pesos');
    bindInput('b-usage-limit', 'usage_limit');
    bindInput('b-usage-customer', 'usage_limit_per_customer');
    document.getElementById('b-search').addEventListener('input', drawResults);
    drawTypes(); drawValue(); drawChips(); drawCategories(); drawDays(); drawExclude(); drawAppliesTo();
    refresh();
    form.addEventListener('submit', function () { submitBuilder(form); });
    window.setTimeout(previewScope, 0);
  }

  // The product-search partial: tick or untick every row it lists.
  function tickAll(b, on) {
    var box = b.closest('.promo-products-results');
    if (!box) return;
    box.querySelectorAll('[data-promo-product]').forEach(function (cb) {
      if (cb.checked !== on) { cb.checked = on; cb.dispatchEvent(new Event('change', { bubbles: true })); }
    });
  }
  actions['promo-select-all'] = function (b) { tickAll(b, true); };
  actions['promo-clear-all'] = function (b) { tickAll(b, false); };

  document.addEventListener('DOMContentLoaded', function () {
    setupExpress();
    setupBuilder();
  });
})();
