// The till on the screens shops sell at, 1024x600 and 1366x768, in Debian's Chromium against the
// real executable, measured with element geometry: every category chip is in sight, five cart
// lines or more stay beside the open payment panel even under a promotion code and two
// automatic promotions, every dialog's fields and buttons and the sale-complete buttons are
// inside the screen and on top, the web receipt's heads fit their columns; the
// console's form controls wear its stylesheet and the side menu opens the group of the section
// shown. Then a tablet standing up (768x1024, 800x1280) beside those sizes: no sideways scroll,
// product names whole, the dialogs, keyboards and assistant inside the window. Screenshots of
// each size go to the artifacts. Run by ctest (browser_till_layout).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import {
  addToCart, openPayPanel, openSellingScreen, openTill, screenshot, signIn,
} from './harness.mjs';

const ROOT = { user: 'jefa', password: 'Clave-Jefa-77' };
const SIZES = [{ width: 1024, height: 600 }, { width: 1366, height: 768 }];
// The demo catalogue's first category (shown first) and two products of another.
const FIRST_PRODUCTS = ['Coca-Cola 350ml', 'Agua Mineral 500ml', 'Jugo Natural', 'Café Espresso'];
const OTHER_CATEGORY = 'Comida';
const PROMO_CODE = 'DESCUENTO15';

let till;
let base;
let page;

// Why the element is not wholly on screen and on top ('' when it is): its box must lie inside
// the viewport and inside every scrolling or clipping box around it, and five points of it
// (its centre and the quarters) must hit the element itself, so that nothing covers it.
function notInSight(locator) {
  return locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const box = (b) => `(${Math.round(b.left)},${Math.round(b.top)})-(${Math.round(b.right)},${Math.round(b.bottom)})`;
    const outside = (b) => r.left < b.left - 0.5 || r.top < b.top - 0.5 || r.right > b.right + 0.5 ||
      r.bottom > b.bottom + 0.5;
    if (r.width === 0 || r.height === 0) return 'not shown';
    if (outside({ left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight })) {
      return 'outside the screen ' + box(r);
    }
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
      const style = getComputedStyle(a);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const c = a.getBoundingClientRect();
      const inner = {
        left: c.left + a.clientLeft, top: c.top + a.clientTop,
        right: c.left + a.clientLeft + a.clientWidth, bottom: c.top + a.clientTop + a.clientHeight,
      };
      if (outside(inner)) return box(r) + ' cut by ' + a.tagName + '.' + a.className + ' ' + box(inner);
    }
    for (const [fx, fy] of [[0.5, 0.5], [0.25, 0.25], [0.75, 0.25], [0.25, 0.75], [0.75, 0.75]]) {
      const x = r.left + r.width * fx;
      const y = r.top + r.height * fy;
      const hit = document.elementFromPoint(x, y);
      if (!hit || (hit !== el && !el.contains(hit))) {
        return `covered at (${Math.round(x)},${Math.round(y)}) by ` +
          (hit ? hit.tagName + '.' + hit.className : 'nothing');
      }
    }
    return '';
  });
}

async function outOfSight(locator, what) {
  const found = [];
  for (const el of await locator.all()) {
    if (!(await el.isVisible())) continue;
    const why = await notInSight(el);
    const label = (await el.innerText()).trim() || (await el.getAttribute('name')) || '';
    if (why) found.push(what + ' "' + label + '": ' + why);
  }
  return found;
}

// Why a product name breaks inside a word: each word of each name must lie on one line (a Range
// over the word gives boxes on a single line), and a word wider than its tile must end in an
// ellipsis rather than be cut off silently.
function wordsSplit(locator) {
  return locator.evaluateAll((names) => {
    const found = [];
    for (const el of names) {
      if (el.getClientRects().length === 0) continue;
      const box = el.getBoundingClientRect();
      const ellipsis = getComputedStyle(el).textOverflow === 'ellipsis';
      const texts = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let t = texts.nextNode(); t; t = texts.nextNode()) {
        for (const word of t.data.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(t, word.index);
          range.setEnd(t, word.index + word[0].length);
          const rects = [...range.getClientRects()].filter((r) => r.width > 0);
          const lines = new Set(rects.map((r) => Math.round(r.top)));
          const name = '"' + el.textContent.trim() + '": "' + word[0] + '"';
          if (lines.size > 1) found.push(name + ' split over ' + lines.size + ' lines');
          else if (!ellipsis && rects.some((r) => r.right > box.right + 0.5)) found.push(name + ' cut off');
        }
      }
    }
    return found;
  });
}

