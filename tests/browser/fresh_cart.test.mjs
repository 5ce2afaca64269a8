// Two tabs on one session, in Debian's Chromium against the real executable: a line added in
// one tab shows in the other as soon as that one changes its cart or comes back to the front,
// and a tab that still shows an older cart cannot charge the current one: the payment is
// refused, its panel is drawn again from the till's cart, and the sale then made holds every
// line it showed. A tab's own changes never count as another tab's: each kind of change,
// followed at once by a payment, opens the payment. A card payment on the terminal (the bridge
// faked by tests/fakes) is guarded the same way. Run by ctest (browser_fresh_cart) through the
// browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openTill, screenshot, startFakeService } from './harness.mjs';

let till;
let base;
let first;
let second;

async function ready(page) {
  await page.waitForFunction(() => typeof window.htmx === 'object');
}

const linesOf = (page) =>
  page.locator('#cart-container .cart-item .ci-name').allInnerTexts();

async function add(page, name) {
  const before = await page.locator('#cart-container').innerHTML();
  await page.locator('.product-card', { hasText: name }).first().click();
  await page.waitForFunction(
    (html) => document.getElementById('cart-container').innerHTML !== html, before);
  await page.locator('#cart-container .cart-item', { hasText: name }).waitFor();
}

async function showsLine(page, name) {
  await page.locator('#cart-container .cart-item', { hasText: name }).waitFor({ timeout: 5000 });
}

