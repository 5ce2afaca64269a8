// A day at the till as a cashier meets it, in Debian's Chromium against the real executable:
// open the shift from the page, sell in cash with change, sell with a typed reference, sell with
// a promotion code and then with a manual discount, split a payment between cash and card
// (refused while the change would pass the cash; a refusal leaves once the rows change), and sell
// a cup whose preparation survived a reload. For every sale the cart, the payment form, the
// sale-complete box, the stored sale (/api/sales) and the receipt name one and the same total,
// in whole pesos; reloading the page changes no total. Run by ctest (browser_selling_day)
// through the browser harness.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import {
  CASHIER,
  addToCart,
  openPayPanel,
  openSellingScreen,
  openShiftFromPage,
  openTill,
  request,
  screenshot,
  signIn,
  submitForm,
} from './harness.mjs';

const ROOT_PASSWORD = 'clave-de-la-jefa-3';
let till;
let base;
let context;
let page;
const modal = () => page.locator('#modal-content');

// "$12.345" -> 12345 (whole pesos as the page writes them)
function pesos(text) {
  const m = String(text).match(/-?\$[\d.]+/);
  assert.ok(m, 'no amount in ' + JSON.stringify(text));
  return Number(m[0].replace(/[$.]/g, ''));
}

async function ready() {
  await page.waitForFunction(() => typeof window.htmx === 'object');
}

// Mismatches found on the way: a sale goes on to its receipt, so that one wrong figure does not
// hide the others; each test fails at its end with the whole list.
let problems = [];
function expectSame(actual, expected, what) {
  if (actual !== expected) problems.push(what + ': ' + actual + ' instead of ' + expected);
}
function noProblems() {
  const found = problems;
  problems = [];
  assert.deepEqual(found, []);
}

async function cartTotal() {
  return pesos(await page.locator('#cart-container .cart-total').textContent());
}

async function addProduct(name) {
  const lines = await page.locator('#cart-container .cart-item').count();
  await page.locator('.product-card', { hasText: name }).first().click();
  await page.waitForFunction(
    (n) => document.querySelectorAll('#cart-container .cart-item').length > n ||
      /x\s*[2-9]|>[2-9]</.test(document.getElementById('cart-container').innerHTML), lines);
  await page.locator('#cart-container .cart-item', { hasText: name }).waitFor();
}

async function openPayButtons() {
  if (!(await page.locator('#cart-panel').evaluate((el) => el.classList.contains('pay-open')))) {
    await page.locator('#cart-container .pay-toggle').click();
  }
}

// A new sale of one product of the "Comida" category, its "Pago mixto" dialog open.
async function openMixedPayment(product, total) {
  await newSale();
  await page.locator('.cat-btn', { hasText: 'Comida' }).click();
  await page.locator('.product-card', { hasText: product }).waitFor();
  await addProduct(product);
  assert.equal(await cartTotal(), total);
  await openPayButtons();
  await page.locator('#cart-container .pay-mixed').click();
  const dialog = modal().locator('.pay-multi');
  await dialog.waitFor();
  return dialog;
}

// The stored sale with that folio, as the read-only API gives it (amounts in hundredths).
async function storedSale(folio) {
  const list = JSON.parse((await request(base, 'GET', '/api/sales')).body) || [];
  const sale = list.find((s) => s.folio_number === folio);
  assert.ok(sale, 'sale ' + folio + ' stored: ' + JSON.stringify(list.map((s) => s.folio_number)));
  return JSON.parse((await request(base, 'GET', '/api/sales/' + encodeURIComponent(sale.id))).body);
}