// Why the page or an element reaches past the window's sides ('' when it does not).
function sideways(locator) {
  return locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    if (r.left < -0.5 || r.right > window.innerWidth + 0.5) {
      return `${Math.round(r.left)}..${Math.round(r.right)} in a window of ${window.innerWidth}`;
    }
    if (el.scrollWidth > el.clientWidth + 1) return `scrolls sideways (${el.scrollWidth} > ${el.clientWidth})`;
    return '';
  });
}

async function closeDialog() {
  await page.evaluate(() => window.closeModal());
  await page.locator('#modal-backdrop.active').waitFor({ state: 'detached' }).catch(() => {});
}

// The dialogs of the selling screen, each with the way a cashier opens it.
const DIALOGS = [
  ['Cerrar Jornada', async () => {
    await page.locator('#dd-jornada .dd-btn').click();
    await page.locator('#dd-jornada .dd-item[hx-get="/shift/close"]').click();
  }],
  ['Info Jornada', async () => {
    await page.locator('#dd-jornada .dd-btn').click();
    await page.locator('#dd-jornada .dd-item[hx-get="/shift/info"]').click();
  }],
  ['Efectivo', async () => {
    await openPayPanel(page);
    await page.locator('#cart-container .pay-btn[data-method="cash"]').click();
  }],
  ['Pago mixto', async () => {
    await openPayPanel(page);
    await page.locator('#cart-container .pay-mixed').click();
    await page.locator('#modal-content .pm-add').waitFor();
    // A second row, as a cashier splitting the sale adds.
    await page.locator('#modal-content .pm-add').click();
  }],
  ['Descuento', async () => {
    await page.locator('#sb-descuentos .dd-btn').click();
    await page.locator('#sb-descuentos .dd-item', { hasText: 'Aplicar descuento' }).click();
  }],
];

// What of each dialog lies outside the screen: the dialog reaching past the window's sides or
// scrolling sideways, a button or field out of sight. A screenshot of each, named from `shot`.
async function dialogsOutOfSight(shot) {
  const problems = [];
  for (const [dialog, open] of DIALOGS) {
    await open();
    const buttons = page.locator(
      '#modal-content :is(.modal-actions, .form-actions, .pf-actions) :is(button, a.btn)');
    await buttons.first().waitFor();
    // The dialog is drawn: wait for its frame to settle before measuring.
    await page.waitForTimeout(50);
    const why = await sideways(page.locator('#modal-backdrop .modal'));
    if (why) problems.push(dialog + ': ' + why);
    for (const p of await outOfSight(buttons, 'button')) problems.push(dialog + ': ' + p);
    const fields = page.locator(
      '#modal-content :is(input:not([type=hidden]), select, textarea)');
    if ((await fields.count()) > 0) {
      for (const p of await outOfSight(fields, 'field')) problems.push(dialog + ': ' + p);
    }
    await screenshot(page, shot + dialog.replace(/\W+/g, '_') + '.png');
    await closeDialog();
  }
  return problems;
}

