// An administrator builds a preparation assistant in the console's visual builder, enables it,
// and the cashier meets it on the selling screen. Debian's Chromium against the real executable.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openTill, screenshot } from '../../../../browser/harness.mjs';

const ROOT_PASSWORD = 'clave-de-la-jefa';
let till;
let base;
let page;

describe('assistant builder', () => {
  before(async () => {
    till = await openTill({
      shift: true,
      env: { POS_ROOT_PASSWORD: ROOT_PASSWORD },
      finalScreenshot: 'assistant_builder.png',
    });
    ({ base, page } = till);
    page.on('dialog', (d) => d.accept());
    await till.pos.sql('mt',
      "INSERT INTO products (id, category_id, sku, barcode, name, price, type, color, " +
      "sort_order, is_active) VALUES ('prod-copa', 'cat-helados', 'COPA-1', '', 'Copa Prueba', " +
      "200000, 'simple', '#0EA5E9', 50, 1)");
  });

  after(async () => {
    if (till) await till.close();
  });

  it('builds, enables and uses an assistant', async () => {
    await page.goto(base + '/login');
    await page.fill('#username', 'jefa');
    await page.fill('#password', ROOT_PASSWORD);
    await Promise.all([page.waitForNavigation(), page.locator('button[type=submit]').click()]);

    await page.goto(base + '/admin?section=assistants');
    await page.selectOption('select[name=master_product_id]', 'prod-copa');
    await Promise.all([
      page.waitForURL(/\/admin\/assistants\/edit\/copa-prueba$/),
      page.locator('form[action="/admin/assistants/create"] button').click(),
    ]);

    // The builder starts from the stored definition: the master product and the base step.
    await page.locator('#assistant-master-chips .chip', { hasText: 'Copa Prueba' }).waitFor();
    const step = page.locator('.assistant-step').first();
    await step.waitFor();
    await step.locator('select').nth(1).selectOption({ label: 'Bases' });
    await page.check('input[name=enabled]');
    await screenshot(page, 'assistant_builder_edit.png');
    await Promise.all([
      page.waitForURL(/section=assistants/),
      page.locator('#assistant-form button[type=submit]').click(),
    ]);
    assert.match(await page.locator('.admin-banner').innerText(), /Asistente guardado/);
    assert.match(await page.locator('.admin-main table').innerText(), /Activo[\s\S]*Copa Prueba/);

    await page.goto(base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');
    await page.locator('.cat-btn', { hasText: 'Helados' }).click();
    await page.locator('.product-card', { hasText: 'Copa Prueba' }).click();
    await page.locator('#modal-content #assistant-wizard').waitFor();
    await page.locator('.aw-option', { hasText: 'Crema' }).waitFor();
  });
});
