// The one modal of the selling page, whatever it shows (payment forms, the terminal's progress and
// refusal, the shift dialogs, the assistant, promotions, discounts): while it is open the focus
// stays inside it, so no key reaches a button behind it (a "Débito" pressed again would charge
// the card a second time), and Escape closes it. The modal itself (pos.js) focuses the barcode
// field again when it closes.
(function () {
  'use strict';
  function byId(id) { return document.getElementById(id); }
  var backdrop = byId('modal-backdrop');
  var content = byId('modal-content');
  if (!backdrop || !content) return;
  var box = backdrop.querySelector('.modal');
  // The box itself can hold the focus: a dialog without a field then takes no key by mistake.
  if (box && !box.hasAttribute('tabindex')) box.setAttribute('tabindex', '-1');

  function isOpen() { return backdrop.classList.contains('active'); }
  function inside(el) { return !!el && backdrop.contains(el); }
  function shown(el) { return !!el && el.offsetParent !== null && !el.disabled; }

  // Where a dialog's focus goes: its own choice (autofocus), else the box.
  function focusDialog() {
    if (!isOpen()) return;
    if (inside(document.activeElement) && document.activeElement !== backdrop) return;
    var auto = content.querySelector('[autofocus]');
    if (shown(auto)) {
      auto.focus();
      if (auto.select && auto.getAttribute('data-focus') === 'select') auto.select();
      return;
    }
    if (box) box.focus();
  }
  // Moves the focus to `el` when it is in the open dialog (a refusal's "Cerrar", so that Enter
  // closes it and never pays again).
  function focusIn(el) {
    if (isOpen() && inside(el) && shown(el)) el.focus();
  }
  window.posDialog = { isOpen: isOpen, focus: focusDialog, focusIn: focusIn };

  // Whoever fills or opens the modal, the focus follows once their own code has run (a form may
  // focus its field itself).
  var pending = false;
  function later() {
    if (pending) return;
    pending = true;
    setTimeout(function () { pending = false; focusDialog(); }, 0);
  }
  new MutationObserver(later).observe(content, { childList: true });
  new MutationObserver(later).observe(backdrop, { attributes: true, attributeFilter: ['class'] });
  // Tab goes round the dialog's own controls; anything else that takes the focus out of the open
  // dialog gives it back.
  function controls() {
    var all = content.querySelectorAll('a[href], button, input, select, textarea, [tabindex]');
    var out = [];
    for (var i = 0; i < all.length; i++) {
      if (shown(all[i]) && all[i].tabIndex >= 0 && all[i].type !== 'hidden') out.push(all[i]);
    }
    return out;
  }
  function tab(e) {
    var list = controls();
    if (list.length === 0) { e.preventDefault(); if (box) box.focus(); return; }
    var at = list.indexOf(document.activeElement);
    var next = null;
    if (e.shiftKey && at <= 0) next = list[list.length - 1];
    else if (!e.shiftKey && (at < 0 || at === list.length - 1)) next = list[0];
    if (next) { e.preventDefault(); next.focus(); }
  }
  document.addEventListener('focusin', function (e) {
    if (isOpen() && !inside(e.target)) later();
  });

  // Escape closes the dialog the way its own button does. The assistant asks first (its
  // "Cancelar" drops the cup being prepared); a terminal payment under way is ended only by its
  // "Cancelar" button, never by a stray key.
  function escape() {
    var wizard = byId('assistant-wizard');
    if (wizard) {
      var cancel = wizard.querySelector('.aw-cancel');
      if (cancel) cancel.click();
      return;
    }
    var progress = byId('payment-progress');
    if (progress) {
      var close = byId('pp-close');
      if (close && !close.classList.contains('hidden')) close.click();
      return;
    }
    if (window.closeModal) window.closeModal();
  }
  document.addEventListener('keydown', function (e) {
    if (!isOpen() || e.defaultPrevented) return;
    if (e.key === 'Tab') { tab(e); return; }
    if (e.key !== 'Escape') return;
    e.preventDefault();
    escape();
  });
})();
