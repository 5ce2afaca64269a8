// What every page shares: buttons name their action in data-action instead of carrying inline
// handlers. "print" prints the page, "reload" loads it again; a page's own script handles the
// rest through window.posActions. Figure fields (data-figure) are read as the till reads them.
(function () {
  var actions = window.posActions || (window.posActions = {});
  actions.print = function () { window.print(); };
  actions.reload = function () { window.location.reload(); };
  function run(type, e) {
    var el = e.target.closest && e.target.closest('[data-' + type + ']');
    if (!el) return;
    var fn = actions[el.getAttribute('data-' + type)];
    if (fn) fn(el, e);
  }
  document.addEventListener('click', function (e) { run('action', e); });
  document.addEventListener('dblclick', function (e) { run('dblclick', e); });
  document.addEventListener('change', function (e) { run('change', e); });
  document.addEventListener('input', function (e) { run('input', e); });
  document.addEventListener('focusin', function (e) { run('focus', e); });

  // ---- Figure fields ----------------------------------------------------------------------
  // A field that takes a figure declares its kind (data-figure="pesos|quantity|percent|count|
  // whole") with its bound (data-most, rendered from the till's), its decimals (data-decimals)
  // and whether it takes a minus (data-minus). What the till would refuse is marked as it is
  // typed, in the till's own words (typed_figures.js), so neither htmx nor the browser sends the
  // form; what was typed stays. A blank optional field is the till's to read. A field whose page
  // script words its own refusal (data-own-refusal) is left to it.
  function figureOptions(input) {
    var opts = { minus: input.hasAttribute('data-minus') };
    var most = input.getAttribute('data-most');
    if (most !== null && most !== '' && !isNaN(Number(most))) opts.most = Number(most);
    var decimals = parseInt(input.getAttribute('data-decimals'), 10);
    if (!isNaN(decimals)) opts.decimals = decimals;
    return opts;
  }
  // The field's name as its form shows it: data-label, aria-label, its <label for>, or the text
  // of the <label> around it.
  function figureLabel(input) {
    var named = input.getAttribute('data-label') || input.getAttribute('aria-label');
    if (named) return named.trim();
    var label = input.id && document.querySelector('label[for="' + input.id + '"]');
    if (!label) label = input.closest('label');
    if (!label) return '';
    var text = '';
    label.childNodes.forEach(function (n) {
      if (n.nodeType === 3 || (n.nodeType === 1 && !n.matches('input, select, textarea'))) text += n.textContent;
    });
    return text.replace(/\s+/g, ' ').trim();
  }
  // A price or cost of the master data (data-price) is refused as the till refuses a price:
  // the amount's refusal under the price's name, naming the field by data-price-label when the
  // till does.
  function priceRefusal(input) {
    var msg = window.posTypedFigures.refusal('pesos', input.getAttribute('data-price-label') || '',
      input.value, figureOptions(input));
    return msg.replace(/^Monto inválido/, 'Precio inválido');
  }
  function figureRefusal(input) {
    var figures = window.posTypedFigures;
    if (!figures) return '';
    if (!input.required && /^\s*$/.test(input.value)) return '';
    if (input.hasAttribute('data-price')) return priceRefusal(input);
    return figures.refusal(input.getAttribute('data-figure'), figureLabel(input), input.value,
      figureOptions(input));
  }
  function markFigure(input) {
    if (input.hasAttribute('data-own-refusal') || input.readOnly || input.disabled) return;
    // The figure the till filled in is its own (a stored price with cents, a cash figure below
    // 0): sent back as it was, the till takes it.
    var msg = input.value === input.defaultValue ? '' : figureRefusal(input);
    input.setCustomValidity(msg);
    if (msg) input.setAttribute('aria-invalid', 'true'); else input.removeAttribute('aria-invalid');
  }
  function markFigures(root) {
    if (!root || !root.querySelectorAll) return;
    if (root.matches && root.matches('[data-figure]')) markFigure(root);
    root.querySelectorAll('[data-figure]').forEach(markFigure);
  }
  // Ahead of the page's own handlers, which may word a field's refusal after this one.
  document.addEventListener('input', function (e) {
    if (e.target && e.target.matches && e.target.matches('[data-figure]')) markFigure(e.target);
  }, true);
  // Fields drawn with the page, put in by htmx, or built by a page script.
  document.addEventListener('DOMContentLoaded', function () { markFigures(document); });
  document.addEventListener('htmx:load', function (e) { markFigures(e.target); });
  window.posFigureFields = {
    // Marks every figure field inside root (a page script that draws fields calls it).
    mark: markFigures,
    // The figure a field holds as the till reads it: { value } or { fault }.
    read: function (input) {
      return window.posTypedFigures.read(input.getAttribute('data-figure'), input.value, figureOptions(input));
    }
  };
})();
