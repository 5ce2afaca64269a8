// A cash amount no customer hands over is asked about before anything is stored, in Debian's
// Chromium against the real executable: in the cash form and in "Pago mixto", change above the
// largest note ($20.000) asks "¿Recibió …? El vuelto sería …"; "Corregir" sends nothing and gives
// the amount back selected; "Sí, confirmar" stores the sale as typed. Change of the largest note
// itself goes through unasked. Run by ctest (browser_large_change) through the browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { addToCart, openPayPanel, openSellingScreen, openTill, pesos, screenshot, typeByHand } from './harness.mjs';

// Two amounts run together: the form showed 1080 and the cashier typed 20000 after it.
const RUN_TOGETHER = 108020000;

let till;
let page;
const modal = () => page.locator('#modal-content');

// "$" and "." every three digits, as the till writes money.
function money(n) {
  return '$' + String(n).replace(/\B(?=(\d{3})+(?!\d))/g, '.');
}

// The payment requests the page sent so far.
const paysSent = () => till.requests.filter((u) => new URL(u).pathname === '/pos/pay').length;
const storedCash = () => till.pos.sql('tx',
  "SELECT amount / 100 AS received, change_given / 100 AS change FROM payments WHERE method = 'cash' ORDER BY rowid");

async function newCart() {
  await openSellingScreen(page, till.base);
  await addToCart(page, 'Coca-Cola 350ml');
  await openPayPanel(page);
}

async function saleCompleted() {
  const box = page.locator('#cart-container .sale-complete.alert-success');
  const refused = modal().locator('.pf-message .alert-error').or(page.locator('#cart-message .alert-error'));
  await box.or(refused).first().waitFor();
  assert.equal(await refused.count(), 0, 'refused: ' + (await refused.allInnerTexts()).join(' '));
  return pesos(await box.locator('.sc-change-value').innerText());
}

// The question shown in place of the form's buttons, and nothing sent meanwhile.
async function asked(form, received, change) {
  const question = form.locator('.pf-question');
  await question.waitFor();
  assert.equal(await question.locator('.pf-question-text').innerText(),
    `¿Recibió ${money(received)}? El vuelto sería ${money(change)}`);
  assert.ok(await form.locator('.pf-actions').isHidden(), 'the form\'s own buttons hidden');
  return question;
}

describe('a change above the largest note', () => {
  before(async () => {
    till = await openTill({ shift: true, finalScreenshot: 'large_change.png' });
    ({ page } = till);
  });

  after(async () => {
    if (till) await till.close();
  });

  it('the cash form asks, "Corregir" sends nothing, "Sí, confirmar" stores it', async () => {
    await newCart();
    await page.locator('#cart-container .pay-btn[data-method="cash"]').click();
    const form = modal().locator('.pay-cash');
    await form.waitFor();
    const total = Number(await form.getAttribute('data-total'));
    const amount = page.locator('#pc-amount');
    // The form selects its amount: what the cashier types replaces it.
    await typeByHand(page, String(RUN_TOGETHER));
    assert.equal(await amount.inputValue(), String(RUN_TOGETHER));
    await page.keyboard.press('Enter');
    let question = await asked(form, RUN_TOGETHER, RUN_TOGETHER - total);
    await screenshot(page, 'large_change_cash_question.png');

    await question.locator('button', { hasText: 'Corregir' }).click();
    await question.waitFor({ state: 'hidden' });
    assert.ok(await form.locator('.pf-actions').isVisible());
    assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), 'pc-amount');
    // Selected again: the amount typed next replaces it whole.
    await typeByHand(page, '2000');
    assert.equal(await amount.inputValue(), '2000');
    assert.equal(paysSent(), 0);
    assert.deepEqual(await storedCash(), []);

    await amount.fill(String(RUN_TOGETHER));
    await form.locator('button[type="submit"]').click();
    question = await asked(form, RUN_TOGETHER, RUN_TOGETHER - total);
    assert.equal(paysSent(), 0);
    await question.locator('button', { hasText: 'Sí, confirmar' }).click();
    assert.equal(await saleCompleted(), RUN_TOGETHER - total);
    assert.deepEqual(await storedCash(), [{ received: RUN_TOGETHER, change: RUN_TOGETHER - total }]);
  });

  it('the cash form takes change of the largest note itself unasked', async () => {
    await newCart();
    await page.locator('#cart-container .pay-btn[data-method="cash"]').click();
    const form = modal().locator('.pay-cash');
    await form.waitFor();
    const total = Number(await form.getAttribute('data-total'));
    await page.locator('#pc-amount').fill(String(total + 20000));
    await form.locator('button[type="submit"]').click();
    assert.equal(await saleCompleted(), 20000);
    assert.deepEqual((await storedCash()).at(-1), { received: total + 20000, change: 20000 });
  });

  it('"Pago mixto" asks about the cash row, "Corregir" sends nothing, "Sí, confirmar" stores it', async () => {
    await newCart();
    const before = paysSent();
    const sales = (await storedCash()).length;
    await page.locator('#cart-container .pay-mixed').click();
    const form = modal().locator('.pay-multi');
    await form.waitFor();
    const row = form.locator('.pm-row').first();
    await row.locator('.pm-method').selectOption('cash');
    const total = pesos(await form.locator('.pm-total').innerText());
    await row.locator('.pm-amount').fill(String(RUN_TOGETHER));
    await form.locator('button[type="submit"]').click();
    let question = await asked(form, RUN_TOGETHER, RUN_TOGETHER - total);
    await screenshot(page, 'large_change_mixed_question.png');

    await question.locator('button', { hasText: 'Corregir' }).click();
    await question.waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.className), 'pm-amount');
    assert.equal(paysSent(), before);
    assert.equal((await storedCash()).length, sales);

    await form.locator('button[type="submit"]').click();
    question = await asked(form, RUN_TOGETHER, RUN_TOGETHER - total);
    await question.locator('button', { hasText: 'Sí, confirmar' }).click();
    assert.equal(await saleCompleted(), RUN_TOGETHER - total);
    assert.deepEqual((await storedCash()).at(-1), { received: RUN_TOGETHER, change: RUN_TOGETHER - total });
    assert.deepEqual(till.pageErrors, []);
  });
});