describe('the till at the sizes shops sell at', () => {
  before(async () => {
    till = await openTill({
      setup: { auth: { root_user: ROOT.user, root_password_hash: ROOT.password } },
      shift: true,
      viewport: SIZES[0],
      finalScreenshot: 'till_layout.png',
    });
    ({ base, page } = till);
    page.on('dialog', (d) => d.accept());
    // A promotion that stacks with the demo's 2x1, so that the cart shows two of them.
    await signIn(page, base, ROOT.user, ROOT.password);
    const made = await page.request.post(base + '/admin/promotions/create', {
      form: { name: 'Cliente frecuente', type: 'percentage', value: '5', is_active: 'on', stackable: 'on' },
      headers: { Origin: base },
      maxRedirects: 0,
    });
    assert.equal(made.status(), 303, await made.text());
    await page.request.post(base + '/logout', { headers: { Origin: base }, maxRedirects: 0 });
    // Six lines in the cart, from two categories: it lives on the server, across sizes.
    await openSellingScreen(page, base);
    for (const product of FIRST_PRODUCTS) await addToCart(page, product);
    await page.locator('.cat-btn', { hasText: OTHER_CATEGORY }).click();
    const cards = page.locator('#products-container .product-card');
    await page.waitForFunction((first) => {
      const names = [...document.querySelectorAll('#products-container .pc-name')].map((n) => n.textContent.trim());
      return names.length > 0 && !names.includes(first);
    }, FIRST_PRODUCTS[0]);
    for (let i = 0; i < 2; i++) {
      await addToCart(page, (await cards.nth(i).locator('.pc-name').innerText()).trim());
    }
    assert.equal(await page.locator('#cart-container .cart-item').count(), 6);
    // A second Coca-Cola earns the 2x1 beside the general 10 %; a code adds its own row.
    await page.locator('#cart-container .cart-item', { hasText: FIRST_PRODUCTS[0] })
      .locator('.qty-plus').click();
    await page.locator('#cart-container .cart-item', { hasText: FIRST_PRODUCTS[0] })
      .locator('.qty-value', { hasText: '2' }).waitFor();
    await page.locator('#sb-promos .dd-btn').click();
    await page.locator('#promo-code-input').fill(PROMO_CODE);
    await page.locator('#sb-promos button[hx-post="/pos/promo/apply"]').click();
    await page.locator('#cart-container .promo-applied', { hasText: PROMO_CODE }).waitFor({ state: 'attached' });
    assert.equal(await page.locator('#cart-container .tot-promo').count(), 2);
  });

  after(async () => {
    if (till) await till.close();
  });

  for (const size of SIZES) {
    const name = size.width + 'x' + size.height;

    it(`${name}: every category chip, five cart lines beside the pay panel under its discounts, the pay buttons`, async () => {
      await page.setViewportSize(size);
      await openSellingScreen(page, base);
      const chips = page.locator('#categories-container .cat-btn');
      assert.ok((await chips.count()) >= 9, 'chips: ' + (await chips.allInnerTexts()).join(', '));
      const problems = await outOfSight(chips, 'chip');

      await openPayPanel(page);
      const lines = page.locator('#cart-container .cart-item');
      let whole = 0;
      for (const line of await lines.all()) if (!(await notInSight(line))) whole += 1;
      if (whole < 5) problems.push(`only ${whole} whole cart lines beside the open pay panel`);
      problems.push(...await outOfSight(page.locator('#cart-container .pay-btn'), 'pay button'));
      await screenshot(page, `till_layout_${name}_pay.png`);
      assert.deepEqual(problems, []);
    });

    it(`${name}: every dialog's fields and buttons inside the screen`, async () => {
      await page.setViewportSize(size);
      await openSellingScreen(page, base);
      const problems = await dialogsOutOfSight(`till_layout_${name}_`);
      assert.deepEqual(problems, []);
    });
  }

  it('the sale-complete buttons in sight, the web receipt\'s heads fit their columns', async () => {
    await page.setViewportSize(SIZES[0]);
    await openSellingScreen(page, base);
    await openPayPanel(page);
    await page.locator('#cart-container .pay-btn[data-method="cash"]').click();
    await page.locator('#modal-content .pay-cash button[type="submit"]').click();
    const box = page.locator('#cart-container .sale-complete.alert-success');
    await box.waitFor();
    assert.deepEqual(await outOfSight(box.locator('.sc-actions :is(a, button)'), 'sale-complete'), []);
    const [receipt] = await Promise.all([
      page.context().waitForEvent('page'),
      box.locator('a', { hasText: 'Ver Boleta' }).click(),
    ]);
    await receipt.waitForLoadState('load');
    const heads = await receipt.locator('table.lines th').evaluateAll((ths) => ths.map((th) => ({
      text: th.innerText, fits: th.scrollWidth <= th.clientWidth,
    })));
    await receipt.close();
    assert.deepEqual(heads, [
      { text: 'Producto', fits: true }, { text: 'Cant', fits: true }, { text: 'Total', fits: true },
    ]);
  });

  it('the console: controls in its stylesheet, the active menu group open', async () => {
    await signIn(page, base, ROOT.user, ROOT.password);
    const problems = [];
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const section of ['settings', 'tools', 'products']) {
        await page.goto(base + '/admin?section=' + section);
        const open = await page.$$eval('.admin-menu-group[open]', (gs) => gs.map((g) => ({
          holdsActive: !!g.querySelector('a.active[href="' + location.pathname + location.search + '"]'),
        })));
        if (open.length !== 1 || !open[0].holdsActive) {
          problems.push(section + ': open groups ' + JSON.stringify(open));
        }
        // Each control against the console's own colours, read from a probe.
        const unstyled = await page.evaluate(() => {
          const probe = document.createElement('span');
          probe.style.color = 'var(--admin-line)';
          probe.style.backgroundColor = 'var(--admin-accent)';
          document.body.appendChild(probe);
          const line = getComputedStyle(probe).color;
          const accent = getComputedStyle(probe).backgroundColor;
          probe.remove();
          const out = [];
          const controls = document.querySelectorAll(
            '.admin-main :is(input:not([type=checkbox], [type=radio], [type=file], [type=hidden], [type=color]), select, textarea)');
          for (const c of controls) {
            if (getComputedStyle(c).borderTopColor !== line) out.push(c.tagName + '[' + (c.name || c.id) + ']');
          }
          for (const b of document.querySelectorAll('.admin-main button:not(.tabs button)')) {
            if (getComputedStyle(b).backgroundColor !== accent) out.push('button ' + b.textContent.trim());
          }
          return { count: controls.length, out };
        });
        if (unstyled.count === 0) problems.push(section + ': no controls measured');
        for (const c of unstyled.out) problems.push(section + ': ' + c + ' unstyled');
      }
      await page.goto(base + '/admin?section=tools');
      await screenshot(page, `till_layout_${size.width}x${size.height}_console.png`);
    }
    assert.deepEqual(problems, []);
  });

  it('raised no script or console error and reached no other host', () => {
    assert.deepEqual(till.pageErrors, []);
    assert.deepEqual(till.consoleErrors, []);
    assert.deepEqual(till.foreign, []);
  });
});