// The sale-complete box, then the stored sale and the receipt, against the total the cart and
// the form named.
async function checkSale(expected, { change } = {}) {
  const box = page.locator('#cart-container .sale-complete.alert-success');
  const refused = page.locator('#cart-message .alert-error');
  await box.or(refused).first().waitFor();
  if ((await box.count()) === 0) {
    problems.push('the sale was refused: ' + (await refused.innerText()));
    noProblems();
  }
  const folio = Number(await box.locator('.sc-folio').innerText());
  expectSame(pesos(await box.locator('.sc-total').innerText()), expected, 'sale-complete total');
  if (change !== undefined) {
    expectSame(pesos(await box.locator('.sc-change-value').innerText()), change, 'change');
  }

  const sale = await storedSale(folio);
  expectSame(sale.total % 100, 0, 'hundredths of the stored total ' + sale.total);
  expectSame(sale.subtotal % 100, 0, 'hundredths of the stored subtotal ' + sale.subtotal);
  expectSame(sale.discount_total % 100, 0, 'hundredths of the stored discount ' + sale.discount_total);
  expectSame(sale.total / 100, expected, 'stored total');
  expectSame(sale.subtotal - sale.discount_total, sale.total, 'stored subtotal less discount');
  const paid = (sale.payments || []).reduce((n, p) => n + p.amount, 0);
  const given = (sale.payments || []).reduce((n, p) => n + (p.change_given || 0), 0);
  expectSame(paid - given, sale.total, 'payments less change');

  const [receipt] = await Promise.all([
    context.waitForEvent('page'),
    box.locator('a', { hasText: 'Ver Boleta' }).click(),
  ]);
  await receipt.waitForLoadState('load');
  expectSame(pesos(await receipt.locator('.total').innerText()), expected, 'receipt total');
  const neto = pesos(await receipt.locator('.neto').innerText());
  const iva = pesos(await receipt.locator('.iva').innerText());
  // Exempt lines (the demo's ice creams) print apart.
  const exento = (await receipt.locator('.exento').count()) ? pesos(await receipt.locator('.exento').innerText()) : 0;
  expectSame(neto + exento + iva, expected, 'receipt net, exempt and VAT');
  // Its rows, add-ons with a price included, add up to the subtotal before discounts.
  const lines = await receipt.locator('table.lines td.num:last-child').allInnerTexts();
  expectSame(lines.filter((t) => t.trim()).map(pesos).reduce((a, b) => a + b, 0), sale.subtotal / 100,
    'sum of the receipt rows');
  await screenshot(receipt, 'selling_day_receipt_' + folio + '.png', { fullPage: true });
  return { folio, sale, receipt };
}

async function newSale() {
  const again = page.locator('#cart-container .sale-complete button', { hasText: 'Nueva Venta' });
  if ((await again.count()) > 0) {
    await Promise.all([page.waitForEvent('load'), again.click()]);
  } else {
    // The sale before did not complete: start from an empty cart.
    await page.goto(base + '/pos');
    await ready();
    if ((await page.locator('#cart-container .cart-item').count()) > 0) {
      await page.locator('.cart-head button', { hasText: 'Limpiar' }).click();
      await page.locator('#cart-container .cart-empty').waitFor();
    }
  }
  await ready();
}

