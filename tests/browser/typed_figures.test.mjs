// Every figure a person types reads on the page as at the till, in Debian's Chromium against the
// real executable: the factor prompt's "Cantidad" takes "0,5" and "1,15" as its shortcut buttons
// write them; the shift's opening and closing forms take pesos with the thousands point; the
// console's price, stock, IVA and promotion fields store what was typed or say, in the till's
// words and before anything is sent, what the till would refuse, keeping what was typed. Run by
// ctest (browser_typed_figures).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { CASHIER, openSellingScreen, openTill, screenshot, signIn, submitForm } from './harness.mjs';

const ROOT = { user: 'jefa', password: 'clave-jefa-95' };

let till;
let page;
const modal = () => page.locator('#modal-content');
const sent = (route) => till.requests.filter((u) => new URL(u).pathname === route).length;
const refusal = (field) => field.evaluate((el) => el.validationMessage);
const banner = () => page.locator('.admin-banner').innerText();

// Sends a console form and expects the browser to keep it: the field is marked in the till's
// words, the page stays and what was typed stays.
async function keptBack(form, field, typed, route) {
  await field.fill(typed);
  const said = await refusal(field);
  assert.notEqual(said, '', typed + ' is refused before sending');
  assert.ok(said.includes(typed.trim()), said + ' names what was typed');
  assert.doesNotMatch(said, /Please|valid value|nearest/);
  const before = sent(route);
  await form.locator('[type=submit]').first().click();
  assert.equal(sent(route), before, typed + ' was sent');
  assert.equal(await field.inputValue(), typed);
  return said;
}

