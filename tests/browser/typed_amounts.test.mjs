// An amount a cashier types or taps reads on the screen as at the till, in Debian's Chromium
// against the real executable: the page's reader runs the same table of typed amounts as the
// till's C++ test (tests/handler/common/screen/testdata/typed_pesos.json), and every other kind of
// figure its table (typed_figures.json), refusals in the till's words included; the cash form and
// "Pago mixto" work out paid, missing and change, "Confirmar" and the change question from that
// reading ("2.000" is two thousand) and mark what the till refuses in the till's words; the cash
// form's keypad types as the keyboard does; the console's promotion amounts read the same way; and
// the demo's code adds to the general 10 %. Run by ctest (browser_typed_amounts).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

import {
  addToCart, openPayPanel, openSellingScreen, openTill, scan, screenshot, sourceDir, typeKeys,
} from './harness.mjs';

const PASSWORD = 'clave-jefa';
const SALE_CEILING = 1000000000;
const INVALID = 'El formulario de cobro es inválido';

let till;
let page;
const modal = () => page.locator('#modal-content');

const paysSent = () => till.requests.filter((u) => new URL(u).pathname === '/pos/pay').length;
const lastCash = async () => (await till.pos.sql('tx',
  "SELECT amount / 100 AS received, change_given / 100 AS change FROM payments WHERE method = 'cash' ORDER BY rowid DESC LIMIT 1"))[0];

// A cart of Coca-Cola ($1.200, $1.080 after the demo's general 10 %) and its payment buttons.
async function newCart() {
  await openSellingScreen(page, till.base);
  await page.evaluate(() => fetch('/pos/cart/clear', { method: 'POST', headers: { 'HX-Request': 'true' } }));
  await openSellingScreen(page, till.base);
  await addToCart(page, 'Coca-Cola 350ml');
  await openPayPanel(page);
}
async function openCash() {
  await page.locator('#cart-container .pay-btn[data-method="cash"]').click();
  const form = modal().locator('.pay-cash');
  await form.waitFor();
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'pc-amount');
  return form;
}
async function openMixed() {
  await page.locator('#cart-container .pay-mixed').click();
  const form = modal().locator('.pay-multi');
  await form.waitFor();
  return form;
}
async function saleCompleted() {
  const box = page.locator('#cart-container .sale-complete.alert-success');
  const refused = modal().locator('.pf-message .alert-error').or(page.locator('#cart-message .alert-error'));
  await box.or(refused).first().waitFor();
  assert.equal(await refused.count(), 0, 'refused: ' + (await refused.allInnerTexts()).join(' '));
}
const selection = (l) => l.evaluate((el) => [el.selectionStart, el.selectionEnd]);

