// A composite cup built through the preparation assistant (its summary naming the cart's total,
// promotions included), then a manual discount, in Debian's Chromium against the real
// executable on the demo data with an open shift. Run by ctest (handler_assistant_browser)
// through the browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openTill, pesos, screenshot } from '../../../../browser/harness.mjs';

let till;
let base;
let page;

const modalOpen = () =>
  page.evaluate(() => document.getElementById('modal-backdrop').classList.contains('active'));
const wizard = () => page.locator('#modal-content #assistant-wizard');
const cartLine = () => page.locator('#cart-container .cart-item', { hasText: 'Vaso Normal' });

describe('preparation assistant and manual discount', () => {
  before(async () => {
    till = await openTill({
      shift: true,
      finalScreenshot: 'assistant_flow.png',
    });
    ({ base, page } = till);
    page.on('dialog', (d) => d.accept());
  });

  after(async () => {
    if (till) await till.close();
  });

  it('builds a cup step by step and adds it to the ticket', async () => {
    await page.goto(base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');
    await page.locator('.cat-btn', { hasText: 'Helados' }).click();
    await page.locator('.product-card', { hasText: 'Vaso Normal' }).click();

    // The assistant opens in the modal above the untouched grid.
    await wizard().waitFor();
    assert.equal(await modalOpen(), true);
    assert.match(await page.locator('#assistant-title').innerText(), /Seleccione: Bases/);
    assert.match(await page.locator('.aw-kicker').innerText(), /Paso 1 de 3/);
    await cartLine().waitFor();
    assert.match(await cartLine().innerText(), /configurando/);

    // The base is required.
    await page.locator('.aw-next').click();
    await page.locator('.aw-error', { hasText: 'Selecciona una opción para continuar.' }).waitFor();

    await page.locator('.aw-option', { hasText: 'Crema' }).click();
    await page.locator('.aw-option.selected', { hasText: 'Crema' }).waitFor();
    await page.locator('.aw-next').click();

    // Extras: two toppings, counted by the step and priced into the cart at once.
    await page.locator('#assistant-title', { hasText: 'Adicionales' }).waitFor();
    await page.locator('.aw-option', { hasText: 'Manjar' }).click();
    await page.locator('.aw-counter', { hasText: '1' }).waitFor();
    await page.locator('.aw-option', { hasText: 'Palito' }).click();
    await page.locator('.aw-counter', { hasText: '2' }).waitFor();
    await screenshot(page, 'assistant_step.png');
    await page.locator('#cart-container .tot-subtotal', { hasText: '$3.300' }).waitFor();

    // A click on the backdrop does not end the preparation.
    await page.mouse.click(5, 5);
    assert.equal(await modalOpen(), true);

    await page.locator('.aw-next', { hasText: '(2)' }).click();
    await page.locator('#assistant-title', { hasText: 'Confirmar preparación' }).waitFor();
    await screenshot(page, 'assistant_summary.png');
    const review = await page.locator('.aw-review').textContent();
    assert.match(review, /Principal[\s\S]*Vaso Normal/);
    assert.match(review, /Base[\s\S]*Crema[\s\S]*Incluido/);
    assert.match(review, /Extra[\s\S]*Manjar[\s\S]*\+\$500/);
    assert.match(review, /Extra[\s\S]*Palito[\s\S]*\+\$300/);
    // Its total is what the cart will charge with the cup in it: $3.300 less the demo's
    // "10% Descuento General", the figure of the cart beneath.
    const total = pesos(await page.locator('.aw-total').innerText());
    assert.equal(total, 2970);
    assert.equal(pesos(await page.locator('#cart-container .cart-total').textContent()), total);

    await page.locator('.aw-confirm').click();
    await page.waitForFunction(
      () => !document.getElementById('modal-backdrop').classList.contains('active'),
    );
    assert.equal((await page.locator('#modal-content').innerHTML()).trim(), '');
    const line = await cartLine().innerText();
    assert.doesNotMatch(line, /configurando/);
    assert.match(line, /Crema/);
    assert.match(line, /Manjar/);
    assert.match(line, /Palito/);
    assert.match(line, /\$3\.300/);
    assert.equal(pesos(await page.locator('#cart-container .cart-total').textContent()), total);
  });

  it('applies a fixed manual discount from the status bar', async () => {
    await page.locator('#sb-descuentos .dd-btn').click();
    await page.locator('#sb-descuentos .dd-item', { hasText: 'Aplicar descuento' }).click();
    await page.locator('#modal-content .discount-form').waitFor();
    assert.equal(await modalOpen(), true);
    assert.match(await page.locator('.discount-subtotal').innerText(), /\$3\.300/);

    await page.locator('input[name="discount_type"][value="fixed"]').check();
    await page.locator('#discount-value').fill('1000');
    await page.locator('.discount-form button[type="submit"]').click();

    // The totals may be folded away while the payment panel is closed: read the text.
    await page.waitForFunction(() => {
      const row = document.querySelector('#cart-container .tot-discount');
      return row && row.textContent.includes('-$1.000');
    });
    await page.waitForFunction(
      () => !document.getElementById('modal-backdrop').classList.contains('active'),
    );
    assert.match(await page.locator('#cart-container .tot-subtotal').textContent(), /\$3\.300/);
  });

  it('shows the promotions the cart earns', async () => {
    await page.locator('#sb-promos .dd-btn').click();
    await page.locator('#sb-promos .dd-item', { hasText: 'Ver promociones' }).click();
    await page.locator('#modal-content .promos-panel').waitFor();
    const general = page.locator('.promo-row', { hasText: '10% Descuento General' });
    assert.match(await general.innerText(), /✓ Auto/);
    assert.match(await general.locator('.promo-saving').innerText(), /-\$330/);
    assert.match(
      await page.locator('.promo-row', { hasText: 'DESCUENTO15' }).innerText(),
      /Aplicar/,
    );
    await screenshot(page, 'promos_panel.png');
    // The filter hides the rows that do not match.
    await page.locator('.promos-filter').fill('débito');
    assert.equal(await general.isVisible(), false);
    await page.locator('#modal-content .modal-actions button', { hasText: 'Cerrar' }).click();
    assert.equal(await modalOpen(), false);
  });

  it('raised no script error and reached no other host', () => {
    assert.deepEqual(till.pageErrors, []);
    assert.deepEqual(till.foreign, []);
  });
});
