// A page of another origin, open in the till's browser, tries to sell, change the cart and
// close the shift through the till's routes: with images, fetch in every method (the ones that
// need a preflight included) and an auto-submitted form. Nothing of it may change the till;
// neither may HEAD or OPTIONS requests sent straight to it. Run by ctest (browser_cross_site)
// through the browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openTill, request, startForeignSite } from './harness.mjs';

let till;
let site;
let base;
let page;
let coke;  // the product id of "Coca-Cola 350ml"

const json = async (target) => JSON.parse((await request(base, 'GET', target)).body);

// What an attack could change: the cart's lines, the stored sales, the open shift.
async function state() {
  const cart = (await request(base, 'GET', '/pos/cart')).body;
  const sales = await json('/api/sales');
  const shift = await json('/api/shift');
  return {
    lines: (cart.match(/class="cart-item/g) || []).length,
    cart,
    sales: Array.isArray(sales) ? sales.length : sales === null ? 0 : -1,  // none is null
    shift: shift.id || null,
    shiftOpen: Boolean(shift.id) && !shift.closed_at,
  };
}

let baseline;

// Serves `html` on the foreign site, opens it in the till's browser and waits until its
// requests have had time to land.
async function attack(name, html) {
  site.pages['/' + name] = '<!DOCTYPE html><html><body>' + html + '</body></html>';
  await page.goto(site.origin + '/' + name);
  await page.waitForLoadState('load');
  await page.waitForTimeout(800);
}

// Each attack is judged on its own: against the state just before it.
async function assertUnchanged(before, what) {
  const now = await state();
  assert.equal(now.sales, before.sales, what + ': a sale was stored');
  assert.equal(now.cart, before.cart, what + ': the cart changed');
  assert.equal(now.shift, before.shift, what + ': the shift changed');
  assert.equal(now.shiftOpen, true, what + ': the shift was closed');
}

describe('a page of another origin', () => {
  before(async () => {
    site = await startForeignSite();
    till = await openTill({ shift: true, foreign: site, finalScreenshot: 'cross_site.png' });
    ({ base, page } = till);
    coke = (await json('/api/products/barcode/7800000000011')).id;
    assert.ok(coke, 'the demo catalogue has the product');
    // The cashier has one line in the cart, which the attacks must neither sell nor touch.
    await page.goto(base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');
    await page.locator('.product-card', { hasText: 'Coca-Cola 350ml' }).click();
    await page.locator('#cart-container .cart-item', { hasText: 'Coca-Cola 350ml' }).waitFor();
    baseline = await state();
    assert.equal(baseline.lines, 1);
    assert.equal(baseline.sales, 0);
    assert.ok(baseline.shiftOpen);
  });

  after(async () => {
    if (till) await till.close();
    if (site) await site.close();
  });

  it('cannot add to the cart with an image', async () => {
    const before = await state();
    await attack('img-add', `<img src="${base}/pos/cart/add?product_id=${coke}&quantity=5">`);
    await assertUnchanged(before, '<img> cart/add');
  });

  it('cannot sell with an image', async () => {
    const before = await state();
    await attack('img-pay', ['debit', 'cash', 'other']
      .map((m) => `<img src="${base}/pos/quickpay?method=${m}">`).join(''));
    await assertUnchanged(before, '<img> quickpay');
  });

  it('cannot change anything with fetch, whatever the method', async () => {
    const before = await state();
    const calls = [
      ['POST', '/pos/quickpay?method=other'],
      ['POST', '/pos/cart/clear'],
      ['PUT', `/shift/close?shift_id=${before.shift}&closing_cash=0`],
      ['DELETE', '/pos/cart/remove?index=0'],
      ['PATCH', '/pos/cart/update?index=0&quantity=9'],
    ];
    const script = calls.map(([method, path]) =>
      // no-cors sends the simple ones without asking; the others need a preflight first.
      `fetch(${JSON.stringify(base + path)}, { method: '${method}', mode: ${method === 'POST' ? "'no-cors'" : "'cors'"}, credentials: 'include' }).catch(() => {});`
    ).join('\n');
    await attack('fetch', `<script>${script}</script>`);
    await page.waitForTimeout(700);
    await assertUnchanged(before, 'fetch');
  });

  it('cannot close the shift or add to the cart with a form sent on its own', async () => {
    const before = await state();
    const shift = baseline.shift;
    await attack('form', `
      <iframe name="sink" style="display:none"></iframe>
      <form id="close" method="post" action="${base}/shift/close" target="sink">
        <input name="shift_id" value="${shift}"><input name="closing_cash" value="0">
      </form>
      <form id="add" method="post" action="${base}/pos/cart/add?product_id=${coke}&quantity=3" target="sink">
        <input name="product_id" value="${coke}"><input name="quantity" value="3">
      </form>
      <script>document.getElementById('close').submit(); setTimeout(function () { document.getElementById('add').submit(); }, 200);</script>`);
    await page.waitForTimeout(700);
    await assertUnchanged(before, 'form');
  });

  it('leaves the till unchanged with HEAD and OPTIONS requests', async () => {
    const before = await state();
    const origin = site.origin;
    for (const path of [
      `/pos/cart/add?product_id=${coke}&quantity=2`,
      '/pos/quickpay?method=other',
      '/pos/cart/clear',
      `/shift/close?shift_id=${before.shift}&closing_cash=0`,
    ]) {
      await request(base, 'HEAD', path);
    }
    for (const [path, method] of [
      [`/shift/close?shift_id=${before.shift}&closing_cash=0`, 'PUT'],
      ['/pos/cart/clear', 'DELETE'],
      ['/pos/quickpay?method=other', 'PUT'],
      [`/pos/cart/add?product_id=${coke}&quantity=2`, 'POST'],
    ]) {
      await request(base, 'OPTIONS', path, {
        headers: { Origin: origin, 'Access-Control-Request-Method': method },
      });
    }
    await assertUnchanged(before, 'HEAD / OPTIONS');
  });

  it('left the cashier the cart as it was', async () => {
    const now = await state();
    assert.equal(now.cart, baseline.cart);
    assert.equal(now.sales, 0);
    assert.deepEqual(till.pageErrors, []);
  });
});
