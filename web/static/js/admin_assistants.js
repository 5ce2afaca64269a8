// The visual builder of a preparation assistant: master products, steps as cards, and the
// hidden fields the server reads (trigger_product_ids, step_count, step_<i>_...).
(function () {
  var actions = window.posActions || (window.posActions = {});
  var form, products = [], categories = [], masters = [], steps = [];

  function data(id, fallback) {
    var el = document.getElementById(id);
    if (!el) return fallback;
    try { var v = JSON.parse(el.textContent); return v === null ? fallback : v; } catch (e) { return fallback; }
  }
  function fold(s) {
    return String(s || '').toLowerCase().replace(/á/g, 'a').replace(/é/g, 'e').replace(/í/g, 'i')
      .replace(/ó/g, 'o').replace(/ú/g, 'u').replace(/ñ/g, 'n');
  }
  function slug(s) { return fold(String(s || '').trim()).replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, ''); }
  function byId(id) { for (var i = 0; i < products.length; i++) if (products[i].id === id) return products[i]; return null; }
  function el(tag, attrs, text) {
    var e = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) { e.setAttribute(k, attrs[k]); });
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // A search box over the products: at most 30 matches by name or SKU, folded.
  function picker(input, results, chosen, onPick) {
    input.addEventListener('input', function () {
      var q = fold(input.value.trim());
      results.textContent = '';
      if (!q) return;
      var shown = 0;
      for (var i = 0; i < products.length && shown < 30; i++) {
        var p = products[i];
        if (fold(p.name).indexOf(q) < 0 && fold(p.sku).indexOf(q) < 0) continue;
        shown++;
        var b = el('button', { type: 'button', 'class': chosen().indexOf(p.id) >= 0 ? 'chosen' : '' },
          p.name + ' · ' + p.price);
        b.addEventListener('click', (function (id) { return function () { onPick(id); input.value = ''; results.textContent = ''; }; })(p.id));
        results.appendChild(b);
      }
    });
  }
  function chips(box, ids, onRemove) {
    box.textContent = '';
    ids.forEach(function (id) {
      var p = byId(id);
      var c = el('button', { type: 'button', 'class': 'chip', title: 'Quitar' }, (p ? p.name : id) + ' ✕');
      if (p && p.color) c.style.borderColor = p.color;
      c.addEventListener('click', function () { onRemove(id); });
      box.appendChild(c);
    });
  }
  function renderMasters() {
    chips(document.getElementById('assistant-master-chips'), masters, function (id) {
      masters = masters.filter(function (m) { return m !== id; }); renderMasters();
    });
  }

  function summary(s) {
    var parts = [];
    parts.push(s.required ? 'Obligatorio' : 'Opcional');
    if (!s.multi) parts.push('elige una opción');
    else if (s.min > 0 && s.min === s.max) parts.push('elige exactamente ' + s.min);
    else parts.push('elige ' + (s.min > 0 ? 'desde ' + s.min + ' ' : '') + (s.max > 0 ? 'hasta ' + s.max : 'sin límite'));
    if (s.multi && s.repeat) parts.push('se puede repetir');
    parts.push(s.price ? 'cobra su precio' : 'sin cargo');
    if (s.base) parts.push('descuenta barras base');
    return parts.join(', ') + '.';
  }

  function stepCard(s, index) {
    var card = el('div', { 'class': 'card assistant-step' });
    var head = el('div', { 'class': 'assistant-step-head' });
    head.appendChild(el('strong', {}, 'Paso ' + (index + 2)));
    var title = el('input', { type: 'text', placeholder: 'Título del paso', value: s.title });
    title.addEventListener('input', function () { s.title = title.value; });
    head.appendChild(title);
    [['↑', -1], ['↓', 1]].forEach(function (m) {
      var b = el('button', { type: 'button' }, m[0]);
      b.addEventListener('click', function () {
        var j = index + m[1];
        if (j < 0 || j >= steps.length) return;
        var t = steps[index]; steps[index] = steps[j]; steps[j] = t; renderSteps();
      });
      head.appendChild(b);
    });
    var rm = el('button', { type: 'button' }, 'Quitar');
    rm.addEventListener('click', function () {
      if (window.confirm('¿Quitar este paso?')) { steps.splice(index, 1); renderSteps(); }
    });
    head.appendChild(rm);
    card.appendChild(head);

    var mode = el('select');
    [['category', 'Una categoría completa'], ['products', 'Productos específicos']].forEach(function (o) {
      var opt = el('option', { value: o[0] }, o[1]);
      if (s.mode === o[0]) opt.selected = true;
      mode.appendChild(opt);
    });
    mode.addEventListener('change', function () { s.mode = mode.value; renderSteps(); });
    card.appendChild(mode);
    if (s.mode === 'products') {
      var search = el('input', { type: 'search', placeholder: 'Buscar producto' });
      var results = el('div', { 'class': 'picker-results' });
      var box = el('div', { 'class': 'chips' });
      card.appendChild(search); card.appendChild(results); card.appendChild(box);
      var redraw = function () {
        chips(box, s.products, function (id) { s.products = s.products.filter(function (x) { return x !== id; }); redraw(); });
      };
      picker(search, results, function () { return s.products; }, function (id) {
        if (s.products.indexOf(id) < 0) s.products.push(id); redraw();
      });
      redraw();
    } else {
      var cat = el('select');
      cat.appendChild(el('option', { value: '' }, '(por palabras clave)'));
      categories.forEach(function (c) {
        var o = el('option', { value: c.id }, c.name);
        if (c.id === s.category) o.selected = true;
        cat.appendChild(o);
      });
      cat.addEventListener('change', function () { s.category = cat.value; });
      var match = el('input', { type: 'text', placeholder: 'Palabras clave (coma)', value: s.match });
      match.addEventListener('input', function () { s.match = match.value; });
      card.appendChild(cat); card.appendChild(match);
    }
    var line = el('p', { 'class': 'assistant-step-summary' }, summary(s));
    function toggle(label, key, disabled) {
      var l = el('label');
      var c = el('input', { type: 'checkbox' });
      c.checked = !!s[key];
      if (disabled) c.disabled = true;
      c.addEventListener('change', function () {
        s[key] = c.checked;
        if (key === 'multi' && !c.checked) s.repeat = false;
        if (key === 'multi') renderSteps(); else line.textContent = summary(s);
      });
      l.appendChild(c); l.appendChild(document.createTextNode(' ' + label));
      card.appendChild(l);
    }
    toggle('Obligatorio', 'required');
    toggle('Selección múltiple', 'multi');
    toggle('Se puede repetir', 'repeat', !s.multi);
    toggle('Cobra su precio', 'price');
    toggle('Descuenta barras base', 'base');
    if (s.multi) {
      [['Mínimo total', 'min'], ['Máximo total (0 = sin límite)', 'max']].forEach(function (f) {
        var l = el('label', {}, f[0] + ' ');
        var n = el('input', { type: 'text', inputmode: 'numeric', autocomplete: 'off', 'data-figure': 'count', value: String(s[f[1]] || 0) });
        // Read as the till reads a count; what does not read is marked by page.js and counts 0.
        n.addEventListener('input', function () {
          var r = /^\s*$/.test(n.value) ? { value: 0 } : window.posFigureFields.read(n);
          s[f[1]] = r.fault ? 0 : r.value;
          line.textContent = summary(s);
        });
        l.appendChild(n); card.appendChild(l);
      });
    }
    var help = el('input', { type: 'text', placeholder: 'Ayuda para el cajero', value: s.help });
    help.addEventListener('input', function () { s.help = help.value; });
    card.appendChild(help);
    card.appendChild(line);
    return card;
  }

  function renderSteps() {
    var box = document.getElementById('assistant-steps');
    box.textContent = '';
    steps.forEach(function (s, i) { box.appendChild(stepCard(s, i)); });
  }

  function fromDefinition(st) {
    var src = st.source || {};
    var ids = src.product_ids || [];
    return {
      key: st.key || '', title: st.title || '', help: st.help || '',
      mode: ids.length ? 'products' : 'category', products: ids.slice(),
      category: (src.category_ids || [])[0] || '', match: (src.category_match || []).join(', '),
      required: !!st.required, multi: st.max_select !== 1, min: st.min_select > 0 ? st.min_select : 0,
      max: st.max_select > 1 ? st.max_select : 0, repeat: !!st.allow_repeat, price: !!st.adds_price,
      base: st.stock_role === 'base'
    };
  }

  function hidden(name, value) {
    var i = el('input', { type: 'hidden', name: name, 'data-generated': '1' });
    i.value = value;
    form.appendChild(i);
  }

  function submit() {
    form.querySelectorAll('[data-generated]').forEach(function (n) { n.remove(); });
    hidden('trigger_product_ids', masters.join(','));
    hidden('step_count', String(steps.length));
    steps.forEach(function (s, i) {
      var p = 'step_' + i + '_', n = i + 1;
      hidden(p + 'key', s.key || slug(s.title) || 'paso-' + n);
      hidden(p + 'title', s.title || 'Paso ' + n);
      hidden(p + 'help', s.help);
      if (s.mode === 'products') hidden(p + 'product_ids', s.products.join(','));
      else { hidden(p + 'source_category_id', s.category); hidden(p + 'source_match', s.match); }
      hidden(p + 'mode', s.multi ? 'multi' : 'single');
      if (s.multi) { hidden(p + 'min_select', String(s.min || 0)); hidden(p + 'max_select', String(s.max || 0)); }
      if (s.required) hidden(p + 'required', 'on');
      if (s.multi && s.repeat) hidden(p + 'allow_repeat', 'on');
      if (s.price) hidden(p + 'adds_price', 'on');
      hidden(p + 'stock_role', s.base ? 'base' : 'none');
    });
  }

  actions['assistant-add-step'] = function () {
    steps.push({ key: '', title: '', help: '', mode: 'category', products: [], category: '', match: '',
      required: false, multi: true, min: 0, max: 0, repeat: false, price: true, base: false });
    renderSteps();
  };

  document.addEventListener('DOMContentLoaded', function () {
    form = document.getElementById('assistant-form');
    if (!form) return;
    var def = data('assistant-edit-json', {});
    products = data('assistant-products-json', []);
    categories = data('assistant-categories-json', []);
    masters = ((def.trigger || {}).product_ids || []).slice();
    steps = (def.steps || []).map(fromDefinition);
    picker(document.getElementById('assistant-master-search'), document.getElementById('assistant-master-results'),
      function () { return masters; }, function (id) { if (masters.indexOf(id) < 0) masters.push(id); renderMasters(); });
    renderMasters();
    renderSteps();
    form.addEventListener('submit', submit);
  });
})();
