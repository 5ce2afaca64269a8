// A barcode scanner is a keyboard: the code typed a few milliseconds a key, then Enter or Tab,
// into whatever has the focus. In Debian's Chromium against the real executable: a scan lands in
// the cart once, whatever is open, even with a busy till's pauses and a late Enter, and never
// pays, charges or discounts; a person's typing lands at once where it was typed and stays;
// dialogs hold the focus and close with Escape; scans sent while earlier ones are loading all
// count, in order; a declined card is never charged again by a scan (the bridge faked by
// tests/fakes). Run by ctest (browser_scanner) through the browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import {
  openPayPanel, openTill, pesos, request, scan, screenshot, startFakeService, typeByHand, typeKeys,
} from './harness.mjs';

const COCA = '7800000000011';
const AGUA = '7800000000028';
const CHIPS = '7800000000301';
const CUP = '7800000000509';

const activeId = (page) => page.evaluate(() => (document.activeElement ? document.activeElement.id : ''));
const focusInDialog = (page) =>
  page.evaluate(() => document.getElementById('modal-backdrop').contains(document.activeElement));
const modalOpen = (page) =>
  page.evaluate(() => document.getElementById('modal-backdrop').classList.contains('active'));
// The cart's lines as shown: name (without its marks) and quantity.
const lines = (page) => page.locator('#cart-container .cart-item').evaluateAll((items) =>
  items.map((el) => {
    const name = el.querySelector('.ci-name').cloneNode(true);
    name.querySelectorAll('span').forEach((mark) => mark.remove());
    return { name: name.textContent.trim(), qty: Number(el.querySelector('.qty-value').textContent) };
  }));

async function ready(page, base) {
  await page.goto(base + '/pos');
  await page.waitForFunction(() => typeof window.htmx === 'object' && window.posScanner);
}

async function waitForLine(page, name, qty = 1) {
  await page.waitForFunction(([n, q]) => [...document.querySelectorAll('#cart-container .cart-item')]
    .some((el) => el.querySelector('.ci-name').textContent.includes(n) &&
      Number(el.querySelector('.qty-value').textContent) === q), [name, qty], { timeout: 15000 });
}

async function closed(page) {
  await page.waitForFunction(() => !document.getElementById('modal-backdrop').classList.contains('active'));
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'barcode-input');
}

// The dialogs of the selling screen, each opened as a cashier does with Coca-Cola in the cart.
async function openCash(page) {
  await openPayPanel(page);
  await page.locator('#cart-container .pay-btn[data-method="cash"]').click();
  await page.locator('#modal-content #pc-amount').waitFor();
  await page.waitForFunction(() => document.activeElement.id === 'pc-amount');
}
async function openMixed(page) {
  await openPayPanel(page);
  await page.locator('#cart-container .pay-mixed').click();
  await page.locator('#modal-content #pay-multi').waitFor();
}
async function openDiscount(page, kind) {
  await page.locator('#sb-descuentos .dd-btn').click();
  await page.locator('#sb-descuentos .dd-item[hx-get="/pos/discount/form"]').click();
  await page.locator(`#modal-content input[name="discount_type"][value="${kind}"]`).check();
  await page.locator('#modal-content #discount-value').focus();
}
async function openShiftInfo(page) {
  await page.locator('#dd-jornada .dd-btn').click();
  await page.locator('#dd-jornada .dd-item', { hasText: 'Info Jornada' }).click();
  await page.locator('#modal-content .shift-info').waitFor();
}
async function openPromotions(page) {
  await page.locator('#sb-promos .dd-btn').click();
  await page.locator('#sb-promos .dd-item', { hasText: 'Ver promociones' }).click();
  await page.locator('#modal-content .promos-panel').waitFor();
}
async function openCup(page) {
  await scan(page, CUP);
  await page.locator('#modal-content #assistant-wizard').waitFor();
}

const DIALOGS = [
  { name: 'the cash form', open: openCash, closesWith: 'vuelva a cobrar' },
  { name: '"Pago mixto"', open: openMixed, closesWith: 'vuelva a cobrar' },
  { name: 'a fixed discount', open: (p) => openDiscount(p, 'fixed'), closesWith: 'vuelva a abrir el descuento' },
  { name: 'a percentage discount', open: (p) => openDiscount(p, 'percentage'), closesWith: 'vuelva a abrir el descuento' },
  { name: '"Info Jornada"', open: openShiftInfo },
  { name: 'the promotions', open: openPromotions },
  { name: 'the cup assistant', open: openCup, asks: true },
];

