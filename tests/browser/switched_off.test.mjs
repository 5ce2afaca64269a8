// A product switched off while the selling screen still shows it, in Debian's Chromium against
// the real executable: its tile and its barcode answer the same "Producto no disponible: …" in
// the cart, which stays empty; a code no product has still reads "no encontrado" above it.
// Run by ctest (browser_switched_off) through the browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openSellingScreen, openTill, screenshot } from './harness.mjs';

const PRODUCT = 'Agua Mineral 500ml';
let till;
let page;

// What the till answers `act` with: the cart's own notice (the cart drawn again, kept as it
// was) or the message above the cart.
async function answerTo(act) {
  await page.evaluate(() => { document.getElementById('cart-message').innerHTML = ''; });
  const before = await page.locator('#cart-container').innerHTML();
  await act();
  await page.waitForFunction((html) => {
    const message = document.querySelector('#cart-message .alert-error');
    const notice = document.querySelector('#cart-container .cart-notice');
    return message || (notice && document.getElementById('cart-container').innerHTML !== html);
  }, before);
  const message = page.locator('#cart-message .alert-error');
  if (await message.count()) return 'message: ' + (await message.innerText()).replace(/^\W+/, '');
  return 'notice: ' + (await page.locator('#cart-container .cart-notice').innerText());
}

async function typeBarcode(code) {
  await page.locator('#barcode-input').fill(code);
  await page.locator('#barcode-input').press('Enter');
}

describe('a switched-off product', () => {
  before(async () => {
    till = await openTill({ shift: true, finalScreenshot: 'switched_off.png' });
    ({ page } = till);
    await openSellingScreen(page, till.base);
    await page.locator('.product-card', { hasText: PRODUCT }).waitFor();
  });

  after(async () => {
    if (till) await till.close();
  });

  it('answers "Producto no disponible" from its tile and from its barcode alike', async () => {
    const [{ barcode }] = await till.pos.sql('mt', `SELECT barcode FROM products WHERE name = '${PRODUCT}'`);
    assert.ok(barcode);
    await till.pos.sql('mt', `UPDATE products SET is_active = 0 WHERE name = '${PRODUCT}'`);

    const cases = [
      ['its tile', () => page.locator('.product-card', { hasText: PRODUCT }).first().click(),
        'notice: Producto no disponible: ' + PRODUCT],
      ['its barcode', () => typeBarcode(barcode), 'notice: Producto no disponible: ' + PRODUCT],
      ['a code no product has', () => typeBarcode('7800000999999'),
        'message: Producto no encontrado para código: 7800000999999'],
    ];
    for (const [name, act, said] of cases) {
      // Each answer is told apart from the one before: the cart is drawn afresh for the next.
      if (name === 'its barcode') await openSellingScreen(page, till.base);
      assert.equal(await answerTo(act), said, name);
    }
    assert.equal(await page.locator('#cart-container .cart-item').count(), 0);
    await screenshot(page, 'switched_off_barcode.png');
    assert.deepEqual(till.pageErrors, []);
  });
});
