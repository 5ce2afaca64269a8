// The sales panel and the sales history in Debian's Chromium against the real executable: a
// sale made at the till, renamed to a hostile product name, shows in the panel's tables as
// text; the indicators tab draws its charts (the canvases are not blank); tabs, grouping and
// the quick period buttons work; the history opens in the selling screen's modal. Run by ctest
// (handler_dashboard_browser) through the browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openTill, request, screenshot } from '../../../../browser/harness.mjs';

const ROOT_PASSWORD = 'clave-del-panel-7';
const HOSTILE = '</script><script>window.__pwned=1</script><img src=x onerror="window.__pwned=2">';

let till;
let base;
let page;
const dialogs = [];

function localToday() {
  const d = new Date();
  const p = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate());
}

async function post(path, fields) {
  const res = await request(base, 'POST', path, {
    body: new URLSearchParams(fields).toString(),
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', Origin: base },
  });
  assert.equal(res.status, 200, path + ': ' + res.body.slice(0, 300));
  return res;
}

// True when the canvas holds at least one painted pixel.
async function drawn(id) {
  return page.evaluate((canvasId) => {
    const c = document.getElementById(canvasId);
    if (!c || !c.width || !c.height) return false;
    const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 3; i < px.length; i += 4) if (px[i] !== 0) return true;
    return false;
  }, id);
}

