// Paying from the selling page in Debian's Chromium against the real executable with an open
// shift: cash with change, a method that needs a reference, a sale split over two methods (with
// its running sums and its refusal shown inside the dialog), the sale-complete box and the
// receipt page. Run by ctest (handler_checkout_browser) through the
// browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openTill, screenshot } from '../../../../browser/harness.mjs';

let till;
let base;
let context;
let page;

// "$12.345" -> 12345
function pesos(text) {
  const m = String(text).match(/-?\$[\d.]+/);
  assert.ok(m, 'no amount in ' + JSON.stringify(text));
  return Number(m[0].replace(/[$.]/g, ''));
}

const modalOpen = () =>
  page.evaluate(() => document.getElementById('modal-backdrop').classList.contains('active'));

async function addProduct(name) {
  await page.locator('.product-card', { hasText: name }).first().click();
  await page.locator('#cart-container .cart-item', { hasText: name }).waitFor();
}

async function payButton(method) {
  if (!(await page.locator('#cart-panel').evaluate((el) => el.classList.contains('pay-open')))) {
    await page.locator('#cart-container .pay-toggle').click();
  }
  return page.locator(`#cart-container .pay-btn[data-method="${method}"]`);
}

async function openReceipt() {
  const [receipt] = await Promise.all([
    context.waitForEvent('page'),
    page.locator('#cart-container .sale-complete a', { hasText: 'Ver Boleta' }).click(),
  ]);
  await receipt.waitForLoadState('load');
  return receipt;
}