// Where the keys of the cases below go, from a sale with Coca-Cola in it.
const cash = ({ value, select } = {}) => ({
  field: '#pc-amount',
  async open(page) {
    await openCash(page);
    if (value !== undefined) await page.locator('#pc-amount').fill(value);
    if (select) await page.locator('#pc-amount').evaluate((el) => el.select());
  },
});
const search = ({ value = '', select } = {}) => ({
  field: '#search-input',
  async open(page) {
    await page.locator('#search-input').fill(value);
    if (select) await page.locator('#search-input').evaluate((el) => el.select());
  },
});
const barcode = () => ({ field: '#barcode-input', open: (page) => page.locator('#barcode-input').focus() });
// No field focused: a first digit takes the focus to the barcode field.
const nowhere = () => ({ field: '#barcode-input', open: (page) => page.evaluate(() => document.activeElement.blur()) });
const customer = ({ value = '' } = {}) => ({
  field: '#customer-name',
  async open(page) {
    await page.locator('#customer-name').fill(value);
    await page.locator('#customer-name').focus();
  },
});
const promoCode = ({ value = '' } = {}) => ({
  field: '#promo-code-input',
  async open(page) {
    await page.locator('#sb-promos .dd-btn').click();
    await page.locator('#promo-code-input').fill(value);
    await page.locator('#promo-code-input').focus();
  },
  // The next scan goes to the barcode field.
  leave: (page) => page.locator('#barcode-input').focus(),
});
// The reference of "Pago mixto"'s first row, for a method that needs none.
const reference = () => ({
  field: '#modal-content .pm-reference',
  async open(page) {
    await openMixed(page);
    await page.locator('#modal-content .pm-reference').first().focus();
  },
  async leave(page) {
    await page.keyboard.press('Escape');
    await closed(page);
  },
});
// A number field (the manual discount's value), its value selected.
const discountValue = (value) => ({
  field: '#discount-value',
  async open(page) {
    await openDiscount(page, 'fixed');
    await page.locator('#discount-value').fill(value);
    await page.locator('#discount-value').evaluate((el) => el.select());
  },
});

