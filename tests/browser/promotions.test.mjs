// The promotion screens as the owner meets them, in Debian's Chromium against the real
// executable: sign in, switch the demo promotions off, make a promotion from an express preset,
// watch the builder's summary follow every change, save it, and see the selling screen apply it
// to a cash sale that the till stores with its discount. Run by ctest (browser_promotions).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { addToCart, openPayPanel, openSellingScreen, openTill, request, screenshot } from './harness.mjs';

const PASSWORD = 'clave-jefa';
let till;
let base;
let page;

const summary = () => page.locator('#b-summary');
async function summaryIs(text) {
  await page.waitForFunction(
    (t) => document.getElementById('b-summary').textContent === t, text, { timeout: 5000 },
  ).catch(() => {});
  assert.equal(await summary().textContent(), text);
}

describe('promotions from the console to the till', () => {
  before(async () => {
    till = await openTill({
      shift: true,
      env: { POS_ROOT_PASSWORD_HASH: PASSWORD },
      finalScreenshot: 'promotions.png',
    });
    ({ base, page } = till);
    page.on('dialog', (d) => d.accept());
    await page.goto(base + '/login');
    await page.locator('#username').fill('jefa');
    await page.locator('#password').fill(PASSWORD);
    await Promise.all([page.waitForNavigation(), page.locator('form[action="/login"] button[type="submit"], form[action="/login"] [type="submit"]').first().click()]);
  });

  after(async () => {
    if (till) await till.close();
  });

  it('makes a promotion from a preset and follows it in the builder', async () => {
    await page.goto(base + '/admin?section=promotions');
    await Promise.all([page.waitForNavigation(), page.locator('button', { hasText: 'Desactivar todas' }).click()]);
    await page.locator('.admin-banner', { hasText: 'Promociones desactivadas:' }).waitFor();

    // A money preset sends pesos times 100, its minimum in pesos; straight back to the list.
    const form = page.locator('#express-form');
    await page.locator('.preset-card', { hasText: 'Descuento $' }).click();
    assert.equal(await form.locator('[data-input="pct"]').isVisible(), false);
    await page.locator('#express-name').fill('Monto fijo');
    await form.locator('[data-field="money"]').fill('1500');
    await form.locator('[data-field="minamount"]').fill('5000');
    await form.locator('[data-field="then_edit"]').uncheck();
    await Promise.all([page.waitForNavigation(), form.locator('button[type="submit"]').click()]);
    await page.locator('.admin-banner', { hasText: 'Promoción creada' }).waitFor();
    const [fixed] = await till.pos.sql('mt', "SELECT type, value, min_amount, is_active FROM promotions WHERE name = 'Monto fijo'");
    assert.deepEqual(fixed, { type: 'fixed_amount', value: 150000, min_amount: 500000, is_active: 0 });

    await page.locator('.preset-card', { hasText: 'Descuento %' }).click();
    await form.waitFor();
    assert.equal(await page.locator('#express-name').inputValue(), 'Descuento % ');
    assert.equal(await form.locator('[data-input="money"]').isVisible(), false);
    await page.locator('#express-name').fill('Helado 20');
    await form.locator('[data-field="pct"]').fill('20');
    await form.locator('[data-field="activate"]').check();
    await Promise.all([page.waitForNavigation(), form.locator('button[type="submit"]').click()]);
    assert.match(page.url(), /\/admin\/promotions\/edit\//);
    await page.locator('.admin-banner', { hasText: 'Promoción creada: ajusta alcance y condiciones' }).waitFor();
    assert.equal(await page.locator('#b-name').inputValue(), 'Helado 20');
    await summaryIs('20% de descuento · sobre todo el catálogo');

    await page.locator('#b-categories .category-toggle', { hasText: 'Bebidas' }).click();
    await summaryIs('20% de descuento · sobre 1 categoría(s)');
    // The chosen category and type look chosen beside the others.
    const look = (l) => l.evaluate((el) => {
      const s = getComputedStyle(el);
      return s.backgroundColor + ' ' + s.boxShadow;
    });
    for (const kind of ['#b-categories .category-toggle', '#b-types .type-card']) {
      const other = page.locator(kind + ':not(.active)').first();
      assert.notEqual(await look(page.locator(kind + '.active')), await look(other), kind);
    }
    await page.locator('#b-preview .promo-scope-preview').waitFor();
    await page.locator('#b-categories .category-toggle', { hasText: 'Bebidas' }).click();
    await page.locator('#b-v-pct').fill('25');
    await page.locator('#b-days button', { hasText: 'Sáb' }).click();
    await page.locator('#b-days button', { hasText: 'Lun' }).click();
    await summaryIs('25% de descuento · sobre todo el catálogo · días: Sáb/Lun');
    await page.locator('#b-days button', { hasText: 'Sáb' }).click();
    await page.locator('#b-days button', { hasText: 'Lun' }).click();
    await page.locator('#b-apply-mode').selectOption('manual');
    await summaryIs('25% de descuento · sobre todo el catálogo · aplicación manual (cajero)');
    await page.locator('#b-apply-mode').selectOption('');

    // A type of its own phrase: a 2x1 with half off reads as "las más baratas".
    await page.locator('.type-card', { hasText: 'Lleva X paga Y' }).click();
    await page.locator('#b-v-pct').fill('50');
    await summaryIs('Lleva 2 y las 1 más baratas con 50% off · sobre todo el catálogo');
    await page.locator('#b-v-pct').fill('100');
    await summaryIs('Lleva 2 y 1 gratis · sobre todo el catálogo');
    await page.locator('.type-card', { hasText: 'Descuento %' }).click();
    await page.locator('#b-v-pct').fill('25');
    await screenshot(page, 'promotions_builder.png', { fullPage: true });

    // Submitting twice never doubles a field: the first round's hidden fields go first.
    await page.evaluate(() => {
      const f = document.getElementById('builder-form');
      f.dispatchEvent(new Event('submit', { cancelable: true }));
    });
    assert.equal(await page.locator('#builder-form input[type="hidden"][name="value"]').count(), 1);
    await Promise.all([page.waitForNavigation(), page.locator('#builder-form button[type="submit"]').click()]);
    await page.locator('.admin-banner', { hasText: 'Promoción actualizada' }).waitFor();
    const row = page.locator('.promo-table tr', { hasText: 'Helado 20' });
    assert.match(await row.innerText(), /Activa/);
    assert.match(await row.innerText(), /Descuento %/);
  });

  it('moves a promotion through the file: export, then upload it back', async () => {
    const id = await page.locator('.promo-table tr', { hasText: 'Helado 20' }).getAttribute('data-promo-id');
    const file = await page.evaluate(async (promo) => {
      const res = await fetch('/admin/promotions/export?id=' + encodeURIComponent(promo));
      return { type: res.headers.get('content-disposition'), text: await res.text() };
    }, id);
    assert.equal(file.type, 'attachment; filename="promo-helado-20.json"');
    assert.equal(JSON.parse(file.text).promotions[0].value, 25);
    await page.locator('input[name="import_file"]').setInputFiles({
      name: 'promo-helado-20.json', mimeType: 'application/json', buffer: Buffer.from(file.text),
    });
    await Promise.all([page.waitForNavigation(), page.locator('button', { hasText: 'Importar' }).click()]);
    await page.locator('.admin-banner', { hasText: 'Promociones importadas: 1' }).waitFor();
    assert.equal(await page.locator('.promo-table tr', { hasText: 'Helado 20' }).count(), 2);
    // The copy is switched off again, so that the sale below is discounted once.
    const copy = page.locator('.promo-table tr', { hasText: 'Helado 20' }).filter({ hasNot: page.locator(`[data-url$="${id}"]`) });
    await Promise.all([page.waitForNavigation(), copy.locator('button', { hasText: 'Eliminar' }).click()]);
    await page.locator('.admin-banner', { hasText: 'Promoción eliminada' }).waitFor();
    assert.equal(await page.locator('.promo-table tr', { hasText: 'Helado 20' }).count(), 1);
  });

  it('applies it to a sale on the selling screen', async () => {
    await page.goto(base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');
    await page.locator('.product-card', { hasText: 'Coca-Cola 350ml' }).first().click();
    const promo = page.locator('#cart-container .tot-promo', { hasText: 'Helado 20' });
    // The totals fold away until the payment buttons open; the row is there all the same.
    await promo.waitFor({ state: 'attached' });
    assert.match(await promo.textContent(), /-\$300/);
    assert.match(await page.locator('#cart-container .cart-total').textContent(), /\$900/);

    if (!(await page.locator('#cart-panel').evaluate((el) => el.classList.contains('pay-open')))) {
      await page.locator('#cart-container .pay-toggle').click();
    }
    await page.locator('#cart-container .pay-btn[data-method="cash"]').click();
    await page.locator('#modal-content .pay-cash').waitFor();
    await page.locator('#pc-amount').fill('2000');
    await page.locator('#modal-content button[type="submit"]').click();
    await page.locator('#cart-container .sale-complete.alert-success').waitFor();

    const sales = JSON.parse((await request(base, 'GET', '/api/sales')).body) || [];
    assert.equal(sales.length, 1);
    const sale = JSON.parse((await request(base, 'GET', '/api/sales/' + encodeURIComponent(sales[0].id))).body);
    assert.equal(sale.discount_total, 30000);
    assert.equal(sale.total, 90000);
    assert.deepEqual(till.pageErrors, []);
  });

  it('prices a code alone: the same total whether it comes after the lines or between them', async () => {
    // A 10 % code beside a non-stackable 1+1 weighed first, on products of the landing category.
    const post = (target, form) => page.evaluate(async ([t, f]) => {
      const res = await fetch(t, { method: 'POST', body: new URLSearchParams(f) });
      return res.status;
    }, [target, form]);
    assert.equal(await post('/admin/promotions/deactivate-all', {}), 200);
    for (const [name, sku, price] of [['Galleta Uno', 'GAL-UNO', '995'], ['Cereal Dos', 'CER-DOS', '2345']]) {
      assert.equal(await post('/admin/products/create', {
        name, sku, category_id: 'cat-bebidas', type: 'simple', price, cost: '0', tax_rate: '19', stock: '20', is_active: 'on',
      }), 200);
    }
    const [galleta] = await till.pos.sql('mt', "SELECT id FROM products WHERE sku = 'GAL-UNO'");
    assert.equal(await post('/admin/promotions/create', {
      name: 'Galleta 1+1', type: 'buy_x_get_y', value: '100', buy_quantity: '1', get_quantity: '1',
      product_ids: galleta.id, priority: '30', is_active: 'on',
    }), 200);
    assert.equal(await post('/admin/promotions/create', {
      name: 'Diez con código', type: 'promo_code', value: '10', promo_code: 'DIEZ', priority: '10', is_active: 'on',
    }), 200);

    const total = page.locator('#cart-container .cart-total');
    const applyCode = async () => {
      await page.locator('#sb-promos .dd-btn').click();
      await page.locator('#promo-code-input').fill('DIEZ');
      await page.locator('#sb-promos button', { hasText: 'Aplicar' }).click();
      await page.locator('#cart-container .promo-applied', { hasText: 'DIEZ' }).waitFor({ state: 'attached' });
    };
    const totalIs = async (text) => {
      await page.waitForFunction(
        (t) => document.querySelector('#cart-container .cart-total')?.textContent === t, text, { timeout: 5000 },
      ).catch(() => {});
      assert.equal(await total.textContent(), text);
    };
    const payCash = async () => {
      await openPayPanel(page);
      await page.locator('#cart-container .pay-btn[data-method="cash"]').click();
      await page.locator('#modal-content .pay-cash').waitFor();
      await page.locator('#pc-amount').fill('5000');
      await page.locator('#modal-content button[type="submit"]').click();
      const box = page.locator('#cart-container .sale-complete.alert-success');
      await box.waitFor();
      return Number(await box.locator('.sc-folio').innerText());
    };
    const stored = async (folio) => {
      const list = JSON.parse((await request(base, 'GET', '/api/sales')).body) || [];
      const sale = list.find((s) => s.folio_number === folio);
      assert.ok(sale, 'sale ' + folio + ' stored');
      return sale;
    };

    // The lines first, then the code.
    await openSellingScreen(page, base);
    await addToCart(page, 'Galleta Uno');
    await addToCart(page, 'Galleta Uno');
    await addToCart(page, 'Cereal Dos');
    await applyCode();
    assert.equal(await page.locator('#cart-message .alert-error').count(), 0);
    await totalIs('$2.906');
    const first = await stored(await payCash());

    // One unit and the other line, the code, then the second unit.
    await openSellingScreen(page, base);
    await addToCart(page, 'Galleta Uno');
    await addToCart(page, 'Cereal Dos');
    await applyCode();
    await addToCart(page, 'Galleta Uno');
    await totalIs('$2.906');
    const second = await stored(await payCash());

    for (const sale of [first, second]) {
      assert.equal(sale.total, 290600);
      assert.equal(sale.discount_total, 142900);
    }
    assert.deepEqual(till.pageErrors, []);
  });

  it('shows a promotion the cart takes through its code as applied, with its saving', async () => {
    const post = (target, form) => page.evaluate(async ([t, f]) => {
      const res = await fetch(t, { method: 'POST', body: new URLSearchParams(f) });
      return res.status;
    }, [target, form]);
    assert.equal(await post('/admin/promotions/deactivate-all', {}), 200);
    assert.equal(await post('/admin/products/create', {
      name: 'Libro Cuatro', sku: 'LIB-CUA', category_id: 'cat-bebidas', type: 'simple', price: '8950', cost: '0',
      tax_rate: '19', stock: '20', is_active: 'on',
    }), 200);
    assert.equal(await post('/admin/promotions/create', {
      name: 'Libro cuatro', type: 'percentage', value: '4', promo_code: 'LIBRO4', priority: '10', is_active: 'on',
    }), 200);
    const [cuatro] = await till.pos.sql('mt', "SELECT id FROM promotions WHERE promo_code = 'LIBRO4'");

    // The panel as the cashier opens it from the status bar, freshly drawn each time.
    const panelRow = async () => {
      // Whatever an earlier panel left in the dialog cannot be read as this one.
      await page.locator('#modal-content').evaluate((el) => { el.innerHTML = ''; });
      await page.locator('#sb-promos .dd-btn').click();
      await page.locator('#sb-promos .dd-item', { hasText: 'Ver promociones' }).click();
      const row = page.locator(`#modal-content tr[data-promo-id="${cuatro.id}"]`);
      await row.waitFor();
      const shown = {
        saving: (await row.locator('.promo-saving').innerText()).trim(),
        action: (await row.locator('td').last().innerText()).trim(),
      };
      await page.locator('#modal-content [data-action="close-modal"]').click();
      return shown;
    };

    await openSellingScreen(page, base);
    await addToCart(page, 'Libro Cuatro');
    assert.deepEqual(await panelRow(), { saving: '-$358', action: '✓ Auto' });

    await page.locator('#sb-promos .dd-btn').click();
    await page.locator('#promo-code-input').fill('LIBRO4');
    await page.locator('#sb-promos button', { hasText: 'Aplicar' }).click();
    await page.locator('#cart-container .promo-applied', { hasText: 'LIBRO4' }).waitFor({ state: 'attached' });
    assert.match(await page.locator('#cart-container .tot-discount').textContent(), /Descuento \(LIBRO4\)\s*-\$358/);
    assert.deepEqual(await panelRow(), { saving: '-$358', action: '✓ Por código' });
    assert.deepEqual(till.pageErrors, []);
  });
});