describe('paying at the till', () => {
  before(async () => {
    till = await openTill({
      shift: true,
      setup: { dte: { tipo_dte: 39, dnf_enabled: true, res_nro: 80, res_fecha: '2014-08-22' } },
      profilePrefix: 'pos-pay-chromium-',
    });
    ({ base, context, page } = till);
    await page.goto(base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');
  });

  after(async () => {
    if (till) await till.close();
  });

  it('sells by cash with change and shows the receipt', async () => {
    await addProduct('Coca-Cola 350ml');
    await addProduct('Coca-Cola 350ml');
    await (await payButton('cash')).click();
    await page.locator('#modal-content .pay-cash').waitFor();
    assert.equal(await modalOpen(), true);

    const total = pesos(await page.locator('.pay-cash .pc-total').innerText());
    assert.ok(total > 0);
    // Pre-filled with the total and focused: nothing missing, nothing to give back.
    assert.equal(await page.locator('#pc-amount').inputValue(), String(total));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pc-amount');
    assert.equal(await page.locator('#pc-result').innerText(), 'Vuelto: $0');

    // The keypad: a digit on a lone 0 replaces it; ⌫ drops the last digit.
    const key = (k) => page.locator('.pc-key').filter({ hasText: new RegExp('^' + k.replace(/[$+.]/g, '\\$&') + '$') });
    await key('C').click();
    // Nothing received: the shortfall in whole pesos, and no way to confirm it.
    assert.equal(await page.locator('#pc-result').innerText(),
      'Falta: $' + String(total).replace(/\B(?=(\d{3})+(?!\d))/g, '.'));
    const confirm = page.locator('.pay-cash button[type=submit]');
    assert.equal(await confirm.isDisabled(), true);
    // And looks it: the one style of every disabled button.
    const look = (el) => { const s = getComputedStyle(el); return [s.opacity, s.cursor]; };
    assert.deepEqual(await confirm.evaluate(look), ['0.45', 'not-allowed']);
    for (const k of ['0', '1', '0', '0', '7']) await key(k).click();
    await key('⌫').click();
    assert.equal(await page.locator('#pc-amount').inputValue(), '100');
    await page.locator('.pc-btn', { hasText: '$10.000' }).click();
    await key('+ $5.000').click();
    const given = 15000;
    assert.equal(await page.locator('#pc-amount').inputValue(), String(given));
    assert.equal(pesos(await page.locator('#pc-result').innerText()), given - total);
    assert.equal(await confirm.isDisabled(), false);
    assert.deepEqual(await confirm.evaluate(look), ['1', 'pointer']);
    await screenshot(page, 'cash_form.png');

    await page.locator('.pay-cash button[type=submit]').click();
    const box = page.locator('#cart-container .sale-complete.alert-success');
    await box.waitFor();
    await page.waitForFunction(
      () => !document.getElementById('modal-backdrop').classList.contains('active'));
    const text = await box.innerText();
    assert.match(text, /Venta Completada/);
    assert.equal(await box.locator('.sc-folio').innerText(), '1001');
    // What the form named is what the sale cost: the change is exactly the difference.
    assert.equal(pesos(await box.locator('.sc-total').innerText()), total);
    assert.equal(pesos(await box.locator('.sc-change-value').innerText()), given - total);

    const receipt = await openReceipt();
    assert.match(await receipt.title(), /^Boleta 1001$/);
    const body = await receipt.locator('body').innerText();
    assert.match(body, /BOLETA ELECTRONICA/);
    assert.match(body, /Coca-Cola 350ml/);
    const neto = pesos(await receipt.locator('.neto').innerText());
    const iva = pesos(await receipt.locator('.iva').innerText());
    assert.equal(pesos(await receipt.locator('.total').innerText()), total);
    assert.equal(neto, Math.round(total / 1.19));
    assert.equal(neto + iva, total);
    assert.equal(pesos(await receipt.locator('.pay-change').innerText()), given - total);
    // The stamp picture decodes at its size.
    const stamp = await receipt.locator('img.stamp').evaluate((img) =>
      img.decode().then(() => [img.naturalWidth, img.naturalHeight]));
    assert.deepEqual(stamp, [291, 121]);
    assert.match(body, /RES\. EX\. SII N° 80 DEL 2014-08-22/);
    await screenshot(receipt, 'receipt_page.png', { fullPage: true });
    await receipt.close();
  });

  it('sells with a method that needs a reference', async (t) => {
    await page.locator('#cart-container .sale-complete button', { hasText: 'Nueva Venta' }).click();
    await page.waitForLoadState('load');
    await page.waitForFunction(() => typeof window.htmx === 'object');
    await addProduct('Coca-Cola 350ml');
    // Such a method comes from the shop's own payment-method catalogue; the built-in one has
    // none.
    await page.locator('#cart-container .pay-toggle').click();
    const needsReference = page.locator('.pay-btn[data-requires-reference="1"]');
    if ((await needsReference.count()) === 0) {
      await page.locator('#cart-container .pay-toggle').click();
      t.skip('no payment method of the catalogue needs a reference');
      return;
    }
    const method = await needsReference.first().getAttribute('data-method');
    await (await payButton(method)).click();
    const form = page.locator('#modal-content .pay-reference');
    await form.waitFor();
    assert.match(await form.innerText(), /requiere un código de referencia/);
    const total = pesos(await form.locator('.pr-total').inputValue());

    // The browser will not send the form without a reference.
    await form.locator('button[type=submit]').click();
    assert.equal(await modalOpen(), true);
    assert.equal(await page.locator('#cart-container .sale-complete').count(), 0);

    await form.locator('.pr-reference').fill('TR-4455');
    await screenshot(page, 'reference_form.png');
    await form.locator('button[type=submit]').click();
    const box = page.locator('#cart-container .sale-complete.alert-success');
    await box.waitFor();
    const text = await box.innerText();
    assert.equal(await box.locator('.sc-folio').innerText(), '1002');
    assert.equal(pesos(await box.locator('.sc-total').innerText()), total);
    assert.doesNotMatch(text, /Vuelto/);

    const receipt = await openReceipt();
    // Named as the printed receipt names it.
    assert.equal(await receipt.locator('.pay-method').innerText(),
      { cash: 'Efectivo', debit: 'Débito', credit: 'Crédito' }[method] || 'Otro');
    assert.equal(await receipt.locator('.pay-ref').innerText(), 'TR-4455');
    await receipt.close();
  });

  it('splits a sale over two rows of the checkout form', async () => {
    const again = page.locator('#cart-container .sale-complete button', { hasText: 'Nueva Venta' });
    if ((await again.count()) > 0) {
      await again.click();
      await page.waitForLoadState('load');
    } else {
      // The sale before did not happen: start from an empty cart.
      await page.locator('.cart-head button', { hasText: 'Limpiar' }).click();
      await page.locator('#cart-container .cart-empty').waitFor();
    }
    await page.waitForFunction(() => typeof window.htmx === 'object');
    await addProduct('Jugo Natural');
    await page.evaluate(() => window.htmx.ajax('GET', '/pos/checkout', { target: '#modal-content' }));
    const form = page.locator('#modal-content .pay-multi');
    await form.waitFor();
    const total = pesos(await form.locator('.pm-total').innerText());
    const first = form.locator('.pm-row').first();
    assert.equal(await first.locator('.pm-amount').inputValue(), String(total));

    // The first row follows the method until an amount is typed; a reference stays optional
    // for methods that need none.
    await first.locator('.pm-method').selectOption('other');
    assert.equal(await first.locator('.pm-reference').evaluate((el) => el.required), false);
    await first.locator('.pm-method').selectOption('cash');
    assert.equal(await first.locator('.pm-reference').evaluate((el) => el.required), false);
    // What is paid and what is missing follow every amount typed.
    const sums = async () => [
      pesos(await form.locator('#pm-paid').innerText()),
      await form.locator('#pm-left-label').innerText(),
      pesos(await form.locator('#pm-left').innerText()),
    ];
    assert.deepEqual(await sums(), [total, 'Vuelto', 0]);
    await first.locator('.pm-amount').fill('500');
    assert.deepEqual(await sums(), [500, 'Falta', total - 500]);

    // A new row starts with what is missing.
    await form.locator('.pm-add').click();
    const second = form.locator('.pm-row').nth(1);
    assert.equal(await second.locator('.pm-amount').inputValue(), String(total - 500));
    assert.deepEqual(await sums(), [total, 'Vuelto', 0]);
    await second.locator('.pm-method').selectOption('other');
    await second.locator('.pm-reference').fill('TR-77');

    // $800 short: the refusal shows inside the dialog, in sight and on top; nothing is sold.
    await second.locator('.pm-amount').fill(String(total - 1300));
    assert.deepEqual(await sums(), [total - 800, 'Falta', 800]);
    await form.locator('button[type=submit]').click();
    const refusal = form.locator('.pf-message .alert-error');
    await refusal.waitFor();
    assert.match(await refusal.innerText(), /Pago insuficiente: faltan \$800/);
    assert.equal(await modalOpen(), true);
    const onTop = await refusal.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return hit === el || el.contains(hit);
    });
    assert.equal(onTop, true);
    assert.equal(await page.locator('#cart-message .alert-error').count(), 0);
    assert.equal(await page.locator('#cart-container .sale-complete').count(), 0);
    await screenshot(page, 'mixed_payment_short.png');

    await second.locator('.pm-amount').fill(String(total - 500));
    assert.deepEqual(await sums(), [total, 'Vuelto', 0]);
    await form.locator('button[type=submit]').click();

    const box = page.locator('#cart-container .sale-complete.alert-success');
    await box.waitFor();
    assert.equal(pesos(await box.locator('.sc-total').innerText()), total);
    assert.equal(await box.locator('.sc-change').count(), 0);
    const receipt = await openReceipt();
    const methods = await receipt.locator('.pay-method').allInnerTexts();
    assert.deepEqual(methods, ['Efectivo', 'Otro']);
    assert.equal(await receipt.locator('.pay-ref').innerText(), 'TR-77');
    await receipt.close();
    assert.deepEqual(till.pageErrors, []);
  });
});