describe('a day at the till', () => {
  before(async () => {
    till = await openTill({ env: { POS_ROOT_PASSWORD: ROOT_PASSWORD }, finalScreenshot: 'selling_day.png' });
    ({ base, context, page } = till);
    page.on('dialog', (d) => d.accept());
    await page.goto(base + '/pos');
    await ready();
  });

  after(async () => {
    if (till) await till.close();
  });

  beforeEach(() => {
    problems = [];
  });

  it('opens the shift from the page before selling', async () => {
    // Without a shift the cart refuses to sell, and says why above the cart.
    await page.locator('.product-card', { hasText: 'Coca-Cola 350ml' }).click();
    await page.locator('#cart-message .alert-error').waitFor();
    await openShiftFromPage(page, CASHIER.name, 20000);
    assert.match(await page.locator('#dd-jornada .dd-btn').innerText(), /🟢/);
  });

  it('sells in cash with change: one total from the cart to the receipt', async () => {
    await addProduct('Coca-Cola 350ml');
    await addProduct('Agua Mineral 500ml');
    await addProduct('Coca-Cola 350ml');
    const total = await cartTotal();
    assert.ok(total > 0);
    // A reload shows the same total (automatic promotions included).
    await page.reload();
    await ready();
    expectSame(await cartTotal(), total, 'cart total after a reload');

    await openPayButtons();
    await page.locator('#cart-container .pay-btn[data-method="cash"]').click();
    await modal().locator('.pay-cash').waitFor();
    expectSame(pesos(await modal().locator('.pc-total').innerText()), total, 'cash form total');
    expectSame(await page.locator('#pc-amount').inputValue(), String(total), 'cash form amount');
    // Past the sale ceiling the form says so and cannot be confirmed.
    await page.locator('#pc-amount').fill('1000000001');
    await page.locator('#pc-amount').dispatchEvent('input');
    expectSame(await page.locator('#pc-result').innerText(), 'Monto recibido fuera de rango', 'amount past the ceiling');
    assert.ok(await modal().locator('button[type="submit"]').isDisabled(), 'confirm disabled past the ceiling');
    await page.locator('#pc-amount').fill('10000');
    await page.locator('#pc-amount').dispatchEvent('input');
    const formTotal = pesos(await modal().locator('.pc-total').innerText());
    expectSame(pesos(await page.locator('#pc-result').innerText()), 10000 - formTotal, 'change shown');
    await modal().locator('button[type="submit"]').click();
    const { receipt } = await checkSale(total, { change: 10000 - total });
    expectSame(pesos(await receipt.locator('.pay-change').innerText()), 10000 - total, 'receipt change');
    await receipt.close();
    noProblems();
  });

  it('sells with a typed reference', async () => {
    await newSale();
    await addProduct('Café Espresso');
    const total = await cartTotal();
    await page.evaluate(() => window.htmx.ajax('GET', '/pos/checkout', { target: '#modal-content' }));
    const form = modal().locator('.pay-multi');
    await form.waitFor();
    const row = form.locator('.pm-row').first();
    await row.locator('.pm-method').selectOption('other');
    expectSame(Number(await row.locator('.pm-amount').inputValue()), total, 'checkout form amount');
    expectSame(pesos(await form.locator('.pm-total').innerText()), total, 'checkout form total');
    await row.locator('.pm-amount').fill('1000000001');
    expectSame(await row.locator('.pm-amount').evaluate((el) => el.validationMessage),
      'Monto recibido fuera de rango', 'row amount past the ceiling');
    await row.locator('.pm-amount').fill(String(total));
    await row.locator('.pm-reference').fill('PED-2041');
    await form.locator('button[type="submit"]').click();
    const { receipt } = await checkSale(total);
    expectSame(await receipt.locator('.pay-ref').innerText(), 'PED-2041', 'receipt reference');
    await receipt.close();
    noProblems();
  });

  it('sells with a promotion code, charging what the cart shows', async () => {
    await newSale();
    await addProduct('Jugo Natural');
    await page.locator('#sb-promos .dd-btn').click();
    await page.locator('#promo-code-input').fill('DESCUENTO15');
    await page.locator('#sb-promos button', { hasText: 'Aplicar' }).click();
    await page.locator('#cart-container .promo-applied', { hasText: 'DESCUENTO15' }).waitFor({ state: 'attached' });
    const total = await cartTotal();
    await page.reload();
    await ready();
    expectSame(await cartTotal(), total, 'cart total after a reload');

    await openPayButtons();
    await page.locator('#cart-container .pay-btn[data-method="cash"]').click();
    await modal().locator('.pay-cash').waitFor();
    expectSame(pesos(await modal().locator('.pc-total').innerText()), total, 'cash form total');
    await modal().locator('button[type="submit"]').click();
    await (await checkSale(total, {})).receipt.close();
    noProblems();
  });

  it('a manual discount after the code replaces it: the code grants nothing more', async () => {
    await newSale();
    await addProduct('Jugo Natural');
    await addProduct('Café Espresso');
    await page.locator('#sb-promos .dd-btn').click();
    await page.locator('#promo-code-input').fill('DESCUENTO15');
    await page.locator('#sb-promos button', { hasText: 'Aplicar' }).click();
    await page.locator('#cart-container .promo-applied', { hasText: 'DESCUENTO15' }).waitFor({ state: 'attached' });

    await page.locator('#sb-descuentos .dd-btn').click();
    await page.locator('#sb-descuentos .dd-item', { hasText: 'Aplicar descuento' }).click();
    await modal().locator('.discount-form').waitFor();
    await page.locator('input[name="discount_type"][value="fixed"]').check();
    await page.locator('#discount-value').fill('500');
    await page.locator('.discount-form button[type="submit"]').click();
    await page.waitForFunction(() => {
      const row = document.querySelector('#cart-container .tot-discount');
      return row && row.textContent.includes('-$500');
    });
    // The code has left the cart, which says so this once.
    expectSame(await page.locator('#cart-container .cart-notice').innerText(),
      'El descuento manual reemplaza el código DESCUENTO15', 'notice of the replaced code');
    expectSame(await page.locator('#cart-container .promo-applied').count(), 0, 'code rows shown');
    const total = await cartTotal();

    await openPayButtons();
    await page.locator('#cart-container .pay-btn[data-method="cash"]').click();
    await modal().locator('.pay-cash').waitFor();
    expectSame(pesos(await modal().locator('.pc-total').innerText()), total, 'cash form total');
    await page.locator('#pc-amount').fill('20000');
    await page.locator('#pc-amount').dispatchEvent('input');
    await modal().locator('button[type="submit"]').click();
    await (await checkSale(total, { change: 20000 - total })).receipt.close();
    noProblems();
  });

  it('splits a payment only so that the change comes from the cash typed', async () => {
    // The demo promotions off, so the Empanada costs its $2.200.
    const form = { 'Content-Type': 'application/x-www-form-urlencoded', Origin: base };
    const login = await request(base, 'POST', '/login', {
      body: new URLSearchParams({ username: 'jefa', password: ROOT_PASSWORD }).toString(),
      headers: form,
    });
    const cookie = String(login.headers['set-cookie']).match(/pos-session=[^;]+/)[0];
    const off = await request(base, 'POST', '/admin/promotions/deactivate-all', {
      body: '', headers: { ...form, Cookie: cookie },
    });
    assert.equal(off.status, 303);
    const dialog = await openMixedPayment('Empanada de Pino', 2200);
    const first = dialog.locator('.pm-row').first();
    await first.locator('.pm-method').selectOption('cash');
    await first.locator('.pm-amount').fill('1000');
    await dialog.locator('.pm-add').click();
    const second = dialog.locator('.pm-row').nth(1);
    await second.locator('.pm-method').selectOption('debit');
    await second.locator('.pm-amount').fill('5000');
    // $3.800 over the total with $1.000 in cash: no change is offered.
    expectSame(await dialog.locator('#pm-paid').innerText(), '$6.000', 'paid');
    expectSame(await dialog.locator('#pm-left-label').innerText(), 'Excede', 'excess label');
    expectSame(await dialog.locator('#pm-left').innerText(), '$3.800', 'excess');
    await dialog.locator('button[type="submit"]').click();
    const refusal = dialog.locator('.pf-message .alert-error');
    await refusal.waitFor();
    expectSame((await refusal.innerText()).replace(/^\W+/, ''),
      'El vuelto ($3.800) supera el efectivo recibido ($1.000)', 'refusal in the dialog');
    expectSame(await page.locator('#cart-container .cart-item', { hasText: 'Empanada de Pino' }).count(), 1,
      'the cart kept');
    expectSame(await page.locator('#cart-container .sale-complete').count(), 0, 'no sale');

    // $1.200 by card and $2.000 in cash: $1.000 back, from the cash.
    await second.locator('.pm-amount').fill('1200');
    await first.locator('.pm-amount').fill('2000');
    expectSame(await dialog.locator('#pm-left-label').innerText(), 'Vuelto', 'change label');
    expectSame(await dialog.locator('#pm-left').innerText(), '$1.000', 'change');
    await dialog.locator('button[type="submit"]').click();
    const { sale, receipt } = await checkSale(2200, { change: 1000 });
    expectSame(sale.payments.map((p) => p.method + ' ' + p.amount + ' ' + (p.change_given || 0)).join(', '),
      'cash 200000 100000, debit 120000 0', 'stored payments');
    await receipt.close();
    noProblems();
  });

  // "Pago mixto" on a $7.920 cart: a quick cash button sets the cash row only, however many
  // rows there are. A lone cash row takes the amount; a lone card row stays and a cash row is
  // added; among several the cash row takes the amount (one is added when there is none), and
  // "Exacto" is what the other rows leave to pay. A card or QR row keeps its method and amount.
  const quickCash = [
    { name: 'lone Débito row', steps: [['row', 0, 'debit', 3000], ['quick', '$10.000']],
      rows: 'debit 3000, cash 10000', sums: '$13.000 Vuelto $5.080',
      stored: 'debit 300000 0, cash 1000000 508000', change: 5080 },
    { name: 'lone Crédito row, Exacto', steps: [['row', 0, 'credit', 3000], ['quick', 'Exacto']],
      rows: 'credit 3000, cash 4920', sums: '$7.920 Vuelto $0', stored: 'credit 300000 0, cash 492000 0' },
    { name: 'lone cash row', steps: [['row', 0, 'cash', 1000], ['quick', '$10.000']],
      rows: 'cash 10000', sums: '$10.000 Vuelto $2.080', stored: 'cash 1000000 208000', change: 2080 },
    { name: 'lone cash row, Exacto', steps: [['row', 0, 'cash', 1000], ['quick', 'Exacto']],
      rows: 'cash 7920', sums: '$7.920 Vuelto $0', stored: 'cash 792000 0' },
    { name: 'QR, then cash', steps: [['row', 0, 'mercadopago_qr', 2000], ['add'], ['quick', '$10.000']],
      rows: 'mercadopago_qr 2000, cash 10000', sums: '$12.000 Vuelto $4.080',
      stored: 'mercadopago_qr 200000 0, cash 1000000 408000', change: 4080 },
    { name: 'debit and cash', steps: [['row', 0, 'debit', 3000], ['add'], ['row', 1, 'cash', 3300], ['quick', '$5.000']],
      rows: 'debit 3000, cash 5000', sums: '$8.000 Vuelto $80', stored: 'debit 300000 0, cash 500000 8000', change: 80 },
    { name: 'no cash row', steps: [['row', 0, 'debit', 3000], ['add'], ['row', 1, 'credit', 1000], ['quick', 'Exacto']],
      rows: 'debit 3000, credit 1000, cash 3920', sums: '$7.920 Vuelto $0',
      stored: 'debit 300000 0, credit 100000 0, cash 392000 0' },
  ];

  it('"Pago mixto": the quick cash buttons set the cash row, never a card or QR row', async () => {
    // A product of that price; the demo promotions are off since the split above.
    await till.pos.sql('mt', 'INSERT INTO products (id, category_id, sku, name, price, type) VALUES ' +
      "('prod-bandeja', 'cat-comida', 'COM-900', 'Bandeja Mixta', 792000, 'simple')");
    for (const c of quickCash) {
      const dialog = await openMixedPayment('Bandeja Mixta', 7920);
      for (const [step, index, method, amount] of c.steps) {
        if (step === 'add') {
          await dialog.locator('.pm-add').click();
        } else if (step === 'quick') {
          await dialog.locator('.pm-quick button', { hasText: index }).click();
        } else {
          const row = dialog.locator('.pm-row').nth(index);
          await row.locator('.pm-method').selectOption(method);
          await row.locator('.pm-amount').fill(String(amount));
        }
      }
      const rows = await dialog.locator('.pm-row').evaluateAll((list) => list.map((r) =>
        r.querySelector('.pm-method').value + ' ' + r.querySelector('.pm-amount').value).join(', '));
      expectSame(rows, c.rows, c.name + ': rows');
      expectSame([await dialog.locator('#pm-paid').innerText(), await dialog.locator('#pm-left-label').innerText(),
        await dialog.locator('#pm-left').innerText()].join(' '), c.sums, c.name + ': paid and change');
      await dialog.locator('button[type="submit"]').click();
      const { sale, receipt } = await checkSale(7920, { change: c.change });
      expectSame(sale.payments.map((p) => p.method + ' ' + p.amount + ' ' + (p.change_given || 0)).join(', '),
        c.stored, c.name + ': stored payments');
      await receipt.close();
    }
    noProblems();
  });

  // A refusal speaks of the rows it was given: any change to them takes it out of "Pago
  // mixto". Each change below follows a fresh refusal; the last one makes the rows whole and
  // the sale goes through with them.
  it('"Pago mixto": a refusal leaves the dialog when the rows change', async () => {
    const dialog = await openMixedPayment('Bandeja Mixta', 7920);
    const refusal = dialog.locator('.pf-message .alert-error');
    const row = (i) => dialog.locator('.pm-row').nth(i);
    await row(0).locator('.pm-method').selectOption('cash');
    await row(0).locator('.pm-amount').fill('5000');
    await dialog.locator('button[type="submit"]').click();
    await refusal.waitFor();
    assert.equal((await refusal.innerText()).replace(/^\W+/, ''), 'Pago insuficiente: faltan $2.920');

    const changes = [
      ['an amount typed', () => row(0).locator('.pm-amount').fill('6000')],
      ['another method', () => row(0).locator('.pm-method').selectOption('other')],
      ['a reference typed', () => row(0).locator('.pm-reference').fill('PED-77')],
      ['a quick cash button', () => dialog.locator('.pm-quick button', { hasText: '$1.000' }).click()],
      ['a row removed', () => row(1).locator('.pm-remove').click()],
      ['a row added', () => dialog.locator('.pm-add').click()],
    ];
    for (const [i, [name, change]] of changes.entries()) {
      if (i > 0) {
        await dialog.locator('button[type="submit"]').click();
        await refusal.waitFor();
        assert.match(await refusal.innerText(), /Pago insuficiente/, name);
      }
      await change();
      await refusal.waitFor({ state: 'detached' });
      assert.equal(await dialog.locator('.pf-message').innerHTML(), '', name + ': the message box emptied');
    }
    // The row added took what was missing: the sums read right, with no refusal beside them.
    assert.equal([await dialog.locator('#pm-paid').innerText(), await dialog.locator('#pm-left-label').innerText(),
      await dialog.locator('#pm-left').innerText()].join(' '), '$7.920 Vuelto $0');
    await dialog.locator('button[type="submit"]').click();
    const { sale, receipt } = await checkSale(7920);
    expectSame(sale.payments.map((p) => [p.method, p.amount, p.reference || ''].join(' ')).join(', '),
      'other 600000 PED-77, cash 192000 ', 'stored payments');
    await receipt.close();
    noProblems();
  });

  it('a cup being prepared comes back after a reload, is finished and paid', async () => {
    await newSale();
    await addProduct('Café Espresso');
    const wizard = page.locator('#modal-content #assistant-wizard');
    await page.locator('.cat-btn', { hasText: 'Helados' }).click();
    await page.locator('.product-card', { hasText: 'Vaso Grande' }).click();
    await wizard.waitFor();
    await page.locator('.aw-option', { hasText: 'Crema' }).click();
    await page.locator('.aw-option.selected', { hasText: 'Crema' }).waitFor();
    await page.locator('.aw-next').click();
    await page.locator('#assistant-title', { hasText: 'Adicionales' }).waitFor();

    // Reloaded half-way: the assistant opens again at the add-ons, its base still chosen.
    await page.reload();
    await ready();
    await page.locator('#modal-content #assistant-wizard[data-screen="2"]').waitFor();
    assert.ok(await page.locator('#modal-backdrop').evaluate((el) => el.classList.contains('active')));
    assert.match(await page.locator('#cart-container .cart-item', { hasText: 'Vaso Grande' }).innerText(),
      /configurando[\s\S]*Crema/);
    assert.equal(await page.locator('#cart-container .pay-toggle').count(), 0);

    await page.locator('.aw-option', { hasText: 'Manjar' }).click();
    await page.locator('.aw-counter', { hasText: '1' }).waitFor();
    await page.locator('.aw-next').click();
    await page.locator('#assistant-title', { hasText: 'Confirmar preparación' }).waitFor();
    await page.locator('.aw-confirm').click();
    await wizard.waitFor({ state: 'detached' });
    const line = await page.locator('#cart-container .cart-item', { hasText: 'Vaso Grande' }).innerText();
    assert.doesNotMatch(line, /configurando|incompleta/);
    assert.match(line, /Crema[\s\S]*Manjar/);
    const total = await cartTotal();

    await openPayButtons();
    await page.locator('#cart-container .pay-btn[data-method="cash"]').click();
    await modal().locator('.pay-cash').waitFor();
    expectSame(pesos(await modal().locator('.pc-total').innerText()), total, 'cash form total');
    await modal().locator('button[type="submit"]').click();
    const { sale, receipt } = await checkSale(total);
    const cup = (sale.items || []).find((i) => i.product_name === 'Vaso Grande');
    assert.ok(cup, 'the cup was sold: ' + JSON.stringify(sale.items));
    const parts = (cup.addons || []).map((a) => a.name);
    assert.ok(parts.includes('Crema') && parts.includes('Manjar'), 'the cup was sold with ' + JSON.stringify(parts));
    await receipt.close();
    noProblems();
  });

  it('raised no script error and reached no other host', () => {
    assert.deepEqual(till.pageErrors, []);
    assert.deepEqual(till.foreign, []);
  });
});

