// A shop with a large catalogue and a large cart, in Debian's Chromium against the real
// executable: a category of 130 products shows its cards 60 at a time, "Ver más" bringing the
// next ones in order until none is left; a cart of 500 lines (put in through the cart route)
// shows every line, takes a quantity change of one line with new totals, and is paid in cash
// with every line stored. Run by ctest (browser_large_till) through the browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openTill, request, screenshot } from './harness.mjs';

const CATEGORY_PRODUCTS = 130;
const PAGE = 60;
const CART_LINES = 500;

let till;
let base;
let page;
const modal = () => page.locator('#modal-content');

// "$12.345" -> 12345 (whole pesos as the page writes them)
function pesos(text) {
  const m = String(text).match(/-?\$[\d.]+/);
  assert.ok(m, 'no amount in ' + JSON.stringify(text));
  return Number(m[0].replace(/[$.]/g, ''));
}

const pad = (i) => String(i).padStart(3, '0');

// Rows of products named "<prefix> 000"..., all in one category, at `hundredths` each.
function productRows(prefix, category, count, hundredths) {
  const rows = [];
  for (let i = 0; i < count; i++) {
    const id = prefix.toLowerCase() + '-' + pad(i);
    rows.push(`('${id}', '${category}', 'SKU-${id}', '${prefix} ${pad(i)}', ${hundredths}, 'simple')`);
  }
  return 'INSERT INTO products (id, category_id, sku, name, price, type) VALUES ' + rows.join(', ');
}

async function ready() {
  await page.waitForFunction(() => typeof window.htmx === 'object');
}

async function cardNames() {
  return page.locator('#products-container .product-card .pc-name').allInnerTexts();
}

describe('a large catalogue and a large cart', () => {
  before(async () => {
    // Without the demo catalogue and its automatic promotions: the totals are the plain sums.
    till = await openTill({
      setup: { local: { seed_demo_data: false } },
      shift: true,
      finalScreenshot: 'large_till.png',
    });
    ({ base, page } = till);
    await till.pos.sql('mt', "INSERT INTO categories (id, name, sort_order) VALUES " +
      "('granel', 'Granel', 50), ('lineas', 'Lineas', 51)");
    await till.pos.sql('mt', productRows('Granel', 'granel', CATEGORY_PRODUCTS, 100000));
    await till.pos.sql('mt', productRows('Linea', 'lineas', CART_LINES, 10000));
  });

  after(async () => {
    if (till) await till.close();
  });

  it('shows a category 60 cards at a time, "Ver más" bringing the next in order', async () => {
    await page.goto(base + '/pos');
    await ready();
    await page.locator('.cat-btn', { hasText: 'Granel' }).click();
    const more = page.locator('#products-container .product-more');
    await page.locator('#products-container .product-card', { hasText: 'Granel 000' }).waitFor();
    const expected = Array.from({ length: CATEGORY_PRODUCTS }, (_, i) => 'Granel ' + pad(i));
    assert.deepEqual(await cardNames(), expected.slice(0, PAGE));
    assert.equal(await more.innerText(), 'Ver más');

    await more.click();
    await page.locator('#products-container .product-card', { hasText: 'Granel ' + pad(2 * PAGE - 1) }).waitFor();
    assert.deepEqual(await cardNames(), expected.slice(0, 2 * PAGE));
    assert.equal(await more.count(), 1);

    await more.click();
    await page.locator('#products-container .product-card', { hasText: 'Granel ' + pad(CATEGORY_PRODUCTS - 1) }).waitFor();
    assert.deepEqual(await cardNames(), expected);
    assert.equal(await more.count(), 0, 'nothing more after the last card');

    // A card of a later page sells like any other.
    await page.locator('.product-card', { hasText: 'Granel 125' }).click();
    await page.locator('#cart-container .cart-item', { hasText: 'Granel 125' }).waitFor();
    await page.locator('.cart-head button', { hasText: 'Limpiar' }).click();
    await page.locator('#cart-container .cart-empty').waitFor();
  });

  it('changes one line of a 500-line cart and pays it with every line stored', async () => {
    for (let i = 0; i < CART_LINES; i++) {
      const res = await request(base, 'POST', '/pos/cart/add', {
        body: 'product_id=linea-' + pad(i) + '&quantity=1',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded', Origin: base, 'HX-Request': 'true' },
      });
      assert.equal(res.status, 200, res.body.slice(0, 300));
    }
    await page.goto(base + '/pos');
    await ready();
    const lines = page.locator('#cart-container .cart-item');
    assert.equal(await lines.count(), CART_LINES);
    const total = () => page.locator('#cart-container .cart-total').textContent().then(pesos);
    assert.equal(await total(), CART_LINES * 100);

    const line = lines.filter({ hasText: 'Linea 250' });
    await line.locator('.qty-plus').click();
    await page.waitForFunction((want) => {
      const t = document.querySelector('#cart-container .cart-total');
      return t && t.textContent.replace(/[$.\s]/g, '') === String(want);
    }, CART_LINES * 100 + 100);
    assert.equal(await line.locator('.qty-value').innerText(), '2');
    assert.equal(await lines.count(), CART_LINES, 'the other lines stay');
    assert.equal(await lines.filter({ hasText: 'Linea 249' }).locator('.qty-value').innerText(), '1');

    const due = CART_LINES * 100 + 100;
    if (!(await page.locator('#cart-panel').evaluate((el) => el.classList.contains('pay-open')))) {
      await page.locator('#cart-container .pay-toggle').click();
    }
    await page.locator('#cart-container .pay-btn[data-method="cash"]').click();
    await modal().locator('.pay-cash').waitFor();
    assert.equal(pesos(await modal().locator('.pc-total').innerText()), due);
    await page.locator('#pc-amount').fill('60000');
    await page.locator('#pc-amount').dispatchEvent('input');
    await modal().locator('button[type="submit"]').click();
    const box = page.locator('#cart-container .sale-complete.alert-success');
    await box.waitFor();
    assert.equal(pesos(await box.locator('.sc-total').innerText()), due);
    assert.equal(pesos(await box.locator('.sc-change-value').innerText()), 60000 - due);
    await screenshot(page, 'large_till_paid.png');

    const folio = Number(await box.locator('.sc-folio').innerText());
    const [sale] = await till.pos.sql('tx', 'SELECT id, total FROM sales WHERE folio_number = ' + folio);
    assert.equal(sale.total, due * 100);
    const stored = await till.pos.sql('tx', "SELECT COUNT(*) AS n, SUM(quantity) AS q FROM sale_items WHERE sale_id = '" + sale.id + "'");
    assert.deepEqual(stored, [{ n: CART_LINES, q: CART_LINES + 1 }]);
  });
});
