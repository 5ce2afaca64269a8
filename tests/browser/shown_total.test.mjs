// What the cashier last saw is what is charged, in Debian's Chromium against the real
// executable, the card terminal's bridge faked by tests/fakes: a method with its own price shows
// it on its button and in the terminal's dialog and charges it; a price changed after the button
// was drawn charges nothing, the cart is drawn again and the message above it says what changed;
// a catalogue import that takes a line out of the open cart is said in the cart drawn next. Run
// by ctest (browser_shown_total) through the browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { addToCart, openPayPanel, openSellingScreen, openTill, request, screenshot, startFakeService } from './harness.mjs';

const PASSWORD = 'clave-jefa';
const FORM = { 'Content-Type': 'application/x-www-form-urlencoded' };
let bridge;
let till;
let page;
let admin;

// A console request with the administrator's session; the status must be the one given.
async function consoleSends(target, body, status = 303) {
  const res = await request(till.base, 'POST', target, { body, headers: { ...FORM, Cookie: admin } });
  assert.equal(res.status, status, target + ': ' + res.body);
  return res;
}

// The catalogue import of the console, with `products` ([id, name, pesos]) and no promotions.
async function importCatalogue(version, products) {
  const rows = products.map(([id, name, pesos]) => ({
    id, category_id: 'cat-b', sku: id, name, price: pesos * 100, is_active: 1,
  }));
  const dump = JSON.stringify({
    meta: { version: '1', source: 'queltpos-catalog', catalog_version: version },
    tables: { categories: [{ id: 'cat-b', name: 'Bultos', is_active: 1 }], products: rows, promotions: [] },
  });
  const boundary = 'limite' + version;
  const body = `--${boundary}\r\nContent-Disposition: form-data; name="confirm"\r\n\r\nPULL\r\n` +
    `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="catalogo.json"\r\n` +
    `Content-Type: application/json\r\n\r\n${dump}\r\n--${boundary}--\r\n`;
  const res = await request(till.base, 'POST', '/admin/pull/catalog-import', {
    body, headers: { 'Content-Type': 'multipart/form-data; boundary=' + boundary, Cookie: admin },
  });
  assert.equal(res.status, 303, res.body);
  assert.match(decodeURIComponent(String(res.headers.location).replace(/\+/g, ' ')), /Pull aplicado/);
}

const debitButton = () => page.locator('#cart-container .pay-btn[data-method="debit"]');
const cartTotal = () => page.locator('#cart-container .cart-total').innerText();
const sales = async () => (await till.pos.sql('tx', 'SELECT COUNT(*) AS n FROM sales'))[0].n;

describe('what the cashier saw is what is charged', () => {
  before(async () => {
    bridge = await startFakeService('POS_FAKE_BRIDGE');
    till = await openTill({
      shift: true,
      env: { POS_ROOT_PASSWORD_HASH: PASSWORD },
      setup: { tbk: { enabled: true, base_url: bridge.url } },
      finalScreenshot: 'shown_total.png',
    });
    ({ page } = till);
    const login = await request(till.base, 'POST', '/login', {
      body: 'username=jefa&password=' + PASSWORD, headers: FORM,
    });
    assert.equal(login.status, 302, login.body);
    admin = String(login.headers['set-cookie']).match(/pos-session=[^;]+/)[0];
    await consoleSends('/admin/promotions/deactivate-all', '');
    await consoleSends('/admin/promotions/create',
      'name=5%25+Descuento+D%C3%A9bito&type=payment_method&value=5&payment_method=debit&is_active=on');
    await openSellingScreen(page, till.base);
  });

  after(async () => {
    if (till) await till.close();
    if (bridge) await bridge.stop();
  });

  it('shows a method\'s own price on its button and in the terminal dialog, and charges it', async () => {
    await addToCart(page, 'Coca-Cola 350ml');
    await openPayPanel(page);
    assert.equal(await cartTotal(), '$1.200');
    assert.equal((await debitButton().innerText()).trim(), '💳 Débito $1.140');
    assert.equal((await page.locator('#cart-container .pay-btn[data-method="credit"]').innerText()).trim(), '💳 Crédito');
    await debitButton().click();
    await page.locator('#pp-total', { hasText: 'Total: $1.140' }).waitFor();
    await page.locator('#cart-container .sale-complete.alert-success').waitFor();
    assert.deepEqual(await till.pos.sql('tx', 'SELECT total FROM sales'), [{ total: 114000 }]);
  });

  it('charges nothing for a price changed since the button was drawn, and says what changed', async () => {
    await openSellingScreen(page, till.base);
    await addToCart(page, 'Coca-Cola 350ml');
    await openPayPanel(page);
    assert.equal((await debitButton().innerText()).trim(), '💳 Débito $1.140');
    // The owner switches the method's promotion off while the button still shows its price.
    await consoleSends('/admin/promotions/deactivate-all', '');
    await debitButton().click();
    await page.locator('#cart-message .alert-error',
      { hasText: 'La promoción 5% Descuento Débito ya no aplica: el total es ahora $1.200' }).waitFor();
    await page.waitForFunction(() => {
      const b = document.querySelector('#cart-container .pay-btn[data-method="debit"]');
      return b && b.innerText.trim() === '💳 Débito';
    });
    assert.equal(await page.locator('#modal-backdrop.active').count(), 0);
    assert.equal(await sales(), 1);
    await screenshot(page, 'shown_total_refused.png');
  });

  it('says in the cart which line a catalogue import took out, and the total now', async () => {
    await addToCart(page, 'Jugo Natural');
    assert.equal(await cartTotal(), '$3.000');
    // The products sold today stay in the catalogue; the juice goes.
    await importCatalogue('v-1', [['prod-001', 'Coca-Cola 350ml', 1200], ['prod-002', 'Agua Mineral 500ml', 800]]);
    // The tab comes back to the front: the cart drawn then says what the import did.
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.locator('#cart-container .cart-notice',
      { hasText: 'Se quitó del carrito "Jugo Natural" (ya no está en el catálogo): el total es ahora $1.200' }).waitFor();
    assert.equal(await cartTotal(), '$1.200');
    await screenshot(page, 'shown_total_import.png');
    assert.deepEqual(till.pageErrors, []);
  });
});
