// The SQL inspector's page: tabs, the query form sent by script (Ctrl/Cmd+Enter too) and the
// relation diagram drawn as SVG from the graph data of the page.
(function () {
  var actions = window.posActions || (window.posActions = {});
  var SVG = 'http://www.w3.org/2000/svg';
  var BOX_W = 240, BOX_H = 92, GAP_X = 44, GAP_Y = 36, MARGIN = 32;

  function el(name, attrs, parent) {
    var e = document.createElementNS(SVG, name);
    Object.keys(attrs || {}).forEach(function (k) { e.setAttribute(k, attrs[k]); });
    if (parent) parent.appendChild(e);
    return e;
  }

  function colours() {
    var dark = document.documentElement.getAttribute('data-theme') === 'dark';
    return dark
      ? { box: '#1e293b', line: '#94a3b8', text: '#e2e8f0', sel: '#2563eb', edge: '#64748b' }
      : { box: '#ffffff', line: '#94a3b8', text: '#0f172a', sel: '#bfdbfe', edge: '#64748b' };
  }

  function drawDiagram() {
    var host = document.getElementById('sys-diagram');
    if (!host) return;
    var graph;
    try { graph = JSON.parse(host.getAttribute('data-graph') || '{}'); } catch (e) { graph = {}; }
    var nodes = graph.nodes || [], edges = graph.edges || [];
    host.textContent = '';
    if (!nodes.length) { host.textContent = 'Sin relaciones'; return; }
    var c = colours();
    var cols = Math.ceil(Math.sqrt(nodes.length)), rows = Math.ceil(nodes.length / cols);
    var width = MARGIN * 2 + cols * BOX_W + (cols - 1) * GAP_X;
    var height = MARGIN * 2 + rows * BOX_H + (rows - 1) * GAP_Y;
    var svg = el('svg', { viewBox: '0 0 ' + width + ' ' + height, width: width, height: height, role: 'img' }, host);
    var defs = el('defs', {}, svg);
    var marker = el('marker', { id: 'sys-arrow', markerWidth: 10, markerHeight: 8, refX: 9, refY: 4, orient: 'auto' }, defs);
    el('path', { d: 'M0,0 L10,4 L0,8 z', fill: c.edge }, marker);
    var at = {};
    nodes.forEach(function (n, i) {
      at[n.id] = { x: MARGIN + (i % cols) * (BOX_W + GAP_X), y: MARGIN + Math.floor(i / cols) * (BOX_H + GAP_Y) };
    });
    edges.forEach(function (e) {
      var a = at[e.from], b = at[e.to];
      if (!a || !b) return;
      var ax = a.x + BOX_W / 2, ay = a.y + BOX_H / 2, bx = b.x + BOX_W / 2, by = b.y + BOX_H / 2;
      var sx, sy, tx, ty, d;
      if (Math.abs(bx - ax) >= Math.abs(by - ay)) {
        var right = bx > ax;
        sx = right ? a.x + BOX_W : a.x; tx = right ? b.x : b.x + BOX_W; sy = ay; ty = by;
        var mx = (sx + tx) / 2;
        d = 'M' + sx + ',' + sy + ' C' + mx + ',' + sy + ' ' + mx + ',' + ty + ' ' + tx + ',' + ty;
      } else {
        var down = by > ay;
        sy = down ? a.y + BOX_H : a.y; ty = down ? b.y : b.y + BOX_H; sx = ax; tx = bx;
        var my = (sy + ty) / 2;
        d = 'M' + sx + ',' + sy + ' C' + sx + ',' + my + ' ' + tx + ',' + my + ' ' + tx + ',' + ty;
      }
      var path = el('path', { d: d, fill: 'none', stroke: c.edge, 'stroke-width': 1.5, 'marker-end': 'url(#sys-arrow)' }, svg);
      el('title', {}, path).textContent = e.from + ' -> ' + e.to + ' (' + e.label + ')';
    });
    nodes.forEach(function (n) {
      var p = at[n.id];
      var link = el('a', { href: n.url }, svg);
      el('rect', { x: p.x, y: p.y, width: BOX_W, height: BOX_H, rx: 10, ry: 10,
        fill: n.selected ? c.sel : c.box, stroke: c.line }, link);
      el('text', { x: p.x + 12, y: p.y + 28, fill: c.text, 'font-weight': 700 }, link).textContent = n.name;
      el('text', { x: p.x + 12, y: p.y + 52, fill: c.text }, link).textContent = n.rows + ' filas';
      el('text', { x: p.x + 12, y: p.y + 74, fill: c.text }, link).textContent = n.columns + ' columnas';
    });
  }

  actions['sys-tab'] = function (btn) {
    var name = btn.getAttribute('data-tab');
    document.querySelectorAll('.sys-tabs [data-tab]').forEach(function (b) {
      b.classList.toggle('active', b === btn);
    });
    document.querySelectorAll('.sys-pane').forEach(function (p) {
      p.classList.toggle('hidden', p.getAttribute('data-pane') !== name);
    });
    if (name === 'diagram') drawDiagram();
  };

  actions['sys-current-table'] = function (btn) {
    var area = document.querySelector('#sys-query-form textarea');
    if (area) { area.value = btn.getAttribute('data-sql'); area.focus(); }
  };

  function run(form) {
    var status = document.getElementById('sys-query-status');
    var out = document.getElementById('sys-query-result');
    status.textContent = 'Ejecutando...';
    var started = performance.now();
    fetch(form.action, {
      method: 'POST', credentials: 'same-origin',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams(new FormData(form)).toString()
    }).then(function (res) {
      return res.text().then(function (text) { return { ok: res.ok, text: text }; });
    }).then(function (answer) {
      // An error stands alone: nothing beside it says the query completed.
      if (!answer.ok) {
        out.innerHTML = '';
        var box = document.createElement('div');
        box.className = 'sys-error';
        box.setAttribute('role', 'alert');
        box.textContent = answer.text.trim() || 'No se pudo ejecutar la consulta';
        out.appendChild(box);
        status.textContent = '';
        return;
      }
      out.innerHTML = answer.text;
      status.textContent = out.querySelector('.sys-error') ? ''
        : 'Consulta completada (' + ((performance.now() - started) / 1000).toFixed(3) + ' s)';
    }).catch(function () { status.textContent = 'Error de conexion'; });
  }

  document.addEventListener('DOMContentLoaded', function () {
    var form = document.getElementById('sys-query-form');
    if (!form) return;
    form.addEventListener('submit', function (e) { e.preventDefault(); run(form); });
    form.querySelector('textarea').addEventListener('keydown', function (e) {
      if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); run(form); }
    });
  });
})();
