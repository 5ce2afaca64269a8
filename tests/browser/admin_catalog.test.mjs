// The console's catalogue screens as an owner uses them, in Debian's Chromium against the real
// executable: sign in as the administrator, create a category and a product with its price,
// see the product on the selling screen, adjust its stock and read the movement, add a cashier
// and sign in with the new PIN. Run by ctest (browser_admin_catalog) through the browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openTill, screenshot } from './harness.mjs';

const ROOT_PASSWORD = 'clave-jefa-9';
let till;
let base;
let page;

async function signIn(user, password) {
  await page.goto(base + '/login');
  await page.fill('#username', user);
  await page.fill('#password', password);
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
}

async function submit(form) {
  await Promise.all([page.waitForNavigation(), form.locator('button[type=submit]').first().click()]);
}

function banner() {
  return page.locator('.admin-banner').innerText();
}

describe('the catalogue console', () => {
  before(async () => {
    till = await openTill({
      setup: { auth: { root_user: 'jefa', root_password_hash: ROOT_PASSWORD } },
      shift: true,
      finalScreenshot: 'admin_catalog.png',
    });
    ({ base, page } = till);
    page.on('dialog', (d) => d.accept());
  });

  after(async () => {
    if (till) await till.close();
  });

  it('creates a category and a priced product that the till then sells', async () => {
    await signIn('jefa', ROOT_PASSWORD);
    await page.goto(base + '/admin?section=categories');
    const newCategory = page.locator('form[action="/admin/categories/create"]');
    await newCategory.locator('input[name=name]').fill('Paletas Norte');
    await submit(newCategory);
    assert.match(await banner(), /Categoría creada/);

    await page.goto(base + '/admin?section=products');
    const newProduct = page.locator('form[action="/admin/products/create"]');
    // Sent from another tab with the name empty: the form opens the tab that holds the name.
    await newProduct.locator('[data-tab=comercial]').click();
    await newProduct.locator('button[type=submit]').click();
    await newProduct.locator('[data-pane=general]:not(.hidden)').waitFor();
    await newProduct.locator('input[name=name]').fill('Paleta Maracuyá');
    await newProduct.locator('input[name=sku]').fill('PAL-MAR');
    await newProduct.locator('select[name=category_id]').selectOption({ label: 'Paletas Norte' });
    await newProduct.locator('[data-tab=comercial]').click();
    await newProduct.locator('input[name=price]').fill('1790');
    await newProduct.locator('input[name=stock]').fill('10');
    await submit(newProduct);
    assert.match(await banner(), /Producto creado/);
    // The table filter keeps only the matching row.
    await page.fill('[data-input=filter-table]', 'pal-mar');
    const visible = page.locator('#products-table tbody tr:not(.hidden)');
    assert.equal(await visible.count(), 1);
    assert.match(await visible.innerText(), /\$1\.790/);
    await screenshot(page, 'admin_catalog_products.png', { fullPage: true });

    const stored = await till.pos.sql('mt', "SELECT price FROM products WHERE sku = 'PAL-MAR'");
    assert.equal(stored[0].price, 179000);

    await page.goto(base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');
    await page.locator('.cat-btn', { hasText: 'Paletas Norte' }).click();
    const card = page.locator('.product-card', { hasText: 'Paleta Maracuyá' });
    await card.waitFor();
    assert.match(await card.innerText(), /1\.790/);
    await screenshot(page, 'admin_catalog_pos.png');
  });

  it('adjusts the stock and shows the movement', async () => {
    await page.goto(base + '/admin?section=stock');
    const adjust = page.locator('form[action="/admin/stock/adjust"]');
    await adjust.locator('select[name=product_id]').selectOption({ label: 'Paleta Maracuyá (F:10 / L:10)' });
    await adjust.locator('input[name=quantity]').fill('-3');
    await adjust.locator('input[name=notes]').fill('derretidas');
    await submit(adjust);
    assert.match(await banner(), /Stock ajustado/);
    const row = page.locator('tr', { hasText: 'PAL-MAR' });
    await Promise.all([page.waitForNavigation(), row.locator('a', { hasText: 'Historial' }).click()]);
    assert.match(await page.locator('h2').innerText(), /Stock: Paleta Maracuyá/);
    assert.match(await page.locator('.stock-fisico').innerText(), /^7$/);
    const movement = page.locator('.stock-history tr', { hasText: 'derretidas' });
    assert.match(await movement.innerText(), /-3/);
    await screenshot(page, 'admin_catalog_stock_detail.png', { fullPage: true });
  });

  it('adds a cashier who signs in with the new PIN', async () => {
    await page.goto(base + '/admin?section=cashiers');
    const form = page.locator('form[action="/admin/cashiers/create"]');
    await form.locator('input[name=name]').fill('Rosa');
    await form.locator('input[name=pin]').fill('7531');
    await submit(form);
    assert.match(await banner(), /Usuario creado/);
    assert.match(await page.locator('tr', { hasText: 'Rosa' }).innerText(), /\*\*\*\*/);

    await page.evaluate(() => fetch('/logout', { method: 'POST', credentials: 'same-origin' }));
    await signIn('Rosa', '7531');
    assert.ok(!page.url().includes('/login'), 'still on the login page: ' + page.url());
    await page.goto(base + '/pos');
    await page.locator('.cat-btn', { hasText: 'Paletas Norte' }).click();
    await page.locator('.product-card', { hasText: 'Paleta Maracuyá' }).waitFor();
    assert.deepEqual(till.pageErrors, []);
  });
});