// A cup scanned at the till opens its preparation as a tap on its card does: its barcode given
// in the console, the scan shows the assistant and the cart gains no plain line; made, it sells
// with its base.

describe('a scanned cup', () => {
  const CODE = '7801234500019';
  const PASSWORD = 'clave-de-la-jefa-4';
  let cupTill;

  before(async () => {
    cupTill = await openTill({
      env: { POS_ROOT_PASSWORD: PASSWORD }, shift: true, finalScreenshot: 'selling_day_scanned_cup.png',
    });
  });

  after(async () => {
    if (cupTill) await cupTill.close();
  });

  it('opens its assistant from the barcode field and sells only as a made cup', async () => {
    const { base: at, page: p } = cupTill;
    p.on('dialog', (d) => d.accept());
    await signIn(p, at, 'jefa', PASSWORD);
    await p.goto(at + '/admin/products/edit/prod-vaso-grande');
    const form = p.locator('form[action="/admin/products/edit/prod-vaso-grande"]');
    await form.locator('input[name="barcode"]').fill(CODE);
    await submitForm(p, form);

    await openSellingScreen(p, at);
    await p.fill('#barcode-input', CODE);
    await p.press('#barcode-input', 'Enter');
    const wizard = p.locator('#modal-content #assistant-wizard');
    await p.locator('#modal-content #assistant-wizard[data-screen="1"]').waitFor();
    assert.ok(await p.locator('#modal-backdrop').evaluate((el) => el.classList.contains('active')));
    await p.locator('#cart-container .cart-item.composite.configuring', { hasText: 'Vaso Grande' }).waitFor();
    assert.equal(await p.locator('#cart-container .cart-item').count(), 1, 'one line, the cup being made');
    assert.equal(await p.locator('#cart-container .cart-item:not(.composite)').count(), 0, 'no plain line');
    await p.locator('.aw-option', { hasText: 'Crema' }).click();
    await p.locator('.aw-option.selected', { hasText: 'Crema' }).waitFor();
    assert.equal(await p.locator('#cart-container .cart-item').count(), 1);

    await p.locator('.aw-next').click();
    await p.locator('#assistant-title', { hasText: 'Adicionales' }).waitFor();
    await p.locator('.aw-skip').click();
    await p.locator('#assistant-title', { hasText: 'Confirmar preparación' }).waitFor();
    await p.locator('.aw-confirm').click();
    await wizard.waitFor({ state: 'detached' });
    const line = await p.locator('#cart-container .cart-item', { hasText: 'Vaso Grande' }).innerText();
    assert.doesNotMatch(line, /configurando|incompleta/);
    assert.match(line, /Crema/);

    await openPayPanel(p);
    await p.locator('#cart-container .pay-btn[data-method="cash"]').click();
    await p.locator('#modal-content .pay-cash').waitFor();
    await p.locator('#modal-content button[type="submit"]').click();
    const box = p.locator('#cart-container .sale-complete.alert-success');
    await box.waitFor();
    const folio = Number(await box.locator('.sc-folio').innerText());
    const list = JSON.parse((await request(at, 'GET', '/api/sales')).body) || [];
    const sold = list.find((s) => s.folio_number === folio);
    assert.ok(sold, 'sale ' + folio + ' stored');
    const sale = JSON.parse((await request(at, 'GET', '/api/sales/' + encodeURIComponent(sold.id))).body);
    assert.equal(sale.items.length, 1);
    assert.equal(sale.items[0].product_name, 'Vaso Grande');
    assert.deepEqual((sale.items[0].addons || []).map((a) => a.name), ['Crema']);
    assert.deepEqual(cupTill.pageErrors, []);
  });
});