// Keys as people and scanners send them (the pace by the events' own time stamps): what the
// field they went into reads right after them (`keeps`: what it read before), and which codes
// went to the lookup.
const JITTER = [4, 4, 90, 4, 4, 120, 4, 4, 60, 4, 4, 4];
const SPLIT = [4, 4, 4, 4, 400, 4, 4, 4, 4, 4, 4, 4];
const UNKNOWN = '78012347';
const NOT_FOUND = 'Producto no encontrado para código: ' + UNKNOWN;
const KEYS = [
  { name: 'a fast typist over the selected cash amount', into: cash({ select: true }),
    text: '20000', gapMs: [30, 45, 38, 42], reads: '20000', sent: [] },
  { name: '"Torta" typed at 40 ms in the search, then Enter', into: search(),
    text: 'Torta', gapMs: 40, end: 'Enter', reads: 'Torta', sent: [], shows: 'Torta de Chocolate' },
  { name: 'a key held down in the search, then Enter', into: search(),
    text: '00000000', gapMs: 33, autoRepeat: true, end: 'Enter', reads: '00000000', sent: [] },
  { name: 'a scan with a busy till\'s pauses, into the search', into: search({ value: 'coca' }),
    text: AGUA, gapMs: JITTER, end: 'Enter', keeps: true, sent: [AGUA] },
  { name: 'a scan over the selected search', into: search({ value: 'coca', select: true }),
    text: AGUA, end: 'Enter', keeps: true, selected: [0, 4], sent: [AGUA] },
  { name: 'a scan ending in Tab, into the search', into: search({ value: 'coca' }),
    text: AGUA, end: 'Tab', keeps: true, sent: [AGUA] },
  { name: 'a scan prefixed "]E0", into the search', into: search(),
    text: ']E0' + AGUA, end: 'Enter', keeps: true, sent: [AGUA] },
  { name: 'a scan whose Enter comes 300 ms late, into the emptied cash amount', into: cash({ value: '' }),
    text: UNKNOWN, gapMs: 5, end: 'Enter', endMs: 300, keeps: true, sent: [UNKNOWN], says: NOT_FOUND },
  { name: 'a scan whose Enter comes 900 ms late, over the selected cash amount', into: cash({ select: true }),
    text: UNKNOWN, gapMs: 5, end: 'Enter', endMs: 900, keeps: true, sent: [UNKNOWN], says: NOT_FOUND },
  { name: 'a scan with pauses ending in Tab, over the selected cash amount', into: cash({ select: true }),
    text: UNKNOWN + '0000', gapMs: JITTER, end: 'Tab', keeps: true, sent: [UNKNOWN + '0000'],
    says: NOT_FOUND + '0000' },
  { name: 'a scan into the barcode field', into: barcode(),
    text: AGUA, end: 'Enter', reads: '', sent: [AGUA] },
  { name: 'a scan ending in Tab, into the barcode field', into: barcode(),
    text: AGUA, end: 'Tab', reads: '', sent: [AGUA] },
  { name: 'a scan prefixed "]E0", into the barcode field', into: barcode(),
    text: ']E0' + AGUA, end: 'Enter', reads: '', sent: [AGUA] },
  { name: 'a scan prefixed "]E0", with no field focused', into: nowhere(),
    text: ']E0' + AGUA, end: 'Enter', reads: '', focus: 'barcode-input', sent: [AGUA] },
  // A pause past 150 ms ends a run: the five keys before it are too few for a scan and stay;
  // the keys after it are a scan, looked up alone.
  { name: 'a scan split by a long pause, in the barcode field', into: barcode(),
    text: AGUA, gapMs: SPLIT, end: 'Enter', reads: AGUA.slice(0, 5), sent: [AGUA.slice(5)],
    says: 'Producto no encontrado para código: ' + AGUA.slice(5) },
  { name: 'a code typed slowly in the barcode field, then Enter', into: barcode(),
    text: AGUA, gapMs: 160, end: 'Enter', reads: '', sent: [AGUA] },
  // A scan starts where the keys turn scanner-fast: a person's keys before it stay.
  { name: 'a person\'s key and a scan 100 ms later, in the search', into: search(),
    text: 'c' + AGUA, gapMs: [100, ...Array(12).fill(4)], end: 'Enter', reads: 'c', sent: [AGUA] },
  { name: 'a person\'s word and a scan 60 ms after it, in the customer field', into: customer(),
    text: 'Ana' + AGUA, gapMs: [120, 90, 60, ...Array(12).fill(4)], end: 'Enter', reads: 'Ana', sent: [AGUA],
    anyFocus: true },  // the cart's answer, when it is in, gives the barcode field the focus
  { name: '"78" typed by hand in the barcode field, then a scan', into: barcode(),
    text: '78' + AGUA, gapMs: [110, 110, ...Array(12).fill(4)], end: 'Enter', reads: '78', sent: [AGUA] },
  { name: '"78" typed by hand in the barcode field, a pause, then a scan', into: barcode(),
    text: '78' + AGUA, gapMs: [110, 400, ...Array(12).fill(4)], end: 'Enter', reads: '78', sent: [AGUA] },
  { name: 'a held "7777777", then a scan prefixed "]E0", in the barcode field', into: barcode(),
    pre: { text: '7777777', gapMs: 33, autoRepeat: true },
    text: ']E0' + AGUA, end: 'Enter', reads: '7777777', sent: [AGUA] },
  // Stalls of 35-150 ms inside a scan never split it.
  { name: 'a scan with two 40 ms gaps in a row, into the search', into: search({ value: 'coca' }),
    text: AGUA, gapMs: [4, 4, 4, 4, 4, 40, 40, 4, 4, 4, 4, 4], end: 'Enter', keeps: true, sent: [AGUA] },
  { name: 'a scan with 40-120 ms stalls, into the barcode field', into: barcode(),
    text: AGUA, gapMs: [4, 40, 4, 120, 4, 4, 80, 45, 4, 140, 4, 4], end: 'Enter', reads: '', sent: [AGUA] },
  { name: 'an unknown code with stalls over the selected cash amount, ending in Tab', into: cash({ select: true }),
    text: UNKNOWN, gapMs: [4, 60, 60, 4, 4, 140, 4], end: 'Tab', keeps: true, selectedAll: true,
    says: NOT_FOUND, sent: [UNKNOWN] },
  // An unknown code goes back where it was typed, as typed, beside the notice; an amount comes
  // back as it was, selected, so the next keys replace it.
  { name: 'an unknown code scanned into the search', into: search({ value: 'co' }),
    text: UNKNOWN, end: 'Enter', keeps: true, says: NOT_FOUND, answered: 'co' + UNKNOWN, sent: [UNKNOWN] },
  { name: 'an unknown code scanned into the customer field', into: customer(),
    text: ']E0' + UNKNOWN, end: 'Enter', keeps: true, says: NOT_FOUND, answered: UNKNOWN, sent: [UNKNOWN] },
  { name: 'an unknown code scanned over the selected cash amount', into: cash({ select: true }),
    text: UNKNOWN, end: 'Enter', keeps: true, selectedAll: true, says: NOT_FOUND, sent: [UNKNOWN],
    then: { text: '5000', reads: '5000' } },
  { name: 'an unknown code scanned over a selected number field', into: discountValue('150'),
    text: UNKNOWN, end: 'Enter', keeps: true, says: NOT_FOUND, sent: [UNKNOWN], then: { text: '9', reads: '9' } },
  // The fields that hold a code keep a scan as their text; its Enter neither applies nor pays.
  { name: 'a coupon scanned into the promotion code field', into: promoCode(),
    text: AGUA, end: 'Enter', reads: AGUA, sent: [] },
  { name: 'a coupon prefixed "]E0" scanned after a person\'s "A"', into: promoCode(),
    text: 'A]E0' + AGUA, gapMs: [90, ...Array(15).fill(4)], end: 'Enter', reads: 'A' + AGUA, sent: [] },
  { name: 'a voucher scanned into "Pago mixto"\'s reference', into: reference(),
    text: '4051234567', end: 'Enter', reads: '4051234567', sent: [] },
];
// A person at 60-150 ms a key, and a fast hand at 25-45 ms, in every field: as typed, and
// nothing looked up but what the barcode field's Enter sends.
const PERSON = [110, 60, 150, 95, 72, 130, 64, 88, 141, 70, 99, 61, 120, 85];
const FAST_HAND = [30, 45, 28, 41, 33, 38, 25, 44, 31, 36, 27, 42, 34, 39];
const FAST_HAND_QUICK = [26, 31, 44, 27, 29, 41, 33, 25, 30, 45, 28, 32, 26, 40];
for (const [pace, gapMs] of [['a person', PERSON], ['a fast hand', FAST_HAND], ['a quicker fast hand', FAST_HAND_QUICK]]) {
  if (pace === 'a person') {
    KEYS.push(
      { name: `${pace} types a code in the search`, into: search(), text: AGUA, gapMs, reads: AGUA, sent: [] },
      { name: `${pace} types a name in the customer field`, into: customer(), text: 'Juan Pérez', gapMs, reads: 'Juan Pérez', sent: [] },
      { name: `${pace} types a code in the barcode field`, into: barcode(), text: AGUA, gapMs, end: 'Enter', reads: '', sent: [AGUA] },
      { name: `${pace} types a voucher number in the reference`, into: reference(), text: '4051234567', gapMs, reads: '4051234567', sent: [] },
    );
  }
  KEYS.push(
    { name: `${pace} types an amount over the selected cash amount`, into: cash({ select: true }), text: '25000', gapMs, reads: '25000', sent: [] },
    { name: `${pace} types "25.000" over the selected cash amount`, into: cash({ select: true }), text: '25.000', gapMs, reads: '25.000', sent: [] },
  );
}


