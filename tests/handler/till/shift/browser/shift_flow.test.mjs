// A whole shift in Debian's Chromium against the real executable on the demo data: open it,
// sell, look at its live figures, close it with declarations, see the confirmation and open
// both report pages; a second shift closed with the figures its form filled in; then the login
// page and logout. Run by ctest (handler_shift_browser) through the browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { CASHIER, openShiftFromPage, openTill } from '../../../../browser/harness.mjs';

const ROOT_PASSWORD = 'clave-de-prueba-9';

let till;
let base;
let context;
let page;

const modal = () => page.locator('#modal-content');

// "$1.080" <-> 1080: the sale's total depends on the demo catalogue's promotions of the day.
const parsePesos = (text) => Number(text.replace(/[^0-9-]/g, ''));
const pesos = (n) => (n < 0 ? '-' : '') + '$' + Math.abs(n).toString().replace(/\B(?=(\d{3})+(?!\d))/g, '.');
const esc = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const re = (text) => new RegExp(esc(text));
// A label followed by its value, whatever white space the layout puts between them.
const labelled = (label, value) => new RegExp(esc(label) + '\\s+' + esc(value));
let saleTotal = 0;

// Opens the shift drop-down of the header and picks the entry labelled exactly so (letter case
// included).
async function shiftMenu(entry) {
  await page.locator('#dd-jornada .dd-btn').click();
  await page.locator('#dd-jornada .dd-item', { hasText: new RegExp('^' + esc(entry) + '$') }).click();
}

// A report page opened from the closing confirmation, in its own tab.
async function openReport(linkText) {
  const [tab] = await Promise.all([
    context.waitForEvent('page'),
    modal().locator('a', { hasText: linkText }).click(),
  ]);
  await tab.waitForLoadState('domcontentloaded');
  return tab;
}