// A refusal in the cash form leaves as soon as the amount received changes, by whatever key.
// The till's folio range is used up, so every confirmation is refused; each change follows a
// fresh refusal.
describe('a refusal in the cash form', () => {
  let used;

  before(async () => {
    used = await openTill({
      shift: true,
      caf: { fecha_carga: '2026-01-01', folio_inicial: 1001, folio_final: 1001, folio_actual: 1001,
        alerta_folios_pct: 10 },
      finalScreenshot: 'selling_day_cash_refusal.png',
    });
  });

  after(async () => {
    if (used) await used.close();
  });

  it('leaves when the amount changes', async () => {
    const { base: at, page: p } = used;
    await openSellingScreen(p, at);
    await addToCart(p, 'Coca-Cola 350ml');
    await openPayPanel(p);
    await p.locator('#cart-container .pay-btn[data-method="cash"]').click();
    const form = p.locator('#modal-content .pay-cash');
    await form.waitFor();
    const refusal = form.locator('.pf-message .alert-error');
    const tap = (selector) => () => form.locator(selector).click();
    const changes = [
      // The keypad types at the caret (over a selection it replaces it): put at the amount's end,
      // a digit makes it larger, so the form can still be confirmed.
      ['a digit of the keypad', async () => {
        await p.locator('#pc-amount').evaluate((el) => el.setSelectionRange(el.value.length, el.value.length));
        await tap('[data-action="cash-digit"][data-digit="5"]')();
      }],
      ['"+ $1.000"', tap('[data-action="cash-add"][data-amount="1000"]')],
      ['"$20.000"', tap('[data-action="cash-set"][data-amount="20000"]')],
      ['an amount typed', () => p.locator('#pc-amount').fill('15000')],
      ['"Exacto"', tap('[data-action="cash-exact"]')],
      ['"⌫"', tap('[data-action="cash-back"]')],
    ];
    for (const [name, change] of changes) {
      await form.locator('button[type="submit"]').click();
      await refusal.waitFor();
      assert.match(await refusal.innerText(), /No quedan folios: cargue un nuevo rango \(caf\.json\)\./, name);
      await change();
      await refusal.waitFor({ state: 'detached' });
      assert.equal(await form.locator('.pf-message').innerHTML(), '', name + ': the message box emptied');
    }
    // Nothing was sold, and the form still reads the amount it holds.
    assert.equal(await p.locator('#cart-container .cart-item').count(), 1);
    assert.match(await p.locator('#pc-result').innerText(), /^Falta: \$/);
    assert.deepEqual(used.pageErrors, []);
  });
});

