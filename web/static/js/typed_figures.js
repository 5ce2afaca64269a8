// The till's one reading of each kind of figure a person types, on the page, and the refusal the
// till gives for what does not read, in its words. The kinds and their rules are the till's
// (handler/common/screen/figures.h); one table of typed strings runs against both:
// - pesos:    whole pesos, read by typed_pesos.js ("1.200", "$990").
// - quantity: digits with at most one decimal mark, "," or "." ("0,5", "1.15"), up to
//             `decimals` places; no thousands grouping.
// - percent:  as a quantity, with an optional trailing "%" ("19", "19%", "12,5 %").
// - count:    whole units, "." grouping thousands as pesos do ("1.000" is a thousand); no "$".
// - whole:    digits only (priorities, limits, orders, lengths, folio numbers).
// opts: `most` (the bound, in whole units), `minus` (down to -most), `decimals`.
// read() gives { value: n } (0.5 for "0,5") or { fault: 'unreadable' | 'too_large' |
// 'too_precise' }; refusal() gives the till's refusal for the field, '' when the text reads.
(function () {
  'use strict';
  var pesos = window.posTypedPesos;
  var trim = pesos.trim;

  function digits(s) { return s !== '' && /^[0-9]+$/.test(s); }
  // Added up against the bound one digit at a time, as the till does, so no count of digits
  // loses precision; null past it.
  function accumulate(s, limit) {
    var v = 0;
    for (var i = 0; i < s.length; i++) {
      var d = s.charCodeAt(i) - 48;
      if (v > Math.floor((limit - d) / 10)) return null;
      v = v * 10 + d;
    }
    return v;
  }
  function places(opts) {
    var d = Number(opts.decimals) || 0;
    return d < 0 ? 0 : (d > 6 ? 6 : Math.floor(d));
  }

  var UNREADABLE = { fault: 'unreadable' };
  var TOO_LARGE = { fault: 'too_large' };

  function readDecimal(s, most, decimals) {
    var m = s.search(/[.,]/);
    var whole = m < 0 ? s : s.slice(0, m);
    var fraction = m < 0 ? '' : s.slice(m + 1);
    if (!digits(whole) || (m >= 0 && !digits(fraction))) return UNREADABLE;
    if (fraction.length > decimals) return { fault: 'too_precise' };
    var scale = Math.pow(10, decimals);
    var w = accumulate(whole, most);
    if (w === null) return TOO_LARGE;
    var part = fraction === '' ? 0 : Number((fraction + '000000').slice(0, decimals));
    if (w * scale + part > most * scale) return TOO_LARGE;
    return { value: (w * scale + part) / scale };
  }

  function read(kind, text, opts) {
    opts = opts || {};
    var most = Number(opts.most);
    if (!(most >= 0)) most = Number.MAX_SAFE_INTEGER;
    var minus = !!opts.minus;
    var s = trim(String(text === undefined || text === null ? '' : text));
    if (kind === 'pesos' || kind === 'count') {
      if (kind === 'count' && s.charAt(0) === '$') return UNREADABLE;
      var p = pesos.read(s, most, minus);
      return p.fault ? { fault: p.fault } : { value: p.pesos };
    }
    if (kind === 'percent' && s.charAt(s.length - 1) === '%') s = trim(s.slice(0, -1));
    var negative = false;
    if (minus && s.charAt(0) === '-') {
      negative = true;
      s = s.slice(1);
    }
    var r;
    if (kind === 'whole') {
      if (!digits(s)) return UNREADABLE;
      var v = accumulate(s, most);
      r = v === null ? TOO_LARGE : { value: v };
    } else if (kind === 'quantity' || kind === 'percent') {
      r = readDecimal(s, most, places(opts));
    } else {
      return UNREADABLE;
    }
    if (r.fault || !negative) return r;
    return { value: -r.value };
  }

  // The trimmed text in double quotes as the till quotes outside input: quotes and backslashes
  // escaped, control characters by name or as \xNN.
  var NAMED = { 7: '\\a', 8: '\\b', 9: '\\t', 10: '\\n', 11: '\\v', 12: '\\f', 13: '\\r' };
  function quote(s) {
    var out = '"';
    for (var i = 0; i < s.length; i++) {
      var c = s.charCodeAt(i);
      if (c === 34 || c === 92) out += '\\' + s.charAt(i);
      else if (c < 32 || c === 127) out += NAMED[c] || '\\x' + (c < 16 ? '0' : '') + c.toString(16);
      else out += s.charAt(i);
    }
    return out + '"';
  }
  function group(n) {
    var s = String(n);
    var out = '';
    while (s.length > 3) {
      out = '.' + s.slice(s.length - 3) + out;
      s = s.slice(0, s.length - 3);
    }
    return s + out;
  }
  var NOUNS = { pesos: 'Monto inválido', quantity: 'Cantidad inválida', count: 'Cantidad inválida',
    percent: 'Porcentaje inválido', whole: 'Número inválido' };
  function bound(kind, most) {
    if (kind === 'pesos') return '$' + group(most);
    if (kind === 'quantity' || kind === 'count') return group(most);
    if (kind === 'percent') return most + '%';
    return String(most);
  }

  function refusal(kind, label, text, opts) {
    opts = opts || {};
    var r = read(kind, text, opts);
    if (!r.fault) return '';
    var typed = trim(String(text === undefined || text === null ? '' : text));
    var msg = (NOUNS[kind] || NOUNS.whole) + ': ' + quote(typed) + (label ? ' en «' + label + '»' : '');
    if (r.fault === 'too_large') {
      var b = bound(kind, Math.max(0, Number(opts.most) || 0));
      msg += opts.minus ? ' (de -' + b + ' a ' + b + ')' : ' (máximo ' + b + ')';
    } else if (r.fault === 'too_precise') {
      var d = places(opts);
      msg += d === 0 ? ' (sin decimales)' : d === 1 ? ' (hasta 1 decimal)' : ' (hasta ' + d + ' decimales)';
    }
    return msg;
  }

  window.posTypedFigures = { read: read, refusal: refusal, trim: trim };
})();