describe('a whole shift', () => {
  before(async () => {
    till = await openTill({
      env: { POS_ROOT_PASSWORD: ROOT_PASSWORD },
      finalScreenshot: 'shift_flow.png',
    });
    ({ base, context, page } = till);
  });

  after(async () => {
    if (till) await till.close();
  });

  it('opens a shift from the selling page', async () => {
    await page.goto(base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');
    assert.match(await page.locator('#dd-jornada .dd-btn').innerText(), /🔴/);
    await shiftMenu('Abrir Jornada');
    await modal().locator('h2', { hasText: 'Abrir Jornada' }).waitFor();
    assert.equal(await page.locator('#modal-backdrop').getAttribute('class'), 'modal-backdrop active');
    await modal().locator('select[name="cashier_id"]').selectOption({ label: CASHIER.name });
    await modal().locator('input[name="opening_cash"]').fill('10000');
    await modal().locator('button[type="submit"]', { hasText: 'Abrir Jornada' }).click();
    await modal().locator('.alert-success', { hasText: 'Jornada Abierta' }).waitFor();
    assert.match(await modal().innerText(), /Efectivo inicial: \$10\.000/);
    await Promise.all([page.waitForEvent('load'), modal().locator('button', { hasText: 'Continuar' }).click()]);
    await page.waitForFunction(() => typeof window.htmx === 'object');
    assert.match(await page.locator('#dd-jornada .dd-btn').innerText(), /🟢/);
  });

  it('sells in cash and sees the sale in the live shift information', async () => {
    await page.locator('.product-card', { hasText: 'Coca-Cola 350ml' }).click();
    await page.locator('#cart-container .cart-item', { hasText: 'Coca-Cola 350ml' }).waitFor();
    // The cash form, as the cart's cash button asks for it.
    await page.evaluate(() =>
      window.htmx.ajax('POST', '/pos/quickpay?method=cash', { target: '#modal-content' }));
    await modal().locator('#pc-amount').waitFor();
    await modal().locator('#pc-amount').fill('2000');
    await modal().locator('button.pf-confirm').click();
    await page.locator('.sale-complete').waitFor();
    saleTotal = parsePesos(await page.locator('.sale-complete .sc-total').innerText());
    assert.ok(saleTotal > 0 && saleTotal <= 1200, 'sale total ' + saleTotal);

    await page.goto(base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');
    await shiftMenu('Info Jornada');
    await modal().locator('h2', { hasText: 'Información de Jornada' }).waitFor();
    const info = await modal().innerText();
    assert.match(info, new RegExp('Cajero\\s+' + CASHIER.name));
    assert.match(info, /Terminal\s+Caja 1/);
    // Counted from the shift's sales, not from the counters written at closing.
    assert.match(info, re('Ventas\t1 (' + pesos(saleTotal) + ')'));
    assert.match(info, /Tiempo transcurrido\s+0m/);
    await modal().locator('button', { hasText: 'Cerrar' }).click();
    await page.waitForFunction(() => !document.getElementById('modal-backdrop').classList.contains('active'));
  });

  it('closes the shift with declarations and shows the confirmation', async () => {
    await shiftMenu('Cerrar Jornada');
    await modal().locator('h2', { hasText: 'Cerrar Jornada' }).waitFor();
    const summary = await modal().locator('.shift-summary').innerText();
    assert.match(summary, /Boletas\s+1/);
    assert.match(summary, labelled('Total ventas', pesos(saleTotal)));
    assert.match(summary, labelled('Efectivo esperado', pesos(10000 + saleTotal)));
    // Prefilled with what the system took, in whole pesos.
    assert.equal(
      await modal().locator('input[name="payment_declared_cash"]').inputValue(),
      String(saleTotal));
    assert.equal(await modal().locator('input[name="payment_declared_debit"]').inputValue(), '0');
    await modal().locator('input[name="payment_declared_cash"]').fill('1000');
    await modal().locator('input[name="payment_declared_debit"]').fill('');
    await modal().locator('input[name="closing_cash"]').fill('11000');
    await modal().locator('textarea[name="notes"]').fill('Cuadratura con faltante');
    await modal().locator('button[type="submit"]', { hasText: 'Cerrar Jornada' }).click();
    await modal().locator('.alert-success', { hasText: 'Jornada Cerrada' }).waitFor();
    const closed = await modal().innerText();
    assert.match(closed, re('Total ventas: ' + pesos(saleTotal)));
    assert.match(closed, /Transacciones: 1/);
    assert.match(closed, /Efectivo cierre: \$11\.000/);
  });

  it('opens the shift report and the daily Z close from the confirmation', async () => {
    const report = await openReport('Imprimir cierre');
    assert.match(await report.title(), /^Cierre de Jornada - Comercial Ejemplo SpA$/);
    const text = await report.locator('.ticket').innerText();
    assert.match(text, re('Efectivo esperado\t' + pesos(10000 + saleTotal)));
    assert.match(text, /Efectivo declarado\t\$11\.000/);
    assert.match(text, re('Diferencia\t' + pesos(1000 - saleTotal)));
    // The declared cash was stored; the blank debit field declared nothing.
    assert.match(text, re('Efectivo\t$1.000\t' + pesos(saleTotal)));
    assert.match(text, /Débito\t\$0\t\$0/);
    assert.match(text, /100\.0% del total/);
    assert.match(text, /1\tCoca-Cola 350ml\t1\t\$1\.200/);  // the line before discounts
    // Copied as text, the position and the name stay apart.
    assert.match(await report.locator('.report-products').textContent(), /1\s+Coca-Cola 350ml/);
    assert.match(text, /Cuadratura con faltante/);
    assert.equal(await report.locator('button', { hasText: 'Imprimir' }).isVisible(), true);
    await report.close();

    const z = await openReport('Imprimir Z');
    assert.match(await z.locator('h1').innerText(), /^Cierre Diario Z$/);
    await z.close();

    await Promise.all([page.waitForEvent('load'), modal().locator('button', { hasText: 'OK' }).click()]);
    await page.waitForFunction(() => typeof window.htmx === 'object');
    assert.match(await page.locator('#dd-jornada .dd-btn').innerText(), /🔴/);
  });

  it('closes a shift with the figures its own form filled in, even a cash figure below 0', async () => {
    await openShiftFromPage(page, CASHIER.name, 0);
    await page.locator('.product-card', { hasText: 'Coca-Cola 350ml' }).click();
    await page.locator('#cart-container .cart-item', { hasText: 'Coca-Cola 350ml' }).waitFor();
    await page.evaluate(() =>
      window.htmx.ajax('POST', '/pos/quickpay?method=cash', { target: '#modal-content' }));
    await modal().locator('#pc-amount').waitFor();
    await modal().locator('button.pf-confirm').click();
    await page.locator('.sale-complete').waitFor();
    // A sale stored before change came from cash only: $2.800,50 more change than cash.
    await till.pos.sql('tx', 'UPDATE payments SET change_given = amount + 280050 WHERE sale_id = ' +
      '(SELECT id FROM sales ORDER BY folio_number DESC LIMIT 1)');

    await page.goto(base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');
    await shiftMenu('Cerrar Jornada');
    await modal().locator('h2', { hasText: 'Cerrar Jornada' }).waitFor();
    const form = modal().locator('form');
    const cash = modal().locator('input[name="payment_declared_cash"]');
    const debit = modal().locator('input[name="payment_declared_debit"]');
    assert.equal(await cash.inputValue(), '-2800');
    // Every field takes what the till filled in.
    assert.deepEqual(await form.evaluate((f) =>
      [...f.elements].filter((el) => !el.checkValidity()).map((el) => el.name + ': ' + el.validationMessage)), []);
    // What the cashier types is still checked, in the till's words.
    const message = (field) => field.evaluate((el) => el.validationMessage);
    await debit.fill('12.5');
    assert.equal(await message(debit), 'Monto inválido: "12.5" en «Declarado Débito»');
    // A declared figure may be below 0 (old or restored sales); how far below is the till's to say.
    await cash.fill('-2.800');
    assert.equal(await message(cash), '');
    await cash.fill('-2800');
    await debit.fill('0');
    assert.equal(await form.evaluate((f) => f.checkValidity()), true);

    await modal().locator('button[type="submit"]', { hasText: 'Cerrar Jornada' }).click();
    await modal().locator('.alert-success', { hasText: 'Jornada Cerrada' }).waitFor();
    const declared = await till.pos.sql('tx', "SELECT d.declared_amount FROM shift_payment_declarations d " +
      "JOIN shifts s ON s.id = d.shift_id WHERE d.method = 'cash' ORDER BY s.opened_at DESC LIMIT 1");
    assert.deepEqual(declared, [{ declared_amount: -280000 }]);
    await Promise.all([page.waitForEvent('load'), modal().locator('button', { hasText: 'OK' }).click()]);
  });

  it('signs in without echoing the password, and signs out', async () => {
    await page.goto(base + '/login');
    assert.equal(await page.title(), 'Ingreso - Comercial Ejemplo SpA');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'username');
    await page.locator('#username').fill('jefa');
    await page.locator('#password').fill('no-es-la-clave');
    const [refused] = await Promise.all([
      page.waitForResponse((r) => r.url() === base + '/login' && r.request().method() === 'POST'),
      page.locator('button', { hasText: 'Ingresar' }).click(),
    ]);
    assert.equal(refused.status(), 401);
    await page.locator('.alert-error', { hasText: 'Usuario o clave incorrectos' }).waitFor();
    assert.equal(await page.locator('#password').inputValue(), '');
    assert.equal((await page.content()).includes('no-es-la-clave'), false);

    await page.locator('#username').fill('JEFA');
    await page.locator('#password').fill(ROOT_PASSWORD);
    await Promise.all([
      page.waitForURL(base + '/pos'),
      page.locator('button', { hasText: 'Ingresar' }).click(),
    ]);
    const cookie = (await context.cookies(base)).find((c) => c.name === 'pos-session');
    assert.ok(cookie, 'session cookie set');
    assert.equal(cookie.httpOnly, true);
    assert.equal(cookie.sameSite, 'Lax');
    assert.equal(cookie.path, '/');
    // Scripts of the page cannot read it.
    assert.equal(await page.evaluate(() => document.cookie.includes('pos-session')), false);

    // Signed in, the login page sends the browser back to selling.
    await page.goto(base + '/login');
    assert.equal(page.url(), base + '/pos');

    // Signing out is a form sent by POST from the settings menu.
    await page.locator('#dd-config .dd-btn').click();
    await page.locator('#dd-config .sub-toggle', { hasText: 'Sesión' }).click();
    await Promise.all([
      page.waitForURL(base + '/login'),
      page.locator('#dd-config button', { hasText: 'Cerrar sesión' }).click(),
    ]);
    assert.equal((await context.cookies(base)).some((c) => c.name === 'pos-session'), false);
  });

  it('shows the help page with its message banner', async () => {
    await page.goto(base + '/ayuda?msg=' + encodeURIComponent('Productos de ejemplo cargados'));
    assert.match(await page.locator('.banner').innerText(), /Productos de ejemplo cargados/);
    await page.locator('nav a', { hasText: 'Ventas' }).click();
    assert.match(page.url(), /#ventas$/);
  });

  it('raised no script error', () => {
    assert.deepEqual(till.pageErrors, []);
  });
});
