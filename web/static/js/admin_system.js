// The shifts section: a closed shift's Z report is e-mailed from its row and the answer's
// message is shown.
(function () {
  var actions = window.posActions || (window.posActions = {});
  actions['shift-email'] = function (el) {
    var url = el.getAttribute('data-url');
    if (!url) return;
    el.disabled = true;
    fetch(url, { method: 'POST', credentials: 'same-origin', headers: { Accept: 'application/json' } })
      .then(function (res) {
        return res.json().catch(function () { return {}; }).then(function (body) {
          var fallback = res.ok ? 'Reporte enviado.' : 'No se pudo enviar el reporte.';
          window.alert((body && body.message) || fallback);
        });
      })
      .catch(function () { window.alert('No se pudo enviar el reporte.'); })
      .then(function () { el.disabled = false; });
  };
})();
