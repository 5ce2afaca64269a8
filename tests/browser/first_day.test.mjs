// A shop's first day, in Debian's Chromium against the real executable: the owner sets the
// console up (a cashier, a category, two products, a promotion, a payment method), the new
// cashier's shift sells with every payment form (cash with change, a typed reference, a method
// charged at once, "Pago mixto"), a mistaken wipe is undone by restoring its safety copy from
// the console, and the stock is counted on a tablet. Every sale names one total from the cart
// to the stored sale; the browser shows no script or console error on the way. Run by ctest
// (browser_first_day) through the harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import {
  addToCart, openPayPanel, openSellingScreen, openShiftFromPage, openTill, pesos, request,
  screenshot, signIn, submitForm,
} from './harness.mjs';

const ROOT = { user: 'jefa', password: 'Clave-Jefa-77' };
const CASHIER = { name: 'Rosa Caja', pin: '7531' };
const CATEGORY = 'Paletas Norte';
const PRODUCTS = [
  { name: 'Paleta Maracuyá', sku: 'PAL-MAR', price: 1790 },
  { name: 'Paleta Frambuesa', sku: 'PAL-FRA', price: 1590 },
];
const METHOD = { code: 'transferencia', label: 'Transferencia' };
const TABLET = { width: 800, height: 1280 };

let till;
let base;
let page;
const modal = () => page.locator('#modal-content');
const banner = () => page.locator('.admin-banner').innerText();

async function goToSection(section) {
  await page.goto(base + '/admin?section=' + section);
}

async function sales() {
  return (await till.pos.sql('tx', 'SELECT COUNT(*) AS n FROM sales'))[0].n;
}

async function cartTotal() {
  return pesos(await page.locator('#cart-container .cart-total').textContent());
}

// The two new products in the cart, from their category.
async function fillCart() {
  await page.locator('.cat-btn', { hasText: CATEGORY }).click();
  await page.locator('.product-card', { hasText: PRODUCTS[0].name }).waitFor();
  for (const p of PRODUCTS) await addToCart(page, p.name);
  return cartTotal();
}

// The sale-complete box and the stored sale against the total the cart showed; then a new sale.
async function saleDone(total, methods) {
  const box = page.locator('#cart-container .sale-complete.alert-success');
  const refused = page.locator('#cart-message .alert-error, #modal-content .alert-error');
  await box.or(refused).first().waitFor();
  assert.equal(await refused.count(), 0, 'refused: ' + (await refused.allInnerTexts()).join(' '));
  assert.equal(pesos(await box.locator('.sc-total').innerText()), total);
  const folio = Number(await box.locator('.sc-folio').innerText());
  const list = JSON.parse((await request(base, 'GET', '/api/sales')).body) || [];
  const sale = list.find((s) => s.folio_number === folio);
  assert.ok(sale, 'sale ' + folio + ' stored');
  const stored = JSON.parse((await request(base, 'GET', '/api/sales/' + encodeURIComponent(sale.id))).body);
  assert.equal(stored.total / 100, total);
  assert.deepEqual((stored.payments || []).map((p) => p.method).sort(), [...methods].sort());
  await Promise.all([
    page.waitForEvent('load'),
    box.locator('button', { hasText: 'Nueva Venta' }).click(),
  ]);
  await page.waitForFunction(() => typeof window.htmx === 'object');
}

