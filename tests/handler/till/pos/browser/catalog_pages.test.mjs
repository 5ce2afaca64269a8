// A large category in pages ("Ver más") and a 500-line cart in Debian's Chromium against the
// real executable on the demo data with an open shift. Run by ctest (handler_pos_pages_browser)
// through the browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openTill, request } from '../../../../browser/harness.mjs';

const EXTRA = 130; // products added to the landing category
const LINES = 500; // lines of the big cart

let till;
let base;
let page;

const cardIds = () =>
  page.$$eval('#products-container .product-card', (cards) => cards.map((c) => c.dataset.productId));

describe('catalogue pages and a long cart', () => {
  before(async () => {
    till = await openTill({ shift: true, finalScreenshot: 'catalog_pages.png' });
    ({ base, page } = till);
    // The landing category (Bebidas) grows past two pages; a second category holds the
    // products of the long cart.
    await till.pos.sql('mt', `
      WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${EXTRA - 1})
      INSERT INTO products (id, category_id, sku, name, price, type, sort_order)
      SELECT printf('extra-%03d', i), (SELECT id FROM categories WHERE name = 'Bebidas'),
             printf('EXT-%03d', i), printf('Extra %03d', i), 50000 + i * 100, 'simple', 100
      FROM n;
      INSERT INTO categories (id, name, sort_order) VALUES ('cat-larga', 'Larga', 50);
      WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${LINES - 1})
      INSERT INTO products (id, category_id, sku, name, price, type)
      SELECT printf('linea-%03d', i), 'cat-larga', printf('LIN-%03d', i), printf('Línea %03d', i),
             10000, 'simple'
      FROM n;`);
  });

  after(async () => {
    if (till) await till.close();
  });

  it('shows the landing category a page at a time, each card once', async () => {
    const [{ n: total }] = await till.pos.sql('mt',
      "SELECT COUNT(*) AS n FROM products WHERE is_active = 1 AND category_id = " +
        "(SELECT id FROM categories WHERE name = 'Bebidas')");
    assert.ok(total > 120, `${total} products`);
    await page.goto(base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');
    assert.equal((await cardIds()).length, 60);
    let pages = 1;
    while (await page.locator('.product-more').count()) {
      const before = (await cardIds()).length;
      await page.locator('.product-more').click();
      await page.waitForFunction(
        (n) => document.querySelectorAll('#products-container .product-card').length > n, before);
      pages++;
    }
    const ids = await cardIds();
    assert.equal(ids.length, total);
    assert.equal(new Set(ids).size, total);
    assert.equal(pages, Math.ceil(total / 60));
    assert.ok(ids.includes('extra-129'));
    // A card of a later page sells like any other.
    await page.locator('.product-card', { hasText: 'Extra 129' }).click();
    await page.locator('#cart-container .cart-item', { hasText: 'Extra 129' }).waitFor();
    await request(base, 'POST', '/pos/cart/clear');
  });

  it('changes one line of a 500-line cart and leaves the other lines in place', async () => {
    for (let i = 0; i < LINES; i++) {
      const id = 'linea-' + String(i).padStart(3, '0');
      const res = await request(base, 'POST', '/pos/cart/add', {
        body: 'product_id=' + id,
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      });
      assert.equal(res.status, 200);
    }
    await page.goto(base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');
    assert.equal(await page.locator('#cart-container .cart-item').count(), LINES);
    assert.match(await page.locator('#cart-container .tot-subtotal').innerText(), /\$50\.000/);
    // Marks on the page's own elements tell which ones an answer replaced.
    await page.evaluate(() => {
      for (const el of document.querySelectorAll('#cart-container .cart-item')) el.dataset.mark = '1';
    });
    await page.locator('#cart-line-250 .qty-plus').click();
    await page.waitForFunction(() =>
      document.querySelector('#cart-line-250 .qty-value').textContent === '2');
    await page.waitForFunction(() =>
      /\$50\.100/.test(document.querySelector('#cart-container .tot-subtotal').textContent));
    assert.equal(await page.locator('#cart-container .cart-item').count(), LINES);
    const unmarked = await page.$$eval('#cart-container .cart-item',
      (items) => items.filter((el) => el.dataset.mark !== '1').map((el) => el.id));
    assert.deepEqual(unmarked, ['cart-line-250']);
    // The replaced line answers again: back to one unit.
    await page.locator('#cart-line-250 .qty-minus').click();
    await page.waitForFunction(() =>
      /\$50\.000/.test(document.querySelector('#cart-container .tot-subtotal').textContent));

    // Removing a line moves the ones after it: the whole panel comes back, renumbered.
    await page.locator('#cart-line-0 .ci-remove').click();
    await page.waitForFunction((n) =>
      document.querySelectorAll('#cart-container .cart-item').length === n, LINES - 1);
    assert.match(await page.locator('#cart-line-0').innerText(), /Línea 001/);
    assert.equal(await page.locator('#cart-line-499').count(), 0);
    // The page reloaded shows the same cart.
    await page.reload();
    assert.equal(await page.locator('#cart-container .cart-item').count(), LINES - 1);
    assert.match(await page.locator('#cart-container .tot-subtotal').innerText(), /\$49\.900/);
    assert.deepEqual(till.pageErrors, []);
    assert.deepEqual(till.foreign, []);
  });
});