// A tablet standing up beside the till sizes, with the three-line cart of a counter sale, both
// on-screen keyboards on and a product whose name holds a word wider than any tile: the page
// never scrolls sideways, the cart, its totals and its pay buttons lie inside the window, names
// break only between words, and the dialogs and the preparation assistant fit the narrow screen.
describe('the selling screen on a tablet standing up', () => {
  const TABLET = { width: 768, height: 1024 };
  const ALL = [TABLET, { width: 800, height: 1280 }, ...SIZES];
  const LONG_NAME = 'Néctar Superconcentrado Natural';
  let tablet;

  before(async () => {
    tablet = await openTill({
      setup: {
        auth: { root_user: ROOT.user, root_password_hash: ROOT.password },
        keyboard: { numeric_enabled: true, text_enabled: true },
      },
      shift: true,
      viewport: TABLET,
      profilePrefix: 'pos-chromium-tablet-',
    });
    ({ base, page } = tablet);
    page.on('dialog', (d) => d.accept());
    await signIn(page, base, ROOT.user, ROOT.password);
    const made = await page.request.post(base + '/admin/products/create', {
      form: {
        name: LONG_NAME, sku: 'BEB-LARGO', category_id: 'cat-bebidas', type: 'simple', is_active: 'on',
        price: '2490', stock: '20',
      },
      headers: { Origin: base },
      maxRedirects: 0,
    });
    assert.equal(made.status(), 303, await made.text());
    await page.request.post(base + '/logout', { headers: { Origin: base }, maxRedirects: 0 });
    await openSellingScreen(page, base);
    for (const product of FIRST_PRODUCTS.slice(0, 3)) await addToCart(page, product);
    assert.equal(await page.locator('#cart-container .cart-item').count(), 3);
  });

  after(async () => {
    if (tablet) await tablet.close();
  });

  for (const size of ALL) {
    const name = size.width + 'x' + size.height;

    it(`${name}: no sideways scroll, the cart and "Efectivo" inside the window, names whole`, async () => {
      await page.setViewportSize(size);
      await openSellingScreen(page, base);
      await openPayPanel(page);
      const problems = [];
      const doc = await page.evaluate(() => ({
        width: document.documentElement.scrollWidth, window: window.innerWidth, scrolled: window.scrollX,
      }));
      if (doc.width > doc.window || doc.scrolled !== 0) problems.push('page: ' + JSON.stringify(doc));
      for (const part of ['#cart-panel', '.product-area', '.search-row', '#barcode-input', '.hdr', '.sb']) {
        const why = await sideways(page.locator(part));
        if (why) problems.push(part + ': ' + why);
      }
      problems.push(...await outOfSight(page.locator('#cart-container :is(.tot-total, .pay-btn)'), 'cart'));
      const cash = page.locator('#cart-container .pay-btn[data-method="cash"]');
      await cash.click({ trial: true });
      problems.push(...await wordsSplit(page.locator('#products-container .pc-name')));
      // Every drop-down opens inside the window.
      for (const dd of await page.locator('.dd').all()) {
        await dd.locator('.dd-btn').click();
        const why = await sideways(dd.locator('.dd-menu'));
        if (why) problems.push((await dd.getAttribute('id')) + ' menu: ' + why);
        await dd.locator('.dd-btn').click();
      }
      await screenshot(page, `till_layout_tablet_${name}_pay.png`);
      assert.deepEqual(problems, []);
    });
  }

  it('768x1024: the dialogs, the on-screen keyboards and the preparation assistant inside the window', async () => {
    await page.setViewportSize(TABLET);
    await openSellingScreen(page, base);
    const problems = await dialogsOutOfSight('till_layout_tablet_');

    for (const board of ['osk-numeric', 'osk-text']) {
      await page.locator('#sb-teclado .dd-btn').click();
      await page.locator(`#sb-teclado .dd-item[data-keyboard="${board}"]`).click();
      await page.locator('#' + board).waitFor();
      const why = await sideways(page.locator('#' + board));
      if (why) problems.push(board + ': ' + why);
      problems.push(...await outOfSight(page.locator(`#${board} .osk-key`), board + ' key'));
      await screenshot(page, `till_layout_tablet_${board}.png`);
      await page.locator(`[data-osk-close="${board}"]`).click();
    }

    // An ice-cream cup opens the assistant; cancelling it takes its line away again.
    await page.locator('.cat-btn', { hasText: 'Helados' }).click();
    await page.locator('.product-card', { hasText: 'Vaso Mediano' }).click();
    const wizard = page.locator('#modal-content #assistant-wizard');
    await wizard.waitFor();
    await page.waitForTimeout(50);
    const why = await sideways(page.locator('#modal-backdrop .modal'));
    if (why) problems.push('assistant: ' + why);
    for (const option of await wizard.locator('.aw-option').all()) {
      const off = await option.evaluate((el) => {
        const r = el.getBoundingClientRect();
        const m = el.closest('.modal').getBoundingClientRect();
        return r.left < m.left - 0.5 || r.right > m.right + 0.5 ? `${Math.round(r.left)}..${Math.round(r.right)}` : '';
      });
      if (off) problems.push('assistant option "' + (await option.innerText()).trim() + '": ' + off);
    }
    problems.push(...await wordsSplit(wizard.locator('.aw-option-name')));
    problems.push(...await outOfSight(wizard.locator('.aw-header button, .aw-footer button'), 'assistant'));
    await screenshot(page, 'till_layout_tablet_assistant.png');
    await wizard.locator('.aw-cancel').click();
    await wizard.waitFor({ state: 'detached' });
    await page.locator('#cart-container .cart-item.composite').waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
  });

  it('768x1024: "Ventas recientes" without sideways scrolling, "Ver boleta" in sight', async () => {
    await page.setViewportSize(TABLET);
    // A sale of the open shift with a line of several words, as the list shows every day.
    const [shift] = await tablet.pos.sql('tx', "SELECT id FROM shifts WHERE status = 'open' LIMIT 1");
    await tablet.pos.sql('tx', `INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number,
        subtotal, total, status, created_at, updated_at) VALUES ('venta-tablet', 'term-1', '${shift.id}',
        'cashier-001', 9001, 249000, 249000, 'completed', '2026-03-10 12:30:00 -0300 -03',
        '2026-03-10 12:30:00 -0300 -03')`);
    await tablet.pos.sql('tx', `INSERT INTO sale_items (id, sale_id, product_id, product_name, quantity,
        unit_price, subtotal, total) VALUES ('item-tablet', 'venta-tablet', 'p-largo', '${LONG_NAME}', 1,
        249000, 249000, 249000)`);
    await openSellingScreen(page, base);
    await page.locator('#dd-jornada .dd-btn').click();
    await page.locator('#dd-jornada .dd-item', { hasText: 'Ventas recientes' }).click();
    const history = page.locator('#modal-content #sales-history');
    await history.locator('.history-sale').first().waitFor();
    await page.waitForTimeout(50);
    const problems = [];
    const doc = await page.evaluate(() => ({
      width: document.scrollingElement.scrollWidth, client: document.scrollingElement.clientWidth,
    }));
    if (doc.width > doc.client) problems.push('page: ' + JSON.stringify(doc));
    for (const part of ['#modal-backdrop .modal', '#sales-history', '#sales-history .table-box']) {
      const why = await sideways(page.locator(part));
      if (why) problems.push(part + ': ' + why);
    }
    problems.push(...await outOfSight(history.locator('.history-sale a', { hasText: 'Ver boleta' }), 'link'));
    await screenshot(page, 'till_layout_tablet_sales_history.png');
    await closeDialog();
    assert.deepEqual(problems, []);
  });

  it('raised no script or console error and reached no other host', () => {
    assert.deepEqual(tablet.pageErrors, []);
    assert.deepEqual(tablet.consoleErrors, []);
    assert.deepEqual(tablet.foreign, []);
  });
});
