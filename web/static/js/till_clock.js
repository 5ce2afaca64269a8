// The till's UTC offset at any moment. The server sends, with the page, the offset in force and
// every change of it for the year ahead (data-zone-changes on #hdr-clock: [[unix seconds, offset
// seconds], ...], oldest first), so the header clock follows a clock change in the night without
// a reload, whatever zone the browser itself is in.
(function () {
  'use strict';
  var changes = null;
  function load() {
    var box = document.getElementById('hdr-clock');
    var list = [];
    try {
      var parsed = JSON.parse((box && box.getAttribute('data-zone-changes')) || '[]');
      if (Array.isArray(parsed)) list = parsed;
    } catch (e) { list = []; }
    changes = list.filter(function (c) {
      return Array.isArray(c) && isFinite(c[0]) && isFinite(c[1]);
    });
  }
  // The offset in seconds at `ms` (milliseconds since the epoch); `fallback` before the first
  // known change or when the page carries none.
  window.tillOffsetAt = function (ms, fallback) {
    if (changes === null) load();
    var offset = fallback;
    for (var i = 0; i < changes.length && changes[i][0] * 1000 <= ms; i++) offset = changes[i][1];
    return offset;
  };
})();