describe('one cart seen from two tabs', () => {
  before(async () => {
    till = await openTill({ shift: true, finalScreenshot: 'fresh_cart.png' });
    ({ base, page: first } = till);
    await first.goto(base + '/pos');
    await ready(first);
    second = await till.context.newPage();
    second.on('pageerror', (err) => till.pageErrors.push(String(err)));
    await second.goto(base + '/pos');
    await ready(second);
  });

  after(async () => {
    if (till) await till.close();
  });

  it('redraws the whole cart in a tab that missed a change', async () => {
    await add(first, 'Coca-Cola 350ml');
    await second.reload();
    await ready(second);
    await showsLine(second, 'Coca-Cola 350ml');

    // The first tab adds a line the second has not seen; the second's own change brings it.
    await add(first, 'Agua Mineral 500ml');
    assert.deepEqual(await linesOf(second), ['Coca-Cola 350ml']);
    await add(second, 'Café Espresso');
    await showsLine(second, 'Agua Mineral 500ml');
    assert.equal((await linesOf(second)).length, 3);
    assert.equal(await second.locator('#cart-container .cart-empty').count(), 0);
  });

  it('fetches the cart again when a tab comes back', async () => {
    await add(second, 'Agua Mineral 500ml');
    // The first tab still shows two lines and no third; coming back brings the cart as it is.
    assert.equal((await linesOf(first)).length, 2);
    await first.evaluate(() => window.dispatchEvent(new Event('focus')));
    await showsLine(first, 'Café Espresso');
    assert.equal(
      await first.locator('#cart-container .cart-total').innerText(),
      await second.locator('#cart-container .cart-total').innerText());
  });

  it('refuses to charge a cart the tab did not show, then charges what it shows', async () => {
    await add(first, 'Coca-Cola 350ml');
    // The second tab has not seen that change: its cash button is refused and it redraws.
    const stale = await second.locator('#cart-container .cart-total').innerText();
    await second.evaluate(() => document.getElementById('cart-panel').classList.add('pay-open'));
    await second.locator('#cart-container .pay-btn[data-method="cash"]').click();
    await second.locator('#cart-message .alert-error', { hasText: 'El carrito cambió en otra pestaña' }).waitFor();
    await second.waitForFunction(
      (old) => document.querySelector('#cart-container .cart-total').innerText !== old, stale);
    assert.equal(await second.locator('#modal-backdrop.open, #modal-backdrop.active').count(), 0);
    assert.deepEqual(await till.pos.sql('tx', 'SELECT COUNT(*) AS n FROM sales'), [{ n: 0 }]);
    await screenshot(second, 'fresh_cart_refused.png');

    // Now it shows the cart as it is: the cash form opens and the sale holds every unit.
    const total = await second.locator('#cart-container .cart-total').innerText();
    await second.evaluate(() => document.getElementById('cart-panel').classList.add('pay-open'));
    await second.locator('#cart-container .pay-btn[data-method="cash"]').click();
    const modal = second.locator('#modal-content');
    await modal.locator('.pay-cash').waitFor();
    assert.equal(await modal.locator('.pc-total').innerText(), total);
    await modal.locator('button[type="submit"]').click();
    await second.locator('#cart-container .sale-complete').waitFor();
    const [units] = await till.pos.sql('tx', 'SELECT SUM(quantity) AS n, COUNT(*) AS lines FROM sale_items');
    assert.deepEqual(units, { n: 5, lines: 3 });
    assert.deepEqual(till.pageErrors, []);
  });

  // Each change a cashier makes, then the cash button tapped in the same instant, before the
  // change's answer is in: the payment must open on the changed cart, with no alarm.
  const OWN_CHANGES = [
    ['customer', async (page) => {
      await page.locator('#customer-name').fill('Cliente');
      await page.locator('#customer-ac-dropdown .ac-item', { hasText: 'Cliente VIP Demo' }).waitFor();
    }, () => {
      [...document.querySelectorAll('#customer-ac-dropdown .ac-item')]
        .find((item) => item.textContent.includes('Cliente VIP Demo'))
        .dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    }],
    ['promotion code', async (page) => {
      await page.locator('#promo-code-input').evaluate((el) => { el.value = 'DESCUENTO15'; });
    }, () => {
      document.querySelector('#sb-promos button[hx-post="/pos/promo/apply"]').click();
    }],
    ['manual discount', async (page) => {
      await page.locator('#sb-descuentos .dd-btn').click();
      await page.locator('#sb-descuentos .dd-item[hx-get="/pos/discount/form"]').click();
      await page.locator('#modal-content #discount-value').fill('10');
    }, () => {
      document.querySelector('#modal-content .discount-form button[type="submit"]').click();
    }],
    ['quantity', async () => {}, () => {
      document.querySelector('#cart-container .cart-item .qty-plus').click();
    }],
    ['removal', async () => {}, () => {
      const lines = document.querySelectorAll('#cart-container .cart-item .ci-remove');
      lines[lines.length - 1].click();
    }],
  ];

  it('takes every change the tab makes itself as its own, paying at once after it', async () => {
    await first.reload();
    await ready(first);
    for (const name of ['Coca-Cola 350ml', 'Agua Mineral 500ml', 'Café Espresso']) await add(first, name);
    const modal = first.locator('#modal-content');
    const problems = [];
    // No request of the tab is cut short on the way (an answer left unread shows so too).
    first.on('requestfailed', (req) => problems.push('failed: ' + new URL(req.url()).pathname + ' ' +
      (req.failure() ? req.failure().errorText : '')));
    for (const [change, prepare, act] of OWN_CHANGES) {
      await prepare(first);
      const version = await first.evaluate(() => window.posCartVersion());
      await first.evaluate((changeIt) => {
        // The change and the tap in one go: the change's answer cannot be in yet.
        (0, eval)('(' + changeIt + ')')();
        document.getElementById('cart-panel').classList.add('pay-open');
        document.querySelector('#cart-container .pay-btn[data-method="cash"]').click();
      }, act.toString());
      const alarm = first.locator('#cart-message .alert-error');
      await first.locator('#modal-content .pay-cash, #cart-message .alert-error').first().waitFor();
      if (await alarm.count() > 0) {
        problems.push(change + ': ' + (await alarm.allInnerTexts()).join(' '));
        await first.evaluate(() => window.posRefreshCart());
        continue;
      }
      if (await first.evaluate(() => window.posCartVersion()) === version) {
        problems.push(change + ': the cart version did not move');
      }
      // The form charges the cart the tab shows now.
      const shown = await first.locator('#cart-container .cart-total').innerText();
      const charged = await modal.locator('.pc-total').innerText();
      if (shown !== charged) problems.push(`${change}: the form charges ${charged}, the cart shows ${shown}`);
      await modal.locator('.pf-cancel').click();
      await first.locator('#modal-backdrop.active').waitFor({ state: 'detached' });
    }
    assert.deepEqual(problems, []);
    assert.equal(await first.locator('#customer-name').inputValue(), 'Cliente VIP Demo');
    // Every change holds on the server's cart: the customer, the discount, 2 + 1 units left.
    const cart = await first.evaluate(async () => (await fetch('/pos/cart')).text());
    assert.match(cart, /Descuento/);
    assert.equal((cart.match(/class="cart-item/g) || []).length, 2);
    assert.deepEqual(till.pageErrors, []);
    assert.deepEqual(till.consoleErrors, []);
  });
});

describe('a card payment on the terminal, from two tabs', () => {
  let bridge;
  let card;
  let tabs;

  before(async () => {
    bridge = await startFakeService('POS_FAKE_BRIDGE');
    card = await openTill({ shift: true, setup: { tbk: { enabled: true, base_url: bridge.url } } });
    tabs = [card.page, await card.context.newPage()];
    for (const tab of tabs) {
      await tab.goto(card.base + '/pos');
      await ready(tab);
    }
  });

  after(async () => {
    if (card) await card.close();
    if (bridge) await bridge.stop();
  });

  const payByCard = (tab) => tab.evaluate(() => {
    document.getElementById('cart-panel').classList.add('pay-open');
    document.querySelector('#cart-container .pay-btn[data-terminal="transbank"]').click();
  });

  it('charges nothing for a tab that missed a change, then what the tab shows', async () => {
    const [one, two] = tabs;
    await add(one, 'Coca-Cola 350ml');
    await two.reload();
    await ready(two);
    await add(one, 'Agua Mineral 500ml');

    await payByCard(two);
    await two.locator('#cart-message .alert-error', { hasText: 'El carrito cambió en otra pestaña' }).waitFor();
    await showsLine(two, 'Agua Mineral 500ml');
    assert.equal(await two.locator('#modal-backdrop.active').count(), 0);
    assert.deepEqual(await card.pos.sql('tx', 'SELECT COUNT(*) AS n FROM sales'), [{ n: 0 }]);

    // Now it shows the cart; its own change and the card tapped at once charge that cart.
    await two.evaluate(() => {
      document.querySelector('#cart-container .cart-item .qty-plus').click();
      document.getElementById('cart-panel').classList.add('pay-open');
      document.querySelector('#cart-container .pay-btn[data-terminal="transbank"]').click();
    });
    await two.locator('#cart-container .sale-complete.alert-success').waitFor();
    const [units] = await card.pos.sql('tx', 'SELECT SUM(quantity) AS n, COUNT(*) AS lines FROM sale_items');
    assert.deepEqual(units, { n: 3, lines: 2 });
    assert.deepEqual(await card.pos.sql('tx', 'SELECT method, reference FROM payments'),
      [{ method: 'debit', reference: 'AUTH-FAKE' }]);
    assert.deepEqual(card.pageErrors, []);
  });
});
