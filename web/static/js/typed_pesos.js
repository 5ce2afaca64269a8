// The till's one reading of an amount a person types, on the page: whole pesos as the till
// writes them. Blanks at both ends and a leading "$" are dropped; what is left is digits 0-9 run
// together ("1200") or with "." between groups of three ("1.200", "12.000.000"), with a leading
// "-" only where `minus` allows one. Anything else cannot be read ("1200,50", "12.00", "1e3",
// other scripts' digits, blank text); more than `most` pesos is too large. Every figure a page
// works out from a typed amount reads it here, so the page and the till never differ: the
// server reads it the same way, and one table of typed strings runs against both.
(function () {
  'use strict';
  // White space as the till trims it (Unicode's White_Space).
  var SPACE = '\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
  var EDGES = new RegExp('^[' + SPACE + ']+|[' + SPACE + ']+$', 'g');
  function trim(s) { return s.replace(EDGES, ''); }

  // { pesos: n } or { fault: 'unreadable' | 'too_large' }.
  function read(text, most, minus) {
    var s = trim(String(text === undefined || text === null ? '' : text));
    if (s.charAt(0) === '$') s = trim(s.slice(1));
    var negative = false;
    if (minus && s.charAt(0) === '-') {
      negative = true;
      s = s.slice(1);
    }
    var unreadable = { fault: 'unreadable' };
    var grouped = s.indexOf('.') >= 0;
    if (s === '' || s.charAt(0) === '.') return unreadable;
    var run = 0;
    var first = true;
    for (var i = 0; i < s.length; i++) {
      var c = s.charAt(i);
      if (c === '.') {
        if (first ? run > 3 : run !== 3) return unreadable;
        first = false;
        run = 0;
      } else if (c >= '0' && c <= '9') {
        run++;
      } else {
        return unreadable;
      }
    }
    if (grouped && run !== 3) return unreadable;
    // Added up against the ceiling, as the till does, so no count of digits loses precision.
    var value = 0;
    for (var j = 0; j < s.length; j++) {
      if (s.charAt(j) === '.') continue;
      var d = s.charCodeAt(j) - 48;
      if (value > Math.floor((most - d) / 10)) return { fault: 'too_large' };
      value = value * 10 + d;
    }
    return { pesos: negative ? -value : value };
  }

  window.posTypedPesos = { read: read, trim: trim };
})();
