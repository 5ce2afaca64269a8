// The sales history page: the two tabs (the choice kept in local storage, "jornadas" reopening
// the shifts tab) and the e-mail button of a closed shift's Z report.
(function () {
  var TAB_KEY = 'pos-history-tab';
  var actions = window.posActions || (window.posActions = {});

  function store(value) {
    try { window.localStorage.setItem(TAB_KEY, value); } catch (e) { /* not kept */ }
  }
  function stored() {
    try { return window.localStorage.getItem(TAB_KEY); } catch (e) { return null; }
  }

  function showTab(name) {
    if (name !== 'jornadas') name = 'ventas';
    document.querySelectorAll('[data-history-pane]').forEach(function (p) {
      p.classList.toggle('hidden', p.getAttribute('data-history-pane') !== name);
    });
    document.querySelectorAll('[data-history-tab]').forEach(function (b) {
      b.classList.toggle('active', b.getAttribute('data-history-tab') === name);
    });
    store(name);
  }

  actions['history-tab'] = function (el) { showTab(el.getAttribute('data-history-tab')); };

  actions['history-email'] = function (el) {
    if (el.disabled) return;
    if (!window.confirm('¿Reenviar el cierre Z de esta jornada por correo a los destinatarios configurados?')) return;
    el.disabled = true;
    fetch(el.getAttribute('data-url'), {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'kind=z'
    }).then(function (res) {
      return res.json().catch(function () { return {}; }).then(function (data) {
        var fallback = res.ok ? 'Reporte enviado por correo.' : 'No se pudo enviar el correo.';
        window.alert((data && data.message) || fallback);
      });
    }).catch(function () {
      window.alert('No se pudo enviar el correo.');
    }).then(function () { el.disabled = false; });
  };

  function start() { showTab(stored() === 'jornadas' ? 'jornadas' : 'ventas'); }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
