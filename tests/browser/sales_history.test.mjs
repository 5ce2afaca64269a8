// The sales history of a long day as its owner meets it, in Debian's Chromium against the real
// executable: 230 sales in the chosen range show 100 at a time; "Siguiente" and "Anterior" walk
// the pages, each showing its own sales and the whole range's count, and the range stays chosen
// in the form and in every link. The selling screen's "Ventas recientes" shows it laid out as its
// own page. Run by ctest (browser_sales_history) through the harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { CASHIER, openTill, screenshot } from './harness.mjs';

const ROOT = { user: 'jefa', password: 'Clave-Jefa-77' };
const SALES = 230;

let till;
let page;

// How the history's summary cards and table are laid out where it is shown: sizes and places
// on the screen, and the styles that draw them.
async function layout() {
  return page.evaluate(() => {
    const history = document.getElementById('sales-history');
    const style = (el) => getComputedStyle(el);
    const box = (el) => el.getBoundingClientRect();
    const frame = history.closest('.modal') || document.documentElement;
    return {
      cardsDisplay: style(history.querySelector('.cards')).display,
      cards: [...history.querySelectorAll('.cards .card')].map((card) => ({
        label: card.querySelector('.card-label').textContent,
        border: style(card).borderTopStyle + ' ' + style(card).borderTopWidth,
        radius: style(card).borderTopLeftRadius,
        padding: style(card).paddingTop,
        background: style(card).backgroundColor,
        box: box(card).toJSON(),
        labelBottom: box(card.querySelector('.card-label')).bottom,
        valueTop: box(card.querySelector('strong')).top,
        valueSize: parseFloat(style(card.querySelector('strong')).fontSize),
        labelSize: parseFloat(style(card.querySelector('.card-label')).fontSize),
      })),
      tableCollapse: style(history.querySelector('table.report')).borderCollapse,
      headBackground: style(history.querySelector('table.report th')).backgroundColor,
      tableBoxBorder: style(history.querySelector('.table-box')).borderTopStyle,
      // Wider than what holds it, the history would push the cards out of sight sideways.
      overflow: frame.scrollWidth - frame.clientWidth,
    };
  });
}

async function shown() {
  return {
    showing: (await page.locator('.history-showing').textContent()).trim(),
    count: (await page.locator('#history-count').textContent()).trim(),
    first: (await page.locator('.history-sale td').nth(2).textContent()).trim(),
    rows: await page.locator('.history-sale').count(),
    from: await page.locator('.history-dates input[name="from"]').inputValue(),
    to: await page.locator('.history-dates input[name="to"]').inputValue(),
    url: new URL(page.url()),
  };
}

