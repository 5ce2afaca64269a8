// "Pago mixto" rows of $0, in Debian's Chromium against the real executable with every printer
// job on standard output: "Exacto" and "+ Agregar medio de pago" after a first row that pays it
// all add no cash row of $0, a row left at $0 is not sent, the sale stores and prints only what
// was paid, and the drawer opens only for cash received. A $0 row an earlier version stored is
// not shown on the receipt page. Run by ctest (browser_payment_rows) through the browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { addToCart, openPayPanel, openTill, request } from './harness.mjs';

// The drawer pulse as the printer receives it (its last byte is not text).
const PULSE = '\x1bp\x00\x19';

describe('"Pago mixto" with a row of $0', () => {
  let till;
  let page;
  const modal = () => page.locator('#modal-content');
  const pulses = () => till.pos.output.text.split(PULSE).length - 1;
  const receipts = () => till.pos.output.text.split('Nro Boleta:').length - 1;

  before(async () => {
    till = await openTill({
      shift: true,
      setup: { printing: { enabled: true, receipt_printer: 'Caja' } },
      env: { POS_PRINT_BACKEND: 'stdout' },
      finalScreenshot: 'payment_rows.png',
    });
    ({ page } = till);
  });

  after(async () => {
    if (till) await till.close();
  });

  async function openMixed() {
    await page.goto(till.base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object' && window.posForms);
    await addToCart(page, 'Coca-Cola 350ml');
    await openPayPanel(page);
    await page.locator('#cart-container .pay-mixed').click();
    await modal().locator('#pay-multi').waitFor();
    return modal().locator('#pay-multi');
  }
  const rowsOf = (form) => form.locator('.pm-row').evaluateAll((list) => list.map((r) =>
    r.querySelector('.pm-method').value + ' ' + r.querySelector('.pm-amount').value));

  // The cases each sell one Coca-Cola; `steps` act on the form, `rows` is what it then shows,
  // `stored` the sale's payments and `drawer` whether the pulse was sent.
  const CASES = [
    { name: '"Otro" pays it all, then "Exacto" and a row added',
      steps: [['method', 0, 'other'], ['quick', 'Exacto'], ['add']],
      rows: ['other *', 'cash '], stored: ['other'], drawer: false },
    { name: 'a Débito row pays it all, then "+ Agregar medio de pago" twice',
      steps: [['method', 0, 'debit'], ['add'], ['add']],
      rows: ['debit *', 'cash ', 'cash '], stored: ['debit'], drawer: false },
    { name: 'a Débito row left at $0 beside the cash that pays',
      steps: [['method', 0, 'debit'], ['amount', 0, '0'], ['add']],
      rows: ['debit 0', 'cash *'], stored: ['cash'], drawer: true },
    { name: 'a cash row set to $0 by "Exacto" beside a card that pays',
      steps: [['method', 0, 'debit'], ['amount', 0, '500'], ['quick', 'Exacto'], ['amount', 0, '*'], ['quick', 'Exacto']],
      rows: ['debit *', 'cash 0'], stored: ['debit'], drawer: false },
  ];

  it('sends, stores and prints only what was paid, and opens the drawer only for cash', async () => {
    const problems = [];
    for (const c of CASES) {
      const form = await openMixed();
      // What each method charges for the cart ("*" below), as the form names it.
      const totals = Object.fromEntries(await form.locator('.pm-row').first().locator('option').evaluateAll(
        (list) => list.map((o) => [o.value, o.getAttribute('data-total')])));
      const row = (i) => form.locator('.pm-row').nth(i);
      for (const [step, i, value] of c.steps) {
        if (step === 'method') await row(i).locator('.pm-method').selectOption(value);
        if (step === 'amount') {
          const own = totals[await row(i).locator('.pm-method').inputValue()];
          await row(i).locator('.pm-amount').fill(value === '*' ? own : value);
        }
        if (step === 'quick') await form.locator('.pm-quick button', { hasText: i }).click();
        if (step === 'add') await form.locator('.pm-add').click();
      }
      const shown = (await rowsOf(form)).join(', ');
      const want = c.rows.map((r) => r.replace('*', totals[r.split(' ')[0]])).join(', ');
      if (shown !== want) problems.push(`${c.name}: rows ${shown}, not ${want}`);
      const [pulsed, printed] = [pulses(), receipts()];
      await form.locator('button[type="submit"]').click();
      await page.locator('#cart-container .alert-success', { hasText: 'Venta Completada' }).waitFor();
      const link = await page.locator('#cart-container a[href^="/pos/receipt/"]').getAttribute('href');
      const id = link.split('/').pop();
      const stored = await till.pos.sql('tx',
        `SELECT method, amount FROM payments WHERE sale_id = '${id}' ORDER BY rowid`);
      const methods = stored.map((p) => p.method);
      if (JSON.stringify(methods) !== JSON.stringify(c.stored)) problems.push(`${c.name}: stored ${JSON.stringify(stored)}`);
      if (stored.some((p) => p.amount === 0)) problems.push(`${c.name}: a payment of $0 stored`);
      if (receipts() !== printed + 1) problems.push(`${c.name}: ${receipts() - printed} receipts printed`);
      if (pulses() - pulsed !== (c.drawer ? 1 : 0)) problems.push(`${c.name}: ${pulses() - pulsed} drawer pulses`);
      const receipt = await request(till.base, 'GET', link);
      const shownMethods = [...receipt.body.matchAll(/class="pay-method">([^<]*)</g)].map((m) => m[1]);
      const labels = { cash: 'Efectivo', debit: 'Débito', other: 'Otro' };
      if (JSON.stringify(shownMethods) !== JSON.stringify(c.stored.map((m) => labels[m]))) {
        problems.push(`${c.name}: the receipt page shows ${JSON.stringify(shownMethods)}`);
      }
    }
    assert.deepEqual(problems, []);
    assert.deepEqual(till.pageErrors, []);
  });

  it('leaves a stored payment of $0 off the receipt page', async () => {
    const [{ sale_id: id }] = await till.pos.sql('tx',
      "SELECT sale_id FROM payments WHERE method = 'other' ORDER BY rowid LIMIT 1");
    // As an earlier version stored it, beside the payment that paid the sale.
    await till.pos.sql('tx', "INSERT INTO payments (id, sale_id, method, amount, reference, change_given, created_at) " +
      `SELECT 'pay-zero', sale_id, 'cash', 0, '', 0, created_at FROM payments WHERE sale_id = '${id}'`);
    const receipt = await request(till.base, 'GET', '/pos/receipt/' + id);
    assert.equal(receipt.status, 200);
    assert.deepEqual([...receipt.body.matchAll(/class="pay-method">([^<]*)</g)].map((m) => m[1]), ['Otro']);
  });
});