describe("a shop's first day", () => {
  before(async () => {
    till = await openTill({
      setup: { auth: { root_user: ROOT.user, root_password_hash: ROOT.password } },
      viewport: { width: 1366, height: 768 },
      finalScreenshot: 'first_day.png',
    });
    ({ base, page } = till);
    page.on('dialog', (d) => d.accept());
    await signIn(page, base, ROOT.user, ROOT.password);
  });

  after(async () => {
    if (till) await till.close();
  });

  it('sets the shop up in the console', async () => {
    await goToSection('cashiers');
    const cashier = page.locator('form[action="/admin/cashiers/create"]');
    await cashier.locator('input[name=name]').fill(CASHIER.name);
    await cashier.locator('input[name=pin]').fill(CASHIER.pin);
    await submitForm(page, cashier);
    assert.match(await banner(), /Usuario creado/);

    await goToSection('categories');
    const category = page.locator('form[action="/admin/categories/create"]');
    await category.locator('input[name=name]').fill(CATEGORY);
    await submitForm(page, category);
    assert.match(await banner(), /Categoría creada/);

    for (const p of PRODUCTS) {
      await goToSection('products');
      const product = page.locator('form[action="/admin/products/create"]');
      await product.locator('input[name=name]').fill(p.name);
      await product.locator('input[name=sku]').fill(p.sku);
      await product.locator('select[name=category_id]').selectOption({ label: CATEGORY });
      await product.locator('[data-tab=comercial]').click();
      await product.locator('input[name=price]').fill(String(p.price));
      await product.locator('input[name=stock]').fill('40');
      await submitForm(page, product);
      assert.match(await banner(), /Producto creado/);
    }

    await goToSection('promotions');
    const express = page.locator('#express-form');
    await page.locator('.preset-card', { hasText: 'Descuento %' }).click();
    await page.locator('#express-name').fill('Apertura 5%');
    await express.locator('[data-field="pct"]').fill('5');
    await express.locator('[data-field="activate"]').check();
    await express.locator('[data-field="then_edit"]').uncheck();
    await submitForm(page, express);
    assert.match(await banner(), /Promoción creada/);

    await goToSection('payment_methods');
    const method = page.locator('form[action="/admin/payment-methods/create"]');
    await method.locator('input[name=code]').fill(METHOD.code);
    await method.locator('input[name=label]').fill(METHOD.label);
    await method.locator('input[name=requires_reference]').check();
    await submitForm(page, method);
    assert.match(await banner(), new RegExp(METHOD.label + '|creado'));

    // The sync section names this till's branch and terminal.
    await goToSection('sync');
    assert.match(await page.locator('.admin-sync').innerText(), /Sucursal: Casa Matriz · Terminal: Caja 1/);
  });

  it('opens the new cashier\'s shift and sells with every payment form', async () => {
    await openSellingScreen(page, base);
    const opened = await openShiftFromPage(page, CASHIER.name, 20000);
    assert.match(opened, new RegExp('Cajero: ' + CASHIER.name));

    // Cash, with change.
    let total = await fillCart();
    await openPayPanel(page);
    await page.locator('#cart-container .pay-btn[data-method="cash"]').click();
    await page.locator('#pc-amount').fill('10000');
    await page.locator('#pc-amount').dispatchEvent('input');
    assert.equal(pesos(await page.locator('#pc-result').innerText()), 10000 - total);
    await modal().locator('button[type="submit"]').click();
    await saleDone(total, ['cash']);

    // The new method, from the pay panel, with its reference.
    total = await fillCart();
    await openPayPanel(page);
    await page.locator(`#cart-container .pay-btn[data-method="${METHOD.code}"]`).click();
    await modal().locator('.pr-reference').fill('TRF-0001');
    await modal().locator('button[type="submit"]').click();
    await saleDone(total, [METHOD.code]);

    // A method charged at once, from the other payments.
    total = await fillCart();
    await page.locator('#sb-otros-pagos .dd-btn').click();
    await page.locator('#sb-otros-pagos .dd-item[data-method="other"]').click();
    await saleDone(total, ['other']);

    // "Pago mixto": part in cash, the rest by transfer.
    total = await fillCart();
    await openPayPanel(page);
    await page.locator('#cart-container .pay-mixed').click();
    const form = modal().locator('.pay-multi');
    await form.waitFor();
    const first = form.locator('.pm-row').first();
    await first.locator('.pm-method').selectOption('cash');
    await first.locator('.pm-amount').fill('1000');
    await form.locator('.pm-add').click();
    const second = form.locator('.pm-row').nth(1);
    await second.locator('.pm-method').selectOption(METHOD.code);
    await second.locator('.pm-amount').fill(String(total - 1000));
    await second.locator('.pm-reference').fill('TRF-0002');
    await form.locator('button[type="submit"]').click();
    await saleDone(total, ['cash', METHOD.code]);
    assert.equal(await sales(), 4);
  });

  it('undoes a wipe with its safety copy, restored from the console', async () => {
    await goToSection('tools');
    const wipe = page.locator('form[action="/admin/tools/db-wipe"]');
    await wipe.locator('input[name=confirm_open_shift]').check();
    await wipe.locator('input[name=confirm]').fill('BORRAR');
    await submitForm(page, wipe);
    assert.match(await banner(), /^Base de datos limpiada\. Respaldos previos:/);
    assert.equal(await sales(), 0);

    const restore = page.locator('form[action="/admin/tools/db-import/copy"]');
    const copies = await restore.locator('select[name=copy] option').evaluateAll(
      (os) => os.map((o) => o.value).filter((v) => v.startsWith('pre-wipe-')));
    assert.equal(copies.length, 1, 'copies: ' + copies.join(', '));
    await restore.locator('select[name=copy]').selectOption(copies[0]);
    await restore.locator('input[name=confirm]').fill('RESTAURAR');
    await submitForm(page, restore);
    assert.doesNotMatch(await banner(), /^Error/);
    assert.equal(await sales(), 4);

    // The till sells the restored catalogue in the restored shift.
    await openSellingScreen(page, base);
    assert.match(await page.locator('#dd-jornada .dd-btn').innerText(), /🟢/);
    await page.locator('.cat-btn', { hasText: CATEGORY }).click();
    await page.locator('.product-card', { hasText: PRODUCTS[1].name }).waitFor();
  });

  it('counts the stock on a tablet', async () => {
    await goToSection('conteo_plantillas');
    const template = page.locator('form[action="/admin/conteo/templates/create"]');
    await template.locator('input[name=name]').fill('Congeladora');
    await submitForm(page, template);
    for (const p of PRODUCTS) {
      const add = page.locator('form[action$="/items/add"]');
      const option = await add.locator('select[name=product_id] option', { hasText: p.name }).getAttribute('value');
      await add.locator('select[name=product_id]').selectOption(option);
      await submitForm(page, add);
      assert.match(await banner(), /Producto agregado/);
    }

    await page.setViewportSize(TABLET);
    await page.goto(base + '/conteo');
    await Promise.all([
      page.waitForNavigation(),
      page.locator('#template-picker').selectOption({ label: 'Congeladora' }),
    ]);
    const quantities = page.locator('#count-form input.qty');
    assert.equal(await quantities.count(), 2);
    await quantities.nth(0).fill('12');
    await quantities.nth(1).fill('7');
    await screenshot(page, 'first_day_count_tablet.png', { fullPage: true });
    await submitForm(page, page.locator('#count-form'));
    assert.match(await page.locator('.alert-ok').innerText(), /Conteo guardado correctamente/);
  });

  it('showed no script or console error and reached no other host', () => {
    assert.deepEqual(till.pageErrors, []);
    assert.deepEqual(till.consoleErrors, []);
    assert.deepEqual(till.foreign, []);
  });
});
