// A stock count as it is done on a tablet in the store room, in Debian's Chromium against the
// real executable: sign in, pick the count sheet, type quantities (a dot is refused), leave the
// page before the draft timer fires and come back to the saved draft, finish, and e-mail the
// count, which arrives at the fake e-mail service. Run by ctest (handler_conteo_browser).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';

import { CASHIER, openTill, request } from '../../../../browser/harness.mjs';

const KEY = 'clave-del-correo';
let mail;
let mailURL;
let till;
let page;

// The fake e-mail service (tests/fakes) as a program: it prints its address, then serves.
async function startMail() {
  const child = spawn(process.env.POS_FAKE_EMAIL, [KEY], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  while (!out.includes('\n')) {
    const [chunk] = await once(child.stdout, 'data');
    out += chunk;
  }
  return { child, url: out.trim() };
}

async function sentMail() {
  const res = await request(mailURL, 'GET', '/_sent');
  return JSON.parse(res.body);
}

async function waitFor(what, fn, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

describe('inventory count on a tablet', () => {
  let products;
  let draftQty;

  before(async () => {
    ({ child: mail, url: mailURL } = await startMail());
    till = await openTill({
      setup: {
        company: { email: 'dueno@tienda.cl', local_code: 'L-7' },
        notify: { api_key: KEY, sender_email: 'caja@tienda.cl', email_recipients: ['bodega@tienda.cl'] },
      },
      env: { POS_EMAIL_API_BASE_URL: mailURL },
      viewport: { width: 820, height: 1180 },
      finalScreenshot: 'conteo-tablet.png',
    });
    page = till.page;
    products = await till.pos.sql('mt',
      "SELECT id, name FROM products WHERE is_active = 1 ORDER BY name LIMIT 2");
    assert.equal(products.length, 2);
    await till.pos.sql('mt',
      "INSERT INTO count_templates (id, name, description, is_active, created_at, updated_at) " +
      "VALUES ('tpl-bodega', 'Bodega', 'semanal', 1, datetime('now'), datetime('now'));" +
      products.map((p, i) =>
        `INSERT INTO count_template_items (id, template_id, product_id, position, created_at) ` +
        `VALUES ('item-${i}', 'tpl-bodega', '${p.id}', ${i}, datetime('now'));`).join(''));
    draftQty = async (productId) => {
      const rows = await till.pos.sql('mt',
        "SELECT i.counted_qty AS q FROM inventory_count_items i JOIN inventory_counts c " +
        `ON c.id = i.count_id WHERE c.status = 'draft' AND i.product_id = '${productId}'`);
      return rows.length ? rows[0].q : undefined;
    };
  });

  after(async () => {
    if (till) await till.close();
    if (mail) mail.kill('SIGTERM');
  });

  it('counts, keeps the draft across leaving, finishes and e-mails the count', async () => {
    await page.goto(till.base + '/conteo');
    assert.match(page.url(), /\/login$/);
    await page.locator('#username').fill(CASHIER.name);
    await page.locator('#password').fill(CASHIER.pin);
    await Promise.all([page.waitForURL(/\/pos$/), page.locator('button', { hasText: 'Ingresar' }).click()]);

    await page.goto(till.base + '/conteo');
    await Promise.all([
      page.waitForURL(/template=tpl-bodega/),
      page.locator('#template-picker').selectOption('tpl-bodega'),
    ]);
    const first = page.locator(`input[name="qty_${products[0].id}"]`);
    const second = page.locator(`input[name="qty_${products[1].id}"]`);
    assert.equal(await page.locator('#counted-rows').innerText(), '0');

    // A dot and letters never reach the field; one comma does.
    await first.pressSequentially('2.a,5,');
    assert.equal(await first.inputValue(), '2,5');
    assert.equal(await page.locator('.count-row').first().getAttribute('class'), 'count-row counted');
    assert.equal(await page.locator('#counted-rows').innerText(), '1');
    await page.locator('#save-status', { hasText: 'Borrador guardado' }).waitFor();
    assert.equal(await draftQty(products[0].id), 2.5);

    // Typed and left at once: the page sends the sheet as it goes.
    await second.pressSequentially('7');
    await Promise.all([page.waitForURL(/\/conteo\/historial$/), page.locator('a', { hasText: 'Historial' }).click()]);
    await waitFor('the draft sent on leaving', async () => (await draftQty(products[1].id)) === 7);
    await page.reload();
    await page.locator('td', { hasText: '📝 Borrador' }).waitFor();
    await Promise.all([page.waitForURL(/template=tpl-bodega/), page.locator('a', { hasText: 'Continuar →' }).click()]);

    await page.locator('.draft-banner', { hasText: 'Borrador en curso.' }).waitFor();
    assert.equal(await first.inputValue(), '2,5');
    assert.equal(await second.inputValue(), '7');
    assert.equal(await page.locator('#counted-rows').innerText(), '2');

    await second.fill('');
    await second.pressSequentially('4');
    const questions = [];
    page.once('dialog', (d) => { questions.push(d.message()); d.accept(); });
    await Promise.all([
      page.waitForURL(/msg=Conteo\+guardado\+correctamente/),
      page.locator('button', { hasText: '✓ Finalizar conteo' }).click(),
    ]);
    assert.deepEqual(questions, ['¿Finalizar y guardar el conteo?']);
    await page.locator('.alert', { hasText: 'Conteo guardado correctamente' }).waitFor();
    const stored = await till.pos.sql('mt',
      "SELECT c.status, c.user_name, c.local_code, group_concat(i.counted_qty, '/') AS q FROM " +
      "inventory_counts c JOIN (SELECT * FROM inventory_count_items ORDER BY position) i " +
      "ON i.count_id = c.id GROUP BY c.id");
    assert.deepEqual(stored, [{ status: 'completed', user_name: CASHIER.name, local_code: 'L-7', q: '2.5/4.0' }]);

    await page.locator('a', { hasText: 'Historial' }).click();
    await page.locator('a', { hasText: 'Ver / Enviar →' }).click();
    await page.locator('h1', { hasText: 'Bodega' }).waitFor();
    assert.equal(await page.locator('#recipient').inputValue(), 'dueno@tienda.cl');
    await page.locator('#recipient').fill('jefe@tienda.cl');
    await Promise.all([
      page.waitForURL(/msg=Correo\+enviado\+correctamente/),
      page.locator('button', { hasText: 'Enviar conteo' }).click(),
    ]);
    await page.locator('.alert', { hasText: 'Correo enviado correctamente' }).waitFor();

    const count = (await sentMail()).find((m) => String(m.subject).startsWith('[QueltPOS] Inventario Bodega'));
    assert.ok(count, 'the count e-mail reached the e-mail service');
    assert.equal(count.subject, '[QueltPOS] Inventario Bodega — co-test / br-test / term-1');
    assert.deepEqual(count.to, ['bodega@tienda.cl', 'dueno@tienda.cl', 'jefe@tienda.cl']);
    assert.equal(count.from, 'Quelt (POS) <caja@tienda.cl>');
    assert.deepEqual(Object.keys(count).sort(), ['from', 'html', 'subject', 'to']);
    assert.ok(count.html.includes('<strong>2.5</strong>'), count.html);

    assert.deepEqual(till.pageErrors, []);
    assert.deepEqual(till.foreign, []);
  });
});