describe('typed figures at the till and the console', () => {
  before(async () => {
    till = await openTill({
      setup: { auth: { root_user: ROOT.user, root_password_hash: ROOT.password } },
      finalScreenshot: 'typed_figures.png',
    });
    ({ page } = till);
    page.on('dialog', (d) => d.accept());
    // Jugo Natural sold by a factor of $1.800.
    await till.pos.sql('mt',
      "INSERT INTO icecream_surcharges (sku, size, price_cents) VALUES ('BEB-003', 'factor', 180000)");
  });

  after(async () => {
    if (till) await till.close();
  });

  it('opens the shift with "15.500" as fifteen thousand five hundred pesos', async () => {
    await openSellingScreen(page, till.base);
    await page.locator('#dd-jornada .dd-btn').click();
    await page.locator('#dd-jornada .dd-item', { hasText: 'Abrir Jornada' }).click();
    const cash = modal().locator('input[name="opening_cash"]');
    await cash.waitFor();
    assert.equal(await cash.getAttribute('type'), 'text');
    assert.equal(await cash.getAttribute('inputmode'), 'numeric');
    await modal().locator('select[name="cashier_id"]').selectOption({ label: CASHIER.name });
    // What the till cannot read is kept back, in its words.
    await cash.fill('15,5');
    assert.notEqual(await refusal(cash), '');
    const before = sent('/shift/open');
    await modal().locator('button[type="submit"]', { hasText: 'Abrir Jornada' }).click();
    assert.equal(sent('/shift/open'), before);
    assert.equal(await cash.inputValue(), '15,5');
    await cash.fill('15.500');
    assert.equal(await refusal(cash), '');
    await modal().locator('button[type="submit"]', { hasText: 'Abrir Jornada' }).click();
    await modal().locator('.alert-success', { hasText: 'Jornada Abierta' }).waitFor();
    const [shift] = await till.pos.sql('tx', "SELECT opening_cash FROM shifts WHERE status = 'open'");
    assert.equal(shift.opening_cash, 1550000);
  });

  it('the factor prompt reads "0,5" as a half and "1,15" as its shortcut writes it', async () => {
    for (const [typed, subtotal] of [['0,5', '$900'], ['1,15', '$2.070'], ['0.5', '$900']]) {
      await openSellingScreen(page, till.base);
      await page.evaluate(() => fetch('/pos/cart/clear', { method: 'POST', headers: { 'HX-Request': 'true' } }));
      await openSellingScreen(page, till.base);
      await page.locator('.cat-btn', { hasText: 'Bebidas' }).click();
      await page.locator('.product-card', { hasText: 'Jugo Natural' }).click();
      const factor = modal().locator('#factor-input');
      await factor.waitFor();
      assert.equal(await factor.getAttribute('type'), 'text');
      assert.equal(await factor.getAttribute('inputmode'), 'decimal');
      await factor.fill(typed);
      assert.equal(await factor.inputValue(), typed);
      assert.equal(await refusal(factor), '', typed);
      await modal().locator('button', { hasText: 'Agregar al carrito' }).click();
      await page.locator('#cart-container .cart-item', { hasText: 'Jugo Natural' }).waitFor();
      assert.match(await page.locator('#cart-container .tot-subtotal').innerText(),
        new RegExp('\\' + subtotal.replace('.', '\\.') + '$'), typed);
    }
    // The shortcut writes what its button says; what the till cannot read is kept back.
    await page.locator('.product-card', { hasText: 'Jugo Natural' }).click();
    const factor = modal().locator('#factor-input');
    await factor.waitFor();
    await modal().locator('.factor-shortcuts button', { hasText: '1,15' }).click();
    assert.equal(await factor.inputValue(), '1,15');
    await factor.fill('1,5,9');
    assert.notEqual(await refusal(factor), '');
    const before = sent('/pos/cart/factor/add');
    await modal().locator('button', { hasText: 'Agregar al carrito' }).click();
    assert.equal(sent('/pos/cart/factor/add'), before);
    await screenshot(page, 'typed_figures_factor.png');
    await modal().locator('button', { hasText: 'Cancelar' }).click();
  });

  it('closes the shift with "68.615" counted and a declared Débito of "6.700"', async () => {
    await openSellingScreen(page, till.base);
    await page.locator('#dd-jornada .dd-btn').click();
    await page.locator('#dd-jornada .dd-item', { hasText: 'Cerrar Jornada' }).click();
    const counted = modal().locator('input[name="closing_cash"]');
    await counted.waitFor();
    const debit = modal().locator('input[name="payment_declared_debit"]');
    assert.equal(await counted.getAttribute('type'), 'text');
    assert.equal(await debit.getAttribute('type'), 'text');
    await counted.fill('68.615');
    await debit.fill('6.700');
    assert.equal(await refusal(counted), '');
    assert.equal(await refusal(debit), '');
    // One field the till cannot read keeps the whole form back.
    await debit.fill('6.7');
    assert.notEqual(await refusal(debit), '');
    const before = sent('/shift/close');
    await modal().locator('button[type="submit"]', { hasText: 'Cerrar Jornada' }).click();
    assert.equal(sent('/shift/close'), before);
    await debit.fill('6.700');
    await modal().locator('button[type="submit"]', { hasText: 'Cerrar Jornada' }).click();
    await modal().locator('.alert-success', { hasText: 'Jornada Cerrada' }).waitFor();
    const [shift] = await till.pos.sql('tx', "SELECT id, closing_cash FROM shifts WHERE status = 'closed'");
    assert.equal(shift.closing_cash, 6861500);
    const [declared] = await till.pos.sql('tx',
      `SELECT declared_amount FROM shift_payment_declarations WHERE shift_id = '${shift.id}' AND method = 'debit'`);
    assert.equal(declared.declared_amount, 670000);
  });

  it('the console stores a price of "1.255" and "1.250.000", a stock of "1.000" and IVA "19%"', async () => {
    await signIn(page, till.base, ROOT.user, ROOT.password);
    const create = async (sku, fill) => {
      await page.goto(till.base + '/admin?section=products');
      const form = page.locator('form[action="/admin/products/create"]');
      await form.locator('input[name=name]').fill('Figura ' + sku);
      await form.locator('input[name=sku]').fill(sku);
      await form.locator('select[name=category_id]').selectOption({ index: 1 });
      await form.locator('[data-tab=comercial]').click();
      for (const [name, typed] of Object.entries(fill)) await form.locator(`input[name=${name}]`).fill(typed);
      return form;
    };
    let form = await create('FIG-1', { price: '1.255', stock: '1.000', tax_rate: '19%' });
    await submitForm(page, form);
    assert.match(await banner(), /Producto creado/);
    form = await create('FIG-2', { price: '1.250.000', tax_rate: '19' });
    await submitForm(page, form);
    assert.match(await banner(), /Producto creado/);
    const rows = await till.pos.sql('mt', `SELECT p.sku, p.price, p.tax_rate, s.stock_fisico AS stock
      FROM products p LEFT JOIN stock s ON s.product_id = p.id WHERE p.sku LIKE 'FIG-%' ORDER BY p.sku`);
    assert.deepEqual(rows, [
      { sku: 'FIG-1', price: 125500, tax_rate: 1900, stock: 1000 },
      { sku: 'FIG-2', price: 125000000, tax_rate: 1900, stock: rows[1].stock },
    ]);

    // What the till cannot read never reaches it.
    form = await create('FIG-3', {});
    for (const [name, typed] of [['tax_rate', 'abc'], ['tax_rate', '1.900'], ['price', '1.25'], ['stock', '1,5']]) {
      const field = form.locator(`input[name=${name}]`);
      await keptBack(form, field, typed, '/admin/products/create');
      await field.fill('');
    }
    await screenshot(page, 'typed_figures_product.png');
    assert.deepEqual(await till.pos.sql('mt', "SELECT sku FROM products WHERE sku = 'FIG-3'"), []);

    // Ajuste de Stock: "1.000" is a thousand units.
    await page.goto(till.base + '/admin?section=stock');
    const adjust = page.locator('form[action="/admin/stock/adjust"]');
    await adjust.locator('select[name=product_id]').selectOption({ label: 'Figura FIG-1 (F:1000 / L:1000)' });
    await keptBack(adjust, adjust.locator('input[name=quantity]'), '1.0', '/admin/stock/adjust');
    await adjust.locator('input[name=quantity]').fill('1.000');
    await submitForm(page, adjust);
    assert.match(await banner(), /Stock ajustado/);
    const [stock] = await till.pos.sql('mt',
      "SELECT s.stock_fisico AS stock FROM stock s JOIN products p ON p.id = s.product_id WHERE p.sku = 'FIG-1'");
    assert.equal(stock.stock, 2000);
  });

  it('a promotion takes "10%" and " 15 " and refuses "12,5" in the till\'s words', async () => {
    const made = [];
    for (const [typed, value] of [['10%', 10], [' 15 ', 15]]) {
      await page.goto(till.base + '/admin?section=promotions');
      const form = page.locator('#express-form');
      await page.locator('.preset-card', { hasText: 'Descuento %' }).click();
      const name = 'Figura ' + value;
      await page.locator('#express-name').fill(name);
      const pct = form.locator('[data-field="pct"]');
      assert.equal(await pct.getAttribute('type'), 'text');
      await pct.fill(typed);
      assert.equal(await refusal(pct), '', typed);
      await submitForm(page, form);
      const [row] = await till.pos.sql('mt', `SELECT value FROM promotions WHERE name = '${name}'`);
      made.push([typed, row && row.value]);
      assert.deepEqual(made.at(-1), [typed, value]);
    }
    await page.goto(till.base + '/admin?section=promotions');
    const form = page.locator('#express-form');
    await page.locator('.preset-card', { hasText: 'Descuento %' }).click();
    await page.locator('#express-name').fill('Figura 12,5');
    await keptBack(form, form.locator('[data-field="pct"]'), '12,5', '/admin/promotions/create');
    assert.deepEqual(await till.pos.sql('mt', "SELECT value FROM promotions WHERE name = 'Figura 12,5'"), []);
    assert.deepEqual(till.pageErrors, []);
  });
});