// A price typed with cents in the console is charged in whole pesos: the console says how much,
// and the card, the cart, "Exacto", the sale, its payment and the receipt carry that one figure.
describe('a price with cents', () => {
  const PASSWORD = 'clave-de-la-jefa-4';
  let cents;

  before(async () => {
    cents = await openTill({ env: { POS_ROOT_PASSWORD: PASSWORD }, shift: true,
      finalScreenshot: 'selling_day_cents.png' });
    cents.page.on('dialog', (d) => d.accept());
  });

  after(async () => {
    if (cents) await cents.close();
  });

  it('"Exacto" pays a price with cents', async () => {
    const { base, page, context } = cents;
    const [{ name: category }] = await cents.pos.sql('mt',
      "SELECT c.name FROM categories c JOIN products p ON p.category_id = c.id WHERE p.name = 'Coca-Cola 350ml'");
    await signIn(page, base, 'jefa', PASSWORD);
    // The demo promotions off, so the price alone is charged.
    const off = await request(base, 'POST', '/admin/promotions/deactivate-all', {
      body: '',
      headers: {
        'Content-Type': 'application/x-www-form-urlencoded', Origin: base,
        Cookie: (await context.cookies()).map((c) => c.name + '=' + c.value).join('; '),
      },
    });
    assert.equal(off.status, 303);
    const create = async (price, send = true) => {
      await page.goto(base + '/admin?section=products');
      const form = page.locator('form[action="/admin/products/create"]');
      await form.locator('input[name=name]').fill('Paleta Mango');
      await form.locator('input[name=sku]').fill('PAL-MG');
      await form.locator('select[name=category_id]').selectOption({ label: category });
      await form.locator('[data-tab=comercial]').click();
      await form.locator('input[name=price]').fill(price);
      await form.locator('input[name=stock]').fill('5');
      if (send) await submitForm(page, form);
      return form;
    };
    // The console takes whole pesos only: the page says why in the till's words before sending,
    // keeps what was typed, and nothing is stored.
    const form = await create('995.5', false);
    const price = form.locator('input[name=price]');
    assert.equal(await price.evaluate((el) => el.validationMessage), 'Precio inválido: "995.5"');
    const sent = cents.requests.filter((u) => new URL(u).pathname === '/admin/products/create').length;
    await form.locator('[type=submit]').first().click();
    assert.equal(cents.requests.filter((u) => new URL(u).pathname === '/admin/products/create').length, sent);
    assert.equal(await price.inputValue(), '995.5');
    assert.deepEqual(await cents.pos.sql('mt', "SELECT price FROM products WHERE sku = 'PAL-MG'"), []);
    await create('995');
    // Cents come from elsewhere (an import, an earlier version): here by hand.
    await cents.pos.sql('mt', "UPDATE products SET price = 99550 WHERE sku = 'PAL-MG'");
    await page.goto(base + '/admin?section=products');
    const stored = await cents.pos.sql('mt', "SELECT price FROM products WHERE sku = 'PAL-MG'");
    assert.equal(stored[0] && stored[0].price, 99550);
    const row = page.locator('#products-table tbody tr', { hasText: 'PAL-MG' });
    assert.match(await row.innerText(), /la caja lo cobra en pesos enteros, \$996/);
    await screenshot(page, 'selling_day_cents_console.png', { fullPage: true });

    // The cashier sells it, signed in on her own.
    await context.clearCookies();
    await signIn(page, base, CASHIER.name, CASHIER.pin);
    await openSellingScreen(page, base);
    await page.locator('.cat-btn', { hasText: category }).click();
    const card = page.locator('.product-card', { hasText: 'Paleta Mango' });
    await card.waitFor();
    assert.equal(pesos(await card.locator('.pc-price').innerText()), 996);
    await addToCart(page, 'Paleta Mango');
    assert.equal(pesos(await page.locator('#cart-container .cart-total').textContent()), 996);

    await openPayPanel(page);
    await page.locator('#cart-container .pay-btn[data-method="cash"]').click();
    const modal = page.locator('#modal-content');
    await modal.locator('.pay-cash').waitFor();
    await page.locator('#pc-amount').fill('0');
    await modal.locator('button', { hasText: 'Exacto' }).click();
    assert.equal(await page.locator('#pc-amount').inputValue(), '996');
    assert.equal(await page.locator('#pc-result').innerText(), 'Vuelto: $0');
    await modal.locator('button[type="submit"]').click();
    const box = page.locator('#cart-container .sale-complete.alert-success');
    const refused = page.locator('#cart-message .alert-error');
    await box.or(refused).first().waitFor();
    assert.equal(await refused.count(), 0, 'refused: ' + (await refused.allInnerTexts()).join(' '));
    assert.equal(pesos(await box.locator('.sc-total').innerText()), 996);
    assert.equal(await box.locator('.sc-change').count(), 0);

    const folio = Number(await box.locator('.sc-folio').innerText());
    const list = JSON.parse((await request(base, 'GET', '/api/sales')).body) || [];
    const { id } = list.find((s) => s.folio_number === folio) || {};
    assert.ok(id, 'sale ' + folio + ' stored');
    const sale = JSON.parse((await request(base, 'GET', '/api/sales/' + encodeURIComponent(id))).body);
    assert.deepEqual([sale.subtotal, sale.total, sale.items.map((i) => i.unit_price)], [99600, 99600, [99600]]);
    assert.deepEqual(sale.payments.map((p) => [p.method, p.amount, p.change_given || 0]), [['cash', 99600, 0]]);

    const [receipt] = await Promise.all([
      context.waitForEvent('page'),
      box.locator('a', { hasText: 'Ver Boleta' }).click(),
    ]);
    await receipt.waitForLoadState('load');
    assert.equal(pesos(await receipt.locator('.total').innerText()), 996);
    assert.equal(pesos(await receipt.locator('.pay-amount').innerText()), 996);
    assert.equal(await receipt.locator('.pay-change').count(), 0);
    await receipt.close();
    assert.deepEqual(cents.pageErrors, []);
  });
});
