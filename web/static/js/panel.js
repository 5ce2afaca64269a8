// The sales panel: tabs that switch in the browser (the choice kept in local storage), the
// quick period buttons, the grouping list, the theme button and the indicators' charts. The
// charts' figures come from the page's JSON data block; the tables are drawn by the server, so
// the page still shows them when the chart library did not load.
(function () {
  var TABS = ['productos', 'barras', 'indicadores'];
  var TAB_KEY = 'panel-prod-tab';
  var PALETTE = ['#3B82F6', '#10B981', '#F59E0B', '#EF4444', '#8B5CF6', '#EC4899', '#14B8A6', '#F97316'];
  var actions = window.posActions || (window.posActions = {});
  var chartsDrawn = false;

  function store(key, value) {
    try { window.localStorage.setItem(key, value); } catch (e) { /* storage off: not kept */ }
  }
  function stored(key) {
    try { return window.localStorage.getItem(key); } catch (e) { return null; }
  }
  function pad(n) { return (n < 10 ? '0' : '') + n; }
  // YYYY-MM-DD in the browser's own calendar (not UTC: "Hoy" stays today in the evening).
  function localDate(d) { return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()); }

  function chartData() {
    var el = document.getElementById('panel-chart-data');
    if (!el) return null;
    try { return JSON.parse(el.textContent); } catch (e) { return null; }
  }

  function colours() {
    var dark = document.documentElement.getAttribute('data-theme') === 'dark';
    return { text: dark ? '#94A3B8' : '#6B7280', grid: dark ? 'rgba(148,163,184,0.15)' : 'rgba(0,0,0,0.06)' };
  }

  function paletteFor(n) {
    var out = [];
    for (var i = 0; i < n; i++) out.push(PALETTE[i % PALETTE.length]);
    return out;
  }

  function axis(c, extra) {
    var a = { beginAtZero: true, ticks: { color: c.text }, grid: { color: c.grid } };
    for (var k in extra) a[k] = extra[k];
    return a;
  }

  function draw(id, config) {
    var canvas = document.getElementById(id);
    if (canvas) new window.Chart(canvas, config);
  }

  // Once per page load, the first time the indicators are visible, and only with the library.
  function drawCharts() {
    if (chartsDrawn || typeof window.Chart !== 'function') return;
    var d = chartData();
    if (!d || !document.getElementById('chart-trend')) return;
    chartsDrawn = true;
    var c = colours();
    var legend = { position: 'bottom', labels: { color: c.text } };
    var trend = d.trend || { labels: [], counts: [], revenue: [] };
    draw('chart-trend', {
      type: 'line',
      data: {
        labels: trend.labels,
        datasets: [
          { label: 'Boletas', data: trend.counts, yAxisID: 'y', borderColor: '#3B82F6', backgroundColor: 'rgba(59,130,246,0.1)', fill: true, tension: 0.3 },
          { label: 'Ingresos ($)', data: trend.revenue, yAxisID: 'y1', borderColor: '#10B981', backgroundColor: 'rgba(16,185,129,0.1)', fill: true, tension: 0.3 }
        ]
      },
      options: {
        responsive: true, maintainAspectRatio: false,
        interaction: { mode: 'index', intersect: false },
        plugins: { legend: legend },
        scales: {
          x: { ticks: { color: c.text }, grid: { color: c.grid } },
          y: axis(c, { position: 'left', title: { display: true, text: 'Boletas', color: c.text } }),
          y1: axis(c, { position: 'right', title: { display: true, text: '$', color: c.text }, grid: { drawOnChartArea: false } })
        }
      }
    });
    if (d.payments && d.payments.labels.length) {
      draw('chart-payments', {
        type: 'doughnut',
        data: { labels: d.payments.labels, datasets: [{ data: d.payments.values, backgroundColor: paletteFor(d.payments.labels.length) }] },
        options: { responsive: true, maintainAspectRatio: false, plugins: { legend: legend } }
      });
    }
    if (d.hours && d.hours.labels.length) {
      draw('chart-hours', {
        type: 'bar',
        data: { labels: d.hours.labels, datasets: [{ label: 'Boletas', data: d.hours.counts, backgroundColor: 'rgba(245,158,11,0.7)' }] },
        options: {
          responsive: true, maintainAspectRatio: false, plugins: { legend: { display: false } },
          scales: { x: { ticks: { color: c.text }, grid: { color: c.grid } }, y: axis(c, {}) }
        }
      });
    }
    if (d.weekdays && d.weekdays.labels.length) {
      draw('chart-weekdays', {
        type: 'bar',
        data: {
          labels: d.weekdays.labels,
          datasets: [
            { label: 'Boletas', data: d.weekdays.counts, yAxisID: 'y', backgroundColor: 'rgba(59,130,246,0.7)' },
            { label: 'Ingresos ($)', data: d.weekdays.revenue, yAxisID: 'y1', backgroundColor: 'rgba(16,185,129,0.7)' }
          ]
        },
        options: {
          responsive: true, maintainAspectRatio: false, plugins: { legend: legend },
          scales: {
            x: { ticks: { color: c.text }, grid: { color: c.grid } },
            y: axis(c, { position: 'left' }),
            y1: axis(c, { position: 'right', title: { display: true, text: '$', color: c.text }, grid: { drawOnChartArea: false } })
          }
        }
      });
    }
    if (d.top && d.top.labels.length) {
      draw('chart-top', {
        type: 'bar',
        data: { labels: d.top.labels, datasets: [{ label: 'Unidades', data: d.top.units, backgroundColor: paletteFor(d.top.labels.length) }] },
        options: {
          indexAxis: 'y', responsive: true, maintainAspectRatio: false, plugins: { legend: { display: false } },
          scales: { x: axis(c, {}), y: { ticks: { color: c.text }, grid: { color: c.grid } } }
        }
      });
    }
  }

  function showTab(name) {
    if (TABS.indexOf(name) < 0) name = 'productos';
    document.querySelectorAll('[data-pane]').forEach(function (p) {
      p.classList.toggle('hidden', p.getAttribute('data-pane') !== name);
    });
    document.querySelectorAll('[data-tab]').forEach(function (b) {
      var on = b.getAttribute('data-tab') === name;
      b.classList.toggle('active', on);
      b.setAttribute('aria-selected', on ? 'true' : 'false');
    });
    store(TAB_KEY, name);
    if (name === 'indicadores') drawCharts();
  }

  function value(id) {
    var el = document.getElementById(id);
    return el ? el.value : '';
  }

  actions['panel-tab'] = function (el) { showTab(el.getAttribute('data-tab')); };

  actions['panel-theme'] = function () {
    var d = document.documentElement;
    var next = d.getAttribute('data-theme') === 'dark' ? 'light' : 'dark';
    d.setAttribute('data-theme', next);
    store('pos-theme', next);
  };

  actions['panel-quick'] = function (el) {
    var today = new Date();
    var from = new Date(today.getFullYear(), today.getMonth(), today.getDate());
    var range = el.getAttribute('data-range');
    if (range === 'week') from.setDate(from.getDate() - 6);
    if (range === 'month') from = new Date(today.getFullYear(), today.getMonth(), 1);
    if (range === 'year') from = new Date(today.getFullYear(), 0, 1);
    document.getElementById('f-from').value = localDate(from);
    document.getElementById('f-to').value = localDate(today);
    document.getElementById('panel-filters').submit();
  };

  // A new grouping keeps the period as it stands in the date fields and the chosen filters.
  actions['panel-group'] = function (el) {
    var q = 'from=' + encodeURIComponent(value('f-from')) + '&to=' + encodeURIComponent(value('f-to')) +
      '&group=' + encodeURIComponent(el.value) + '&tab=productos';
    if (value('f-branch')) q += '&branch=' + encodeURIComponent(value('f-branch'));
    if (value('f-terminal')) q += '&terminal=' + encodeURIComponent(value('f-terminal'));
    window.location.href = '/panel/productos?' + q;
  };

  function start() {
    var asked = new URLSearchParams(window.location.search).get('tab');
    if (TABS.indexOf(asked) >= 0) showTab(asked);
    else showTab(stored(TAB_KEY) || 'productos');
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