describe('paged sales history', () => {
  before(async () => {
    till = await openTill({
      setup: { auth: { root_user: ROOT.user, root_password_hash: ROOT.password } },
      shift: true,
      finalScreenshot: 'sales-history.png',
    });
    page = till.page;
    const [shift] = await till.pos.sql('tx', 'SELECT id FROM shifts LIMIT 1');
    // One sale a minute from 08:00 on 10 March (summer time: -03), folios 5001 to 5230.
    await till.pos.sql('tx', `INSERT INTO sales (id, terminal_id, shift_id, cashier_id,
        folio_number, subtotal, total, status, created_at, updated_at)
      WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < ${SALES})
      SELECT 'venta-' || k, 'term-1', '${shift.id}', '${CASHIER.id}', 5000 + k, 100000, 100000,
        'completed', printf('2026-03-10 %02d:%02d:00 -0300 -03', 8 + k / 60, k % 60),
        printf('2026-03-10 %02d:%02d:00 -0300 -03', 8 + k / 60, k % 60) FROM n`);
    // A sale of the day before stays out of the range.
    await till.pos.sql('tx', `INSERT INTO sales (id, terminal_id, shift_id, cashier_id,
        folio_number, total, status, created_at, updated_at) VALUES ('venta-0', 'term-1',
        '${shift.id}', '${CASHIER.id}', 4999, 100000, 'completed', '2026-03-09 20:00:00 -0300 -03',
        '2026-03-09 20:00:00 -0300 -03')`);
    await page.goto(till.base + '/login');
    await page.fill('#username', ROOT.user);
    await page.fill('#password', ROOT.password);
    await Promise.all([page.waitForNavigation(), page.click('form[action="/login"] [type="submit"]')]);
  });

  after(async () => {
    if (till) await till.close();
  });

  it('walks the pages of a range with next and previous, keeping the range', async () => {
    await page.goto(till.base + '/pos/history');
    await page.fill('.history-dates input[name="from"]', '2026-03-10');
    await page.fill('.history-dates input[name="to"]', '2026-03-10');
    await Promise.all([page.waitForNavigation(), page.click('.history-dates [type="submit"]')]);

    const pages = [];
    pages.push(await shown());
    for (let i = 0; i < 2; i++) {
      await Promise.all([page.waitForNavigation(), page.click('.history-pages a[rel="next"]')]);
      pages.push(await shown());
    }
    assert.equal(await page.locator('.history-pages a[rel="next"]').count(), 0);
    await Promise.all([page.waitForNavigation(), page.click('.history-pages a[rel="prev"]')]);
    pages.push(await shown());

    const want = [
      ['Mostrando 1–100 de 230', '#5230', 100],
      ['Mostrando 101–200 de 230', '#5130', 100],
      ['Mostrando 201–230 de 230', '#5030', 30],
      ['Mostrando 101–200 de 230', '#5130', 100],
    ];
    pages.forEach((p, i) => {
      assert.deepEqual([p.showing, p.first, p.rows], want[i], 'page ' + i);
      assert.equal(p.count, String(SALES), 'the range counted whole on page ' + i);
      assert.equal(p.from, '2026-03-10');
      assert.equal(p.to, '2026-03-10');
      assert.equal(p.url.searchParams.get('from'), '2026-03-10');
      assert.equal(p.url.searchParams.get('to'), '2026-03-10');
      assert.equal(p.url.searchParams.get('scope'), 'all');
    });
    assert.equal(pages[0].url.searchParams.get('page'), null);
    assert.equal(pages[3].url.searchParams.get('page'), '2');
    // The downloads offered on a page are the whole range's.
    const excel = await page.locator('.history-actions a', { hasText: 'Excel' }).getAttribute('href');
    assert.equal(excel, '/pos/sales/export?format=xlsx&from=2026-03-10&scope=all&to=2026-03-10');
    assert.deepEqual(till.pageErrors, []);
    assert.deepEqual(till.foreign, []);
  });

  // "📋 Ventas recientes" on the selling screen shows the history in the modal laid out as its
  // own page: three bordered cards side by side, the label above the figure, a report table.
  it('lays out "Ventas recientes" in the selling screen as the history page', async () => {
    const where = {};
    await page.goto(till.base + '/pos/history');
    where['its page'] = await layout();
    await page.goto(till.base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');
    await page.locator('#dd-jornada .dd-btn').click();
    await page.locator('#dd-jornada .dd-item', { hasText: 'Ventas recientes' }).click();
    await page.locator('#modal-content #sales-history .cards').waitFor();
    where['the modal'] = await layout();
    await screenshot(page, 'sales-history-modal.png');

    for (const [name, l] of Object.entries(where)) {
      assert.equal(l.cardsDisplay, 'grid', name);
      assert.deepEqual(l.cards.map((c) => c.label), ['Ventas', 'Total vendido', 'Alcance'], name);
      l.cards.forEach((c, i) => {
        const what = name + ', card ' + c.label;
        assert.equal(c.border, 'solid 1px', what);
        assert.equal(c.radius, '10px', what);
        assert.equal(c.padding, '12px', what);
        assert.notEqual(c.background, 'rgba(0, 0, 0, 0)', what);
        assert.ok(c.labelBottom <= c.valueTop + 0.5, what + ': the label above the figure');
        assert.ok(c.valueSize > c.labelSize, what + ': the figure larger than its label');
        assert.ok(c.box.width >= 150, what + ': ' + c.box.width + ' pixels wide');
        if (i > 0) {
          const before = l.cards[i - 1].box;
          assert.ok(Math.abs(c.box.top - before.top) < 1, what + ': on the row of the one before');
          assert.ok(c.box.left >= before.right, what + ': beside the one before');
          assert.ok(Math.abs(c.box.width - before.width) < 1, what + ': as wide as the one before');
        }
      });
      assert.equal(l.tableCollapse, 'collapse', name);
      assert.notEqual(l.headBackground, 'rgba(0, 0, 0, 0)', name);
      assert.equal(l.tableBoxBorder, 'solid', name);
      assert.ok(l.overflow <= 0, name + ': ' + l.overflow + ' pixels wider than its frame');
    }
    assert.deepEqual(till.pageErrors, []);
  });
});