describe('sales panel and history', () => {
  before(async () => {
    till = await openTill({
      shift: true,
      env: { POS_ROOT_PASSWORD: ROOT_PASSWORD },
      finalScreenshot: 'panel-final.png',
    });
    base = till.base;
    page = till.page;
    page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
    await post('/pos/cart/add', { product_id: 'prod-003', quantity: '2' });
    const paid = await post('/pos/pay', {
      payment_method: 'cash', payment_amount: '100000', payment_reference: '', change_confirmed: '1',
    });
    assert.match(paid.body, /alert-success/);
    await till.pos.sql('tx', `UPDATE sale_items SET product_name = '${HOSTILE.replace(/'/g, "''")}'`);

    await page.goto(base + '/login');
    await page.locator('#username').fill('jefa');
    await page.locator('#password').fill(ROOT_PASSWORD);
    await Promise.all([
      page.waitForURL(base + '/pos'),
      page.locator('button', { hasText: 'Ingresar' }).click(),
    ]);
  });

  after(async () => {
    if (till) await till.close();
  });

  it('shows the products with a hostile name as text and draws the charts', async () => {
    await page.goto(base + '/panel');
    assert.equal(page.url(), base + '/panel/productos');
    assert.match(await page.title(), /^Productos vendidos — /);
    const cell = page.locator('#product-table tbody tr').first().locator('td').first();
    assert.equal(await cell.innerText(), HOSTILE);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);

    await page.locator('[data-tab="indicadores"]').click();
    await page.locator('#pane-indicadores').waitFor({ state: 'visible' });
    await page.waitForFunction(() => typeof window.Chart === 'function');
    for (const id of ['chart-trend', 'chart-payments', 'chart-hours', 'chart-weekdays', 'chart-top']) {
      await page.waitForFunction((c) => window.Chart.getChart(c) !== undefined, id);
      assert.ok(await drawn(id), id + ' is blank');
    }
    const labels = await page.evaluate(() => window.Chart.getChart('chart-top').data.labels);
    assert.deepEqual(labels, [HOSTILE]);
    await screenshot(page, 'panel-indicators.png');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(dialogs, []);
  });

  it('keeps the tab, changes the grouping and the period', async () => {
    // The chosen tab is kept for the next visit; a tab in the link wins over it.
    await page.goto(base + '/panel/productos');
    assert.equal(await page.locator('#pane-indicadores').isVisible(), true);
    await page.goto(base + '/panel/productos?tab=barras');
    assert.equal(await page.locator('#pane-barras').isVisible(), true);
    assert.equal(await page.locator('#pane-productos').isVisible(), false);
    // The renamed product carries no bars of its own (no add-ons, no sized name).
    assert.match(await page.locator('#pane-barras').innerText(),
      /Sin barras vendidas para el período seleccionado/);

    await page.locator('[data-tab="productos"]').click();
    await page.locator('#f-from').fill('2020-01-01');
    await Promise.all([
      page.waitForURL(/group=category/),
      page.locator('#f-group').selectOption('category'),
    ]);
    const url = new URL(page.url());
    assert.equal(url.searchParams.get('from'), '2020-01-01');  // as edited, not yet sent
    assert.equal(url.searchParams.get('tab'), 'productos');
    assert.equal(await page.locator('#product-table thead th').first().innerText(), 'Categoría');

    await Promise.all([
      page.waitForURL(/from=/),
      page.locator('[data-action="panel-quick"][data-range="today"]').click(),
    ]);
    const today = localToday();
    assert.equal(new URL(page.url()).searchParams.get('from'), today);
    assert.equal(await page.locator('#f-to').inputValue(), today);
    assert.equal(await page.locator('#f-group').inputValue(), 'category');
  });

  it('still shows the tables when the chart library does not load', async () => {
    await page.route('**/static/vendor/chart.umd.js*', (route) => route.abort());
    await page.goto(base + '/panel/productos?tab=indicadores');
    assert.equal(await page.evaluate(() => typeof window.Chart), 'undefined');
    assert.match(await page.locator('#pane-indicadores').innerText(), /Ranking de productos/);
    assert.equal(await page.locator('#pane-indicadores table').count(), 4);
    await page.unroute('**/static/vendor/chart.umd.js*');
  });

  it('opens the history in the selling screen modal', async () => {
    await page.goto(base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');
    await page.locator('#dd-jornada .dd-btn').click();
    await page.locator('#dd-jornada .dd-item', { hasText: 'Ventas recientes' }).click();
    const modal = page.locator('#modal-content');
    await modal.locator('#sales-history').waitFor();
    assert.equal(await page.locator('#modal-backdrop').evaluate((el) => el.classList.contains('active')), true);
    assert.match(await modal.locator('.history-table').innerText(), /window\.__pwned/);
    assert.equal(await modal.locator('#history-count').innerText(), '1');

    // The owner narrows to the open shift inside the modal, then closes it.
    await modal.locator('button', { hasText: 'Jornada actual' }).click();
    await modal.locator('.scope', { hasText: 'Ventas de la jornada abierta' }).waitFor();
    await modal.locator('button', { hasText: 'Cerrar' }).click();
    assert.equal(await page.locator('#modal-backdrop').evaluate((el) => el.classList.contains('active')), false);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(till.pageErrors, []);
    assert.deepEqual(till.foreign, []);
  });

  it('pages a grouping with a row per sale, the totals of the whole period on every page', async () => {
    // 150 more copies of the sale and its line: 151 rows per sale.
    await till.pos.sql('tx', `
      CREATE TEMP TABLE n AS WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n
        WHERE k < 150) SELECT k FROM n;
      CREATE TEMP TABLE ms AS SELECT sales.*, n.k AS k FROM sales, n;
      UPDATE ms SET id = id || '-copia-' || k, folio_number = folio_number + k;
      CREATE TEMP TABLE mi AS SELECT sale_items.*, n.k AS k FROM sale_items, n;
      UPDATE mi SET id = id || '-copia-' || k, sale_id = sale_id || '-copia-' || k;
      ALTER TABLE ms DROP COLUMN k; ALTER TABLE mi DROP COLUMN k;
      INSERT INTO sales SELECT * FROM ms; INSERT INTO sale_items SELECT * FROM mi;`);
    await page.goto(base + '/panel/productos?tab=productos&group=sale');
    const rows = page.locator('#product-table tbody tr');
    const pager = page.locator('#pane-productos nav.history-pages');
    assert.equal(await rows.count(), 100);
    assert.match(await pager.innerText(), /Mostrando 1–100 de 151/);
    assert.match(await page.locator('#pane-productos .cards').innerText(), /Filas\s+151/);
    const firstFolio = await rows.first().locator('td').nth(2).innerText();

    await Promise.all([page.waitForURL(/after=/), pager.locator('a', { hasText: 'Siguiente' }).click()]);
    assert.equal(await page.locator('#pane-productos').isVisible(), true);
    assert.equal(await rows.count(), 51);
    assert.match(await pager.innerText(), /Mostrando 101–151 de 151/);
    assert.match(await page.locator('#pane-productos .cards').innerText(), /Filas\s+151/);
    assert.equal(await pager.locator('a', { hasText: 'Siguiente' }).count(), 0);

    await Promise.all([page.waitForURL(/before=/), pager.locator('a', { hasText: 'Anterior' }).click()]);
    assert.equal(await rows.count(), 100);
    assert.equal(await rows.first().locator('td').nth(2).innerText(), firstFolio);
    await Promise.all([page.waitForURL(/last=1/), pager.locator('a', { hasText: 'Última' }).click()]);
    assert.equal(await rows.count(), 51);
    await screenshot(page, 'panel-pages.png');
    assert.deepEqual(till.pageErrors, []);
  });
});