describe('a scanner at the till', () => {
  let till;
  let page;
  let base;
  const sales = async () => (await till.pos.sql('tx', 'SELECT COUNT(*) AS n FROM sales'))[0].n;

  before(async () => {
    till = await openTill({ shift: true, setup: { scale: { enabled: true } }, finalScreenshot: 'scanner.png' });
    ({ page, base } = till);
    await till.pos.sql('mt', `UPDATE products SET barcode = '${CUP}' WHERE id = 'prod-vaso-grande'`);
    // Sold by weight: scale labels carry its code 00123.
    await till.pos.sql('mt', "UPDATE products SET barcode = '00123' WHERE id = 'prod-021'");
  });

  after(async () => {
    if (till) await till.close();
  });

  // Each case starts from an empty cart with Coca-Cola scanned in.
  async function freshSale() {
    await ready(page, base);
    await page.evaluate(() => fetch('/pos/cart/clear', { method: 'POST', headers: { 'HX-Request': 'true' } }));
    await ready(page, base);
    assert.equal(await activeId(page), 'barcode-input');
    await scan(page, COCA);
    await waitForLine(page, 'Coca-Cola 350ml');
    assert.equal(await page.locator('#barcode-input').inputValue(), '');
  }

  it('puts a scan into the cart from any dialog, never into the dialog', async () => {
    const problems = [];
    for (const d of DIALOGS) {
      await freshSale();
      await d.open(page);
      if (!(await focusInDialog(page))) problems.push(d.name + ': the dialog did not take the focus');

      await scan(page, AGUA);
      await waitForLine(page, 'Agua Mineral 500ml');
      if (d.closesWith) {
        // Its figures were the old total: it closes and says why.
        await closed(page);
        const said = await page.locator('#cart-message .alert-warn').innerText();
        if (!said.includes(d.closesWith)) problems.push(d.name + ': said ' + JSON.stringify(said));
      } else {
        if (!(await modalOpen(page))) problems.push(d.name + ': the dialog closed');
        if (!(await focusInDialog(page))) problems.push(d.name + ': the focus left the dialog');
      }
      const cart = await lines(page);
      if (cart.filter((l) => l.name === 'Agua Mineral 500ml').length !== 1) {
        problems.push(d.name + ': cart ' + JSON.stringify(cart));
      }
      if (await page.locator('#cart-container .tot-discount').count() > 0) problems.push(d.name + ': discounted');
      if (await sales() !== 0) problems.push(d.name + ': a sale was stored');
      if (await page.locator('#barcode-input').inputValue() !== '') problems.push(d.name + ': code left in the field');
      if (d.name === 'the cup assistant') {
        // One preparation at a time, and the cashier reads it.
        await scan(page, CUP);
        await page.locator('#modal-content .aw-error',
          { hasText: 'Termine la preparación de Vaso Grande antes de empezar otra' }).waitFor();
        if ((await lines(page)).filter((l) => l.name === 'Vaso Grande').length !== 1) problems.push('a second cup');
        await screenshot(page, 'scanner_second_cup.png');
      }
    }
    assert.deepEqual(problems, []);
    assert.deepEqual(till.pageErrors, []);
  });

  it('closes every dialog with Escape and gives the focus back to the barcode field', async () => {
    const problems = [];
    for (const d of DIALOGS) {
      await freshSale();
      await d.open(page);
      if (!(await focusInDialog(page))) problems.push(d.name + ': the dialog did not take the focus');
      // Tab cannot reach the buttons behind the dialog.
      for (let i = 0; i < 12; i++) await page.keyboard.press('Tab');
      if (!(await focusInDialog(page))) problems.push(d.name + ': Tab left the dialog');
      if (d.asks) page.once('dialog', (q) => q.accept());
      await page.keyboard.press('Escape');
      try {
        await closed(page);
      } catch {
        problems.push(d.name + ': still open, focus on ' + await activeId(page));
      }
    }
    // The assistant's Escape dropped the cup it was building (once the cart's answer is in).
    await page.waitForFunction(() => document.querySelectorAll('#cart-container .cart-item').length === 1,
      null, { timeout: 10000 }).catch(() => {});
    assert.deepEqual((await lines(page)).map((l) => l.name), ['Coca-Cola 350ml']);
    assert.deepEqual(problems, []);
    assert.equal(await sales(), 0);
  });

  it('keeps what a person typed, in the search and the promotion code', async () => {
    await freshSale();
    await page.locator('#sb-promos .dd-btn').click();
    await page.locator('#promo-code-input').click();
    await typeByHand(page, 'DESCUENTO15');
    assert.equal(await page.locator('#promo-code-input').inputValue(), 'DESCUENTO15');
    // A person's Enter applies the code, as "Aplicar" does, and the scanner's field has the
    // focus again.
    await page.keyboard.press('Enter');
    await page.locator('#cart-container', { hasText: 'DESCUENTO15' }).waitFor();
    await page.waitForFunction(() => document.activeElement.id === 'barcode-input');

    // A fast hand's code and Enter (25-45 ms a key) may pass for a scan: either way the field
    // holds the code as typed and nothing is looked up; "Aplicar" applies it.
    for (const gapMs of [FAST_HAND, FAST_HAND_QUICK]) {
      await freshSale();
      const looked = [];
      const record = (r) => { if (r.url().includes('/pos/barcode')) looked.push(r.url()); };
      page.on('request', record);
      await page.locator('#sb-promos .dd-btn').click();
      await page.locator('#promo-code-input').click();
      await typeKeys(page, 'DESCUENTO15', { gapMs, end: 'Enter', endMs: 30 });
      const applied = page.locator('#cart-container .promo-applied', { hasText: 'DESCUENTO15' });
      if (await page.locator('#promo-code-input').inputValue() === 'DESCUENTO15' && await applied.count() === 0) {
        await page.locator('#sb-promos button', { hasText: 'Aplicar' }).click().catch(async () => {
          await page.locator('#sb-promos .dd-btn').click();
          await page.locator('#sb-promos button', { hasText: 'Aplicar' }).click();
        });
      }
      await applied.waitFor({ state: 'attached' });
      page.off('request', record);
      assert.deepEqual(looked, []);
      assert.equal(await page.locator('#cart-message .alert-error').count(), 0);
    }

    await page.locator('#search-input').click();
    await typeByHand(page, 'coca');
    await page.locator('#products-container .product-card', { hasText: 'Coca-Cola' }).waitFor();
    await scan(page, CHIPS);
    await waitForLine(page, 'Chips Original');
    assert.equal(await page.locator('#search-input').inputValue(), 'coca');
    assert.equal(await activeId(page), 'search-input');

    // A code typed by hand in the barcode field goes as typed; so does one typed into the cash
    // form's amount, which stays the amount.
    await page.locator('#barcode-input').click();
    await typeByHand(page, AGUA);
    await page.keyboard.press('Enter');
    await waitForLine(page, 'Agua Mineral 500ml');
    assert.equal(await page.locator('#barcode-input').inputValue(), '');
    await openCash(page);
    await typeByHand(page, '20000');
    assert.equal(await page.locator('#pc-amount').inputValue(), '20000');
    assert.match(await page.locator('#pc-result').innerText(), /Vuelto/);
    assert.equal(await modalOpen(page), true);
    await page.keyboard.press('Escape');
    await closed(page);
    assert.equal(await sales(), 0);
  });

  it('tells a scan at its end and leaves typing where it was typed', async () => {
    const problems = [];
    for (const c of KEYS) {
      await freshSale();
      const sent = [];
      const record = (r) => {
        if (r.url().includes('/pos/barcode')) sent.push(new URL(r.url()).searchParams.get('code'));
      };
      page.on('request', record);
      try {
        await c.into.open(page);
        const field = page.locator(c.into.field).first();
        const before = await field.inputValue();
        const expected = c.keeps ? before : c.reads;
        const focused = await activeId(page);
        const stored = await sales();
        if (c.pre) await typeKeys(page, c.pre.text, c.pre);
        await typeKeys(page, c.text, { gapMs: c.gapMs ?? 4, autoRepeat: c.autoRepeat, end: c.end, endMs: c.endMs });
        // At once: nothing held back, nothing of a scan left, the focus where it was.
        // (A code that goes back into its field may already be back.)
        const reads = await field.inputValue();
        if (reads !== expected && reads !== c.answered) problems.push(`${c.name}: the field read ${JSON.stringify(reads)}`);
        const selectedAll = [0, expected.length];
        const selection = () => field.evaluate((el) => [el.selectionStart, el.selectionEnd]);
        if (c.selected || c.selectedAll) {
          const sel = await selection();
          const want = c.selected || selectedAll;
          if (JSON.stringify(sel) !== JSON.stringify(want)) problems.push(`${c.name}: selection ${sel}`);
        }
        const now = await activeId(page);
        if (!c.anyFocus && now !== (c.focus ?? focused)) problems.push(`${c.name}: the focus moved to ${now}`);
        if (c.says) {
          // An unknown code leaves the cart, and so the cash form, as they were.
          await page.locator('#cart-message .alert-error', { hasText: c.says }).waitFor();
          if (c.into.field === '#pc-amount' && !(await modalOpen(page))) problems.push(`${c.name}: the dialog closed`);
          const answered = c.answered ?? expected;
          await page.waitForFunction(([f, v]) => document.querySelector(f).value === v, [c.into.field, answered],
            { timeout: 5000 }).catch(() => {});
          const got = await field.inputValue();
          if (got !== answered) problems.push(`${c.name}: after the answer the field read ${JSON.stringify(got)}`);
          if (c.selectedAll && JSON.stringify(await selection()) !== JSON.stringify(selectedAll)) {
            problems.push(`${c.name}: not selected after the answer`);
          }
        }
        if (c.sent.includes(AGUA)) await waitForLine(page, 'Agua Mineral 500ml');
        if (c.then) {
          // What the cashier types next lands as it would have without the scan.
          await field.focus();
          await typeKeys(page, c.then.text, { gapMs: 110 });
          const next = await field.inputValue();
          if (next !== c.then.reads) problems.push(`${c.name}: then typed ${JSON.stringify(next)}`);
        }
        if (c.into.leave) await c.into.leave(page);
        if (c.shows) await page.locator('#products-container .product-card', { hasText: c.shows }).waitFor();
        if (await sales() !== stored) problems.push(`${c.name}: a sale was stored`);
        // One more scan, answered after anything sent before it: the codes sent are all there.
        await scan(page, CHIPS);
        await waitForLine(page, 'Chips Original');
        if (JSON.stringify(sent) !== JSON.stringify([...c.sent, CHIPS])) {
          problems.push(`${c.name}: looked up ${JSON.stringify(sent)}`);
        }
      } catch (err) {
        problems.push(`${c.name}: ${err.message.split('\n')[0]}`);
      } finally {
        page.off('request', record);
      }
    }
    assert.deepEqual(problems, []);
    assert.deepEqual(till.pageErrors, []);
  });

  // A scanner whose first gap is slow (60-120 ms, then 5-25 ms a key): the fast keys alone name
  // no product, the run with the key before them does, and that run is the one scan, in every
  // field; the field gets back what it held. A "]E0" before the code is dropped either way, the
  // pause after its "]" included. Then the same pause put anywhere in the scan.
  const SLOW_FIRST = [];
  const fastGaps = (n, seed) => Array.from({ length: n }, (_, i) => 5 + ((i * 7 + seed * 3) % 21));
  const slowFields = [
    ['the cash amount', cash({ select: true }), 'cash'],
    ['the search', search({ value: 'coca' }), 'keeps'],
    ['the barcode field', barcode(), 'keeps'],
    ['the promotion code', promoCode(), 'text'],
    ['"Pago mixto"\'s reference', reference(), 'text'],
  ];
  for (const [where, into, kind] of slowFields) {
    for (const first of [60, 120]) {
      for (const prefix of ['', ']E0']) {
        const text = prefix + AGUA;
        SLOW_FIRST.push({
          name: `${where}, first gap ${first} ms${prefix ? ', "]E0" with the pause after "]"' : ''}`,
          into, kind, text, gapMs: [first, ...fastGaps(text.length, first)],
          // The fast keys are looked up first; with "]E0" the "]" belongs to the scan at once.
          sent: kind === 'text' ? [] : prefix ? [AGUA] : [AGUA.slice(1), AGUA],
        });
      }
    }
  }
  // Seeded, so that a failing placement comes back on the next run.
  let seed = 95;
  const random = () => { seed = (seed * 16807) % 2147483647; return seed / 2147483647; };
  for (let i = 0; i < 12; i++) {
    const prefix = random() < 0.5 ? ']E0' : '';
    const text = prefix + AGUA;
    const gapMs = fastGaps(text.length, i);
    const at = Math.floor(random() * (text.length - 1));
    gapMs[at] = 60 + Math.floor(random() * 61);
    const [where, into, kind] = slowFields[1 + (i % 2)];
    SLOW_FIRST.push({ name: `${where}, a ${gapMs[at]} ms pause after key ${at + 1} of ${JSON.stringify(text)}`,
      into, kind, text, gapMs });
  }

  it('takes a scan whose first gap is slow as one scan, in every field', async () => {
    const problems = [];
    // One sale for every case: each scan adds one more Agua, or nothing in a code field.
    await freshSale();
    let agua = 0;
    for (const c of SLOW_FIRST) {
      const sent = [];
      const record = (r) => {
        if (r.url().includes('/pos/barcode')) sent.push(new URL(r.url()).searchParams.get('code'));
      };
      try {
        await ready(page, base);
        page.on('request', record);
        await c.into.open(page);
        const field = page.locator(c.into.field).first();
        const before = await field.inputValue();
        await typeKeys(page, c.text, { gapMs: c.gapMs, end: 'Enter' });
        if (c.kind === 'text') {
          // A code field keeps the scan as its text, whole and without its prefix.
          const reads = await field.inputValue();
          if (reads !== AGUA) problems.push(`${c.name}: the field read ${JSON.stringify(reads)}`);
        } else {
          agua++;
          await waitForLine(page, 'Agua Mineral 500ml', agua);
          if (c.kind === 'cash') {
            // The cart changed under the cash form: it closes and says why.
            await closed(page);
            const said = await page.locator('#cart-message .alert-warn').innerText();
            if (!said.includes('vuelva a cobrar')) problems.push(`${c.name}: said ${JSON.stringify(said)}`);
          } else {
            await page.waitForFunction(([f, v]) => document.querySelector(f).value === v, [c.into.field, before],
              { timeout: 5000 }).catch(() => {});
            const got = await field.inputValue();
            if (got !== before) problems.push(`${c.name}: the field read ${JSON.stringify(got)}`);
          }
          if (await page.locator('#cart-message .alert-error').count() > 0) {
            problems.push(`${c.name}: ${await page.locator('#cart-message .alert-error').innerText()}`);
          }
        }
        if (c.into.leave) await c.into.leave(page);
        if (c.sent ? JSON.stringify(sent) !== JSON.stringify(c.sent)
          : sent.length === 0 || sent[sent.length - 1] !== AGUA) {
          problems.push(`${c.name}: looked up ${JSON.stringify(sent)}`);
        }
      } catch (err) {
        problems.push(`${c.name}: ${err.message.split('\n')[0]}`);
        await freshSale();
        agua = 0;
      } finally {
        page.off('request', record);
      }
    }
    const cart = await lines(page);
    if (cart.filter((l) => l.name === 'Agua Mineral 500ml').some((l) => l.qty !== agua)) {
      problems.push(`cart ${JSON.stringify(cart)}`);
    }
    assert.deepEqual(problems, []);
    assert.deepEqual(till.pageErrors, []);
  });

  it('pays what a fast typist typed over the cash amount', async () => {
    await freshSale();
    await cash({ select: true }).open(page);
    const total = Number(await page.locator('#pc-amount').inputValue());
    await typeKeys(page, '20000', { gapMs: [30, 45, 38, 42], end: 'Enter', endMs: 40 });
    await page.locator('#cart-container .alert-success', { hasText: 'Venta Completada' }).waitFor();
    const box = await page.locator('#cart-container .alert-success').innerText();
    assert.equal(pesos(box.slice(box.indexOf('Vuelto'))), 20000 - total);
    const paid = await till.pos.sql('tx',
      'SELECT amount, change_given FROM payments ORDER BY created_at DESC, rowid DESC LIMIT 1');
    assert.deepEqual(paid, [{ amount: 2000000, change_given: (20000 - total) * 100 }]);
  });

  it('refuses a scale label that weighed nothing and adds one that did', async () => {
    await freshSale();
    await scan(page, '2500123000001');
    await page.locator('#cart-message .alert-error',
      { hasText: 'Etiqueta de balanza sin peso: 2500123000001' }).waitFor();
    assert.deepEqual((await lines(page)).map((l) => l.name), ['Coca-Cola 350ml']);
    await scan(page, '2500123005008');
    await page.locator('#cart-container .ci-notes', { hasText: 'Peso: 0.500 kg' }).waitFor();
    assert.equal((await lines(page)).length, 2);
  });

  it('counts every scan and tap once, in order, on a slow network', async () => {
    await freshSale();
    // A selling screen on another machine of the shop: 300 ms before each change reaches the till.
    const sent = [];
    const slow = async (route) => {
      if (route.request().url().includes('/pos/barcode')) sent.push(route.request().postData());
      await new Promise((r) => setTimeout(r, 300));
      await route.continue();
    };
    await page.route('**/pos/barcode*', slow);
    await page.route('**/pos/cart/add*', slow);
    try {
      const codes = ['7800000000028', '7800000000042', '7800000000103', '7800000000110', '7800000000127',
        '7800000000134', '7800000000141', '7800000000301', '7800000000318', '7800000000035'];
      for (const code of codes) {
        await scan(page, code);
        await page.waitForTimeout(50);
      }
      // Keys typed while the answers come in stay in the field.
      await typeByHand(page, '12');
      await page.waitForFunction(() => document.querySelectorAll('#cart-container .cart-item').length === 11,
        null, { timeout: 30000 });
      assert.equal(await page.locator('#barcode-input').inputValue(), '12');
      assert.deepEqual(sent.map((body) => new URLSearchParams(body).get('code')), codes);
      await page.locator('#barcode-input').fill('');

      for (let i = 0; i < 5; i++) {
        await scan(page, COCA);
        await page.waitForTimeout(50);
      }
      await waitForLine(page, 'Coca-Cola 350ml', 6);

      const card = page.locator('.product-card', { hasText: 'Agua Mineral 500ml' });
      for (let i = 0; i < 5; i++) {
        await card.click({ noWaitAfter: true });
        await page.waitForTimeout(80);
      }
      await waitForLine(page, 'Agua Mineral 500ml', 6);
    } finally {
      await page.unroute('**/pos/barcode*', slow);
      await page.unroute('**/pos/cart/add*', slow);
    }
    // The till's own cart holds the same.
    const cart = await request(base, 'GET', '/pos/cart');
    assert.equal((cart.body.match(/class="cart-item/g) || []).length, 11);
    assert.deepEqual(till.pageErrors, []);
  });
});

describe('a scan after a declined card', () => {
  let bridge;
  let till;

  before(async () => {
    bridge = await startFakeService('POS_FAKE_BRIDGE', ['--decline']);
    till = await openTill({ shift: true, setup: { tbk: { enabled: true, base_url: bridge.url } } });
  });

  after(async () => {
    if (till) await till.close();
    if (bridge) await bridge.stop();
  });

  const saleRequests = async () => JSON.parse((await request(bridge.url, 'GET', '/seen?path=/sale')).body).count;

  it('adds the product and never charges the card again', async () => {
    const { page, base } = till;
    await ready(page, base);
    await scan(page, COCA);
    await waitForLine(page, 'Coca-Cola 350ml');
    // What the page asks while the card is charged, in order.
    const order = [];
    page.on('request', (r) => { if (r.url().includes('/pos/barcode')) order.push('scan sent'); });
    page.on('requestfinished', (r) => { if (r.url().includes('/pos/quickpay')) order.push('charge answered'); });
    await openPayPanel(page);
    await page.locator('#cart-container .pay-btn[data-method="debit"]').click();
    // A scan while the pinpad reads the card waits for its answer: the card charges the cart
    // it started with, and the scan is not lost.
    await page.locator('#pp-steps .pp-step', { hasText: 'Terminal disponible' }).waitFor();
    await scan(page, AGUA);
    await page.locator('#pp-error', { hasText: 'Transacción rechazada' }).waitFor();
    await waitForLine(page, 'Agua Mineral 500ml');
    assert.deepEqual(order, ['charge answered', 'scan sent']);
    assert.equal(await page.locator('#pp-subtitle').innerText(), 'No se pudo procesar el pago.');
    // The refusal holds the focus on its own "Cerrar": the "Débito" behind it has none.
    await page.waitForFunction(() => document.activeElement.id === 'pp-close');
    assert.equal(await saleRequests(), 1);

    // A scan with the refusal shown adds the product; its Enter presses nothing.
    await scan(page, AGUA);
    await waitForLine(page, 'Agua Mineral 500ml', 2);
    assert.equal(await modalOpen(page), true);
    assert.equal(await activeId(page), 'pp-close');
    // Enter closes the refusal; nothing is charged again.
    await page.keyboard.press('Enter');
    await closed(page);
    await scan(page, AGUA);
    await waitForLine(page, 'Agua Mineral 500ml', 3);
    assert.equal(await saleRequests(), 1);

    // Charged again on purpose: that refusal closes with Escape.
    await page.locator('#cart-container .pay-btn[data-method="debit"]').click();
    await page.locator('#pp-error', { hasText: 'Transacción rechazada' }).waitFor();
    await page.waitForFunction(() => document.activeElement.id === 'pp-close');
    await page.keyboard.press('Escape');
    await closed(page);
    assert.equal(await saleRequests(), 2);
    assert.deepEqual(await till.pos.sql('tx', 'SELECT COUNT(*) AS n FROM sales'), [{ n: 0 }]);
    assert.deepEqual(till.pageErrors, []);
  });
});
