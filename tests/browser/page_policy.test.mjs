// Every page of the till and the console under its content policy, in Debian's Chromium against
// the real executable: each screen loads, and is used a little, without the browser refusing
// anything of it; and a page of another origin that frames the console or the till gets empty
// frames. The till runs in another zone than the browser: its footer clock follows the till.
// Run by ctest (browser_page_policy) through the browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openTill, startForeignSite } from './harness.mjs';

const ROOT = { user: 'jefa', password: 'Clave-Jefa-77' };
// Far from the browser's America/Santiago at any time of year.
const TILL_ZONE = 'Asia/Tokyo';

function tillHour() {
  return new Intl.DateTimeFormat('en-GB', { timeZone: TILL_ZONE, hour: '2-digit', hour12: false })
    .format(new Date()).padStart(2, '0');
}

let till;
let site;
let page;
const violations = [];

// Loads a screen and gives its own requests (htmx fragments, the clock, charts) time to run.
async function visit(target) {
  const res = await page.goto(till.base + target);
  assert.ok(res, target + ': no answer');
  assert.equal(res.status(), 200, target);
  const headers = res.headers();
  assert.equal(headers['x-frame-options'], 'DENY', target);
  assert.match(headers['content-security-policy'] || '', /frame-ancestors 'none'/, target);
  assert.match(headers['content-security-policy'] || '', /default-src 'self'/, target);
  await page.waitForLoadState('networkidle');
  return res;
}

describe('the pages under their content policy', () => {
  before(async () => {
    site = await startForeignSite();
    till = await openTill({
      shift: true,
      foreign: site,
      setup: { auth: { root_user: ROOT.user, root_password_hash: ROOT.password } },
      env: { TZ: TILL_ZONE },
      finalScreenshot: 'page-policy.png',
    });
    page = till.page;
    // Both the report event and the console line: either one is a refusal.
    await till.context.addInitScript(() => {
      document.addEventListener('securitypolicyviolation', (e) => {
        console.error('policy violation: ' + e.violatedDirective + ' ' + e.blockedURI + ' ' +
          e.sourceFile + ':' + e.lineNumber);
      });
    });
    page.on('console', (msg) => {
      const text = msg.text();
      if (/policy violation|Content Security Policy|Refused to/i.test(text)) {
        violations.push(page.url() + ': ' + text);
      }
    });
    await page.goto(till.base + '/login');
    await page.fill('#username', ROOT.user);
    await page.fill('#password', ROOT.password);
    await Promise.all([page.waitForNavigation(), page.click('form[action="/login"] [type="submit"]')]);
  });

  after(async () => {
    if (till) await till.close();
    if (site) await site.close();
  });

  it('loads the till and sells without a refusal', async () => {
    await visit('/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');
    await page.locator('.product-card', { hasText: 'Coca-Cola 350ml' }).click();
    await page.locator('#cart-container .cart-item', { hasText: 'Coca-Cola 350ml' }).waitFor();
    // A scanned code goes in with Enter.
    await page.fill('#barcode-input', '7800000000011');
    const [scanned] = await Promise.all([
      page.waitForResponse((r) => r.url().includes('/pos/barcode')),
      page.press('#barcode-input', 'Enter'),
    ]);
    assert.equal(scanned.status(), 200);
    // The footer clock: the till's hour, not the browser's.
    const before = tillHour();
    const shown = (await page.locator('#hdr-clock').textContent()).slice(0, 2);
    assert.ok([before, tillHour()].includes(shown), 'clock ' + shown + ', till hour ' + before);
    await page.waitForLoadState('networkidle');
    assert.deepEqual(violations, []);
    assert.deepEqual(till.pageErrors, []);
  });

  it('loads every console section, the panel, counts, the inspector and history', async () => {
    await visit('/admin?section=settings');
    const links = await page.$$eval('.admin-sidebar a', (as) => as.map((a) => a.getAttribute('href')));
    const screens = [...new Set([...links, '/panel', '/panel/productos', '/conteo',
      '/conteo/historial', '/sys/', '/sys/?table=products', '/pos/history', '/ayuda'])];
    for (const target of screens) {
      if (!target || !target.startsWith('/')) continue;
      await visit(target);
    }
    assert.deepEqual(violations, []);
    assert.deepEqual(till.pageErrors, []);
    assert.deepEqual(till.foreign, []);
  });

  it('shows an inspector error alone, never beside a completed query', async () => {
    await visit('/sys/');
    await page.click('[data-action="sys-tab"][data-tab="query"]');
    const run = async (sql) => {
      await page.fill('#sys-query-form textarea', sql);
      const [answer] = await Promise.all([
        page.waitForResponse((r) => r.url().includes('/sys/query')),
        page.click('#sys-query-form [type="submit"]'),
      ]);
      await answer.finished();
      await page.waitForFunction(() => document.getElementById('sys-query-status').textContent !== 'Ejecutando...');
      return page.locator('#sys-query-status').textContent();
    };
    assert.equal(await run('SELECT * FROM no_such_table'), '');
    assert.match(await page.locator('#sys-query-result .sys-error').innerText(), /no such table/);
    assert.match(await run('SELECT 41 + 1'), /^Consulta completada/);
    assert.equal(await page.locator('#sys-query-result .sys-error').count(), 0);
    assert.deepEqual(violations, []);
  });

  it('stays out of frames of another origin', async () => {
    site.pages['/frames'] =
      `<iframe id="console" src="${till.base}/admin?section=customers"></iframe>` +
      `<iframe id="till" src="${till.base}/pos"></iframe>`;
    const refusals = [];
    const onConsole = (msg) => {
      if (/frame-ancestors|X-Frame-Options/.test(msg.text())) refusals.push(msg.text());
    };
    page.on('console', onConsole);
    violations.length = 0;
    await page.goto(site.origin + '/frames');
    await page.waitForLoadState('load');
    await page.waitForTimeout(1000);
    page.off('console', onConsole);
    const frames = page.frames().filter((f) => f !== page.mainFrame());
    assert.equal(frames.length, 2);
    for (const frame of frames) {
      assert.ok(!frame.url().startsWith(till.base), 'frame shows ' + frame.url());
      const shown = await frame
        .evaluate(() => document.querySelectorAll('.admin-sidebar, #cart-container, form').length)
        .catch(() => 0);
      assert.equal(shown, 0, 'something of the till was drawn inside ' + frame.url());
    }
    assert.ok(refusals.length >= 2, 'the browser says why: ' + refusals.join(' | '));
  });
});