describe('typed amounts at the till', () => {
  before(async () => {
    till = await openTill({ shift: true, env: { POS_ROOT_PASSWORD_HASH: PASSWORD }, finalScreenshot: 'typed_amounts.png' });
    ({ page } = till);
  });

  after(async () => {
    if (till) await till.close();
  });

  it('reads the shared table of typed amounts exactly as the till does', async () => {
    const file = path.join(sourceDir, 'tests/handler/common/screen/testdata/typed_pesos.json');
    const { cases } = JSON.parse(await readFile(file, 'utf8'));
    await openSellingScreen(page, till.base);
    const got = await page.evaluate(([list, ceiling]) => list.map((c) =>
      window.posTypedPesos.read(c.text, c.most ?? ceiling, !!c.minus)), [cases, SALE_CEILING]);
    const wrong = cases.filter((c, i) => (c.pesos !== undefined
      ? got[i].pesos !== c.pesos
      : got[i].fault !== c.refused)).map((c) => JSON.stringify(c) + ' read ' + JSON.stringify(got[cases.indexOf(c)]));
    assert.deepEqual(wrong, []);
    assert.ok(cases.length > 40);
  });

  it('reads the shared table of every kind of figure exactly as the till does, in its words', async () => {
    const dir = path.join(sourceDir, 'tests/handler/common/screen/testdata');
    const { kinds } = JSON.parse(await readFile(path.join(dir, 'typed_figures.json'), 'utf8'));
    const amounts = JSON.parse(await readFile(path.join(dir, 'typed_pesos.json'), 'utf8')).cases
      .map((c) => ({ ...c, value: c.pesos }));
    const runs = Object.entries(kinds).map(([kind, section]) => [kind, section.defaults || {}, section.cases]);
    runs.push(['pesos', { most: SALE_CEILING }, amounts]);
    assert.equal(runs.length, 6);
    // Every page carries the reader: the selling screen and the console alike.
    for (const where of ['/pos', '/login']) {
      await page.goto(till.base + where);
      assert.equal(await page.evaluate(() => typeof window.posTypedFigures.read), 'function', where);
    }
    await openSellingScreen(page, till.base);
    const wrong = await page.evaluate((list) => {
      const out = [];
      for (const [kind, defaults, cases] of list) {
        for (const c of cases) {
          const opts = { ...defaults };
          for (const k of ['most', 'minus', 'decimals']) if (c[k] !== undefined) opts[k] = c[k];
          const got = window.posTypedFigures.read(kind, c.text, opts);
          const said = window.posTypedFigures.refusal(kind, c.label || '', c.text, opts);
          const ok = c.value !== undefined
            ? got.value === c.value && said === ''
            : got.fault === c.refused && (c.refusal === undefined || said === c.refusal);
          if (!ok) out.push(kind + ' ' + JSON.stringify(c) + ' read ' + JSON.stringify(got) + ' said ' + said);
        }
      }
      return out;
    }, runs);
    assert.deepEqual(wrong, []);
  });

  it('the cash form reads "2.000" as two thousand and refuses what the till refuses, in its words', async () => {
    await newCart();
    const form = await openCash();
    const total = Number(await form.getAttribute('data-total'));
    assert.equal(total, 1080);
    const amount = page.locator('#pc-amount');
    const result = page.locator('#pc-result');
    const confirm = form.locator('.pf-confirm');
    // Typed as a person types: the field takes "2.000" as it stands.
    await typeKeys(page, '2.000', { gapMs: 110 });
    assert.equal(await amount.inputValue(), '2.000');
    assert.equal(await result.innerText(), 'Vuelto: $920');
    assert.equal(await confirm.isDisabled(), false);
    for (const [typed, says] of [['2,5', INVALID], ['2.00', INVALID], ['1e3', INVALID],
      ['1.000.000.001', 'Monto recibido fuera de rango']]) {
      await amount.fill(typed);
      assert.equal(await result.innerText(), says, typed);
      assert.equal(await amount.evaluate((el) => el.validationMessage), says, typed);
      assert.equal(await confirm.isDisabled(), true, typed);
    }
    await amount.fill('500');
    assert.equal(await result.innerText(), 'Falta: $580');
    assert.equal(await amount.evaluate((el) => el.validationMessage), 'Pago insuficiente: faltan $580');
    assert.equal(await confirm.isDisabled(), true);
    await amount.fill('');
    assert.equal(await result.innerText(), 'Falta: $1.080');
    assert.equal(await confirm.isDisabled(), true);
    assert.equal(paysSent(), 0);

    await amount.fill('2.000');
    await page.keyboard.press('Enter');
    await saleCompleted();
    assert.deepEqual(await lastCash(), { received: 2000, change: 920 });
  });

  it('"Pago mixto" reads "2.000" and "25.000" as the till does and asks about the large change', async () => {
    await newCart();
    const form = await openMixed();
    const row = form.locator('.pm-row').first();
    await row.locator('.pm-method').selectOption('cash');
    const amount = row.locator('.pm-amount');
    await amount.fill('2.000');
    assert.equal(await page.locator('#pm-paid').innerText(), '$2.000');
    assert.equal(await page.locator('#pm-left-label').innerText(), 'Vuelto');
    assert.equal(await page.locator('#pm-left').innerText(), '$920');

    // What the till cannot read is marked in its words, and nothing is sent.
    await amount.fill('2,000');
    assert.equal(await amount.evaluate((el) => el.validationMessage), INVALID);
    const sent = paysSent();
    await form.locator('button[type="submit"]').click();
    assert.equal(paysSent(), sent);

    // $23.920 of change is past the largest note: the page asks as the till would.
    await amount.fill('25.000');
    assert.equal(await page.locator('#pm-paid').innerText(), '$25.000');
    assert.equal(await page.locator('#pm-left').innerText(), '$23.920');
    await form.locator('button[type="submit"]').click();
    const question = form.locator('.pf-question');
    await question.waitFor();
    assert.equal(await question.locator('.pf-question-text').innerText(), '¿Recibió $25.000? El vuelto sería $23.920');
    assert.equal(paysSent(), sent);
    await screenshot(page, 'typed_amounts_mixed_question.png');
    await question.locator('button', { hasText: 'Sí, confirmar' }).click();
    await saleCompleted();
    assert.deepEqual(await lastCash(), { received: 25000, change: 23920 });
  });

  it('the keypad types as the keyboard does: over the selection, "C" clears, "⌫" takes a digit', async () => {
    await newCart();
    const form = await openCash();
    const amount = page.locator('#pc-amount');
    const result = page.locator('#pc-result');
    const confirm = form.locator('.pf-confirm');
    const key = (k) => form.locator('.pc-key').filter({ hasText: new RegExp('^' + k.replace(/[$+.]/g, '\\$&') + '$') });
    // The form opens with its total selected: the first tap replaces it.
    assert.deepEqual(await selection(amount), [0, 4]);
    for (const k of ['5', '0', '0', '0']) await key(k).click();
    assert.equal(await amount.inputValue(), '5000');
    assert.equal(await result.innerText(), 'Vuelto: $3.920');
    // The taps never took the focus from the amount.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pc-amount');

    // "5" alone over the selected amount is five pesos: missing, not confirmable.
    await amount.evaluate((el) => el.select());
    await key('5').click();
    assert.equal(await amount.inputValue(), '5');
    assert.equal(await result.innerText(), 'Falta: $1.075');
    assert.equal(await confirm.isDisabled(), true);
    await key('⌫').click();
    assert.equal(await amount.inputValue(), '');
    for (const k of ['1', '2', '3', '4']) await key(k).click();
    // Part of the amount selected: a tap replaces that part only; "⌫" takes the digit before the
    // caret, or the selection.
    await amount.evaluate((el) => el.setSelectionRange(1, 3));
    await key('9').click();
    assert.equal(await amount.inputValue(), '194');
    await key('⌫').click();
    assert.equal(await amount.inputValue(), '14');
    await amount.evaluate((el) => el.setSelectionRange(0, 2));
    await key('⌫').click();
    assert.equal(await amount.inputValue(), '');
    await key('0').click();
    await key('7').click();
    assert.equal(await amount.inputValue(), '7');
    await key('C').click();
    assert.equal(await amount.inputValue(), '');
    // The keyboard and the keypad together: "2.000" typed, "+ $1.000" added to what it reads.
    await typeKeys(page, '2.000', { gapMs: 110 });
    await key('+ $1.000').click();
    assert.equal(await amount.inputValue(), '3000');
    assert.equal(await result.innerText(), 'Vuelto: $1.920');
    await screenshot(page, 'typed_amounts_keypad.png');
    await confirm.click();
    await saleCompleted();
    assert.deepEqual(await lastCash(), { received: 3000, change: 1920 });
  });

  it('the demo code adds to the general 10 %: a $4.000 cart pays $3.000', async () => {
    await openSellingScreen(page, till.base);
    await page.evaluate(() => fetch('/pos/cart/clear', { method: 'POST', headers: { 'HX-Request': 'true' } }));
    await openSellingScreen(page, till.base);
    // Café Espresso ($1.500) and Papas Fritas ($2.500), scanned.
    await scan(page, '7800000000042');
    await page.locator('#cart-container .cart-item', { hasText: 'Café Espresso' }).waitFor();
    await scan(page, '7800000000127');
    await page.locator('#cart-container .cart-item', { hasText: 'Papas Fritas' }).waitFor();
    await page.locator('#sb-promos .dd-btn').click();
    await page.locator('#promo-code-input').fill('DESCUENTO15');
    await page.locator('#sb-promos button', { hasText: 'Aplicar' }).click();
    await page.locator('#cart-container .promo-applied', { hasText: 'DESCUENTO15' }).waitFor({ state: 'attached' });
    await openPayPanel(page);
    const form = await openCash();
    assert.equal(Number(await form.getAttribute('data-total')), 3000);
    await form.locator('.pf-confirm').click();
    await saleCompleted();
    const [sale] = await till.pos.sql('tx', 'SELECT subtotal / 100 AS subtotal, total / 100 AS total FROM sales ORDER BY rowid DESC LIMIT 1');
    assert.deepEqual(sale, { subtotal: 4000, total: 3000 });
  });

  it('the console reads a promotion amount as the till does', async () => {
    await page.goto(till.base + '/login');
    await page.locator('#username').fill('jefa');
    await page.locator('#password').fill(PASSWORD);
    await Promise.all([page.waitForNavigation(), page.locator('form[action="/login"] [type="submit"]').first().click()]);
    await page.goto(till.base + '/admin?section=promotions');
    const form = page.locator('#express-form');
    await page.locator('.preset-card', { hasText: 'Descuento $' }).click();
    await page.locator('#express-name').fill('Dos mil');
    const value = form.locator('[data-field="money"]');
    const minimum = form.locator('[data-field="minamount"]');
    // Refused in the till's words before anything is sent.
    await value.fill('2,5');
    assert.equal(await value.evaluate((el) => el.validationMessage), 'Precio inválido: "2,5"');
    await value.fill('2.000');
    await minimum.fill('12.000.000.000');
    assert.equal(await minimum.evaluate((el) => el.validationMessage),
      'Precio inválido: "12.000.000.000" en «Monto mínimo» (máximo $1.000.000.000)');
    await minimum.fill('5.000');
    assert.equal(await value.evaluate((el) => el.validationMessage), '');
    await form.locator('[data-field="then_edit"]').check();
    await Promise.all([page.waitForNavigation(), form.locator('button[type="submit"]').click()]);
    const [made] = await till.pos.sql('mt', "SELECT value, min_amount FROM promotions WHERE name = 'Dos mil'");
    assert.deepEqual(made, { value: 200000, min_amount: 500000 });

    // The builder of the same promotion: its amount typed with a thousands point.
    await page.locator('#b-v-money').waitFor();
    assert.equal(await page.locator('#b-v-money').inputValue(), '2000');
    await page.locator('#b-v-money').fill('3.500');
    await page.waitForFunction(() => document.getElementById('b-summary').textContent.includes('$3500'));
    await page.locator('#b-max-discount').fill('1.500');
    await Promise.all([page.waitForNavigation(), page.locator('#builder-form button[type="submit"]').click()]);
    const [edited] = await till.pos.sql('mt', "SELECT value, max_discount FROM promotions WHERE name = 'Dos mil'");
    assert.deepEqual(edited, { value: 350000, max_discount: 150000 });
    assert.deepEqual(till.pageErrors, []);
  });
});
