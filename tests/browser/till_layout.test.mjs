// The till on the screens shops sell at, 1024x600 and 1366x768, in Debian's Chromium against the
// real executable, measured with element geometry: every category chip is in sight, five cart
// lines or more stay beside the open payment panel even under a promotion code and two
// automatic promotions, every dialog's fields and buttons and the sale-complete buttons are
// inside the screen and on top, the web receipt's heads fit their columns; the
// console's form controls wear its stylesheet and the side menu opens the group of the section
// shown. Screenshots of each size go to the artifacts. Run by ctest (browser_till_layout).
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
      const problems = [];
      for (const [dialog, open] of DIALOGS) {
        await open();
        const buttons = page.locator(
          '#modal-content :is(.modal-actions, .form-actions, .pf-actions) :is(button, a.btn)');
        await buttons.first().waitFor();
        // The dialog is drawn: wait for its frame to settle before measuring.
        await page.waitForTimeout(50);
        for (const p of await outOfSight(buttons, 'button')) problems.push(dialog + ': ' + p);
        const fields = page.locator(
          '#modal-content :is(input:not([type=hidden]), select, textarea)');
        if ((await fields.count()) > 0) {
          for (const p of await outOfSight(fields, 'field')) problems.push(dialog + ': ' + p);
        }
        await screenshot(page, `till_layout_${name}_${dialog.replace(/\W+/g, '_')}.png`);
        await closeDialog();
      }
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
