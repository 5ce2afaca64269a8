// The administration console as its owner meets it, in Debian's Chromium against the real
// executable: sign in as root, follow every link of the side menu (each one answers and shows the
// whole frame, with its own link marked), switch the theme, save a setting from the settings
// tabs and see the banner, then copy a printer name with the system-printer chooser.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openTill, screenshot } from './harness.mjs';

const ROOT = { user: 'jefa', password: 'Clave-Jefa-77' };

let till;
let page;

describe('administration console', () => {
  before(async () => {
    till = await openTill({
      setup: { auth: { root_user: ROOT.user, root_password_hash: ROOT.password } },
      finalScreenshot: 'admin-console.png',
    });
    page = till.page;
    await page.goto(till.base + '/login');
    await page.fill('#username', ROOT.user);
    await page.fill('#password', ROOT.password);
    await Promise.all([page.waitForNavigation(), page.click('form[action="/login"] [type="submit"]')]);
  });

  after(async () => {
    if (till) await till.close();
  });

  it('answers every link of the side menu with the whole frame', async () => {
    const response = await page.goto(till.base + '/admin?section=settings');
    assert.equal(response.status(), 200);
    const links = await page.$$eval('.admin-sidebar a', (as) => as.map((a) => a.getAttribute('href')));
    assert.ok(links.length >= 20, 'menu links: ' + links.join(' '));
    // Only the group of the section shown starts open.
    assert.equal(await page.locator('.admin-menu-group[open]').count(), 1);
    assert.equal(await page.locator('.admin-menu-group[open] a.active').getAttribute('href'), '/admin?section=settings');
    const failures = [];
    for (const href of links) {
      const res = await page.goto(till.base + href);
      const status = res ? res.status() : 0;
      const frame = await page.locator('.admin-sidebar').count();
      if (status !== 200 || frame !== 1) {
        failures.push(href + ': ' + status);
        continue;
      }
      if (href.startsWith('/admin?section=')) {
        const active = await page.$$eval('.admin-sidebar a.active', (as) => as.map((a) => a.getAttribute('href')));
        if (active.length !== 1 || active[0] !== href) failures.push(href + ' marks ' + active.join(','));
      }
    }
    assert.deepEqual(failures, []);
    assert.deepEqual(till.pageErrors, []);
    assert.deepEqual(till.foreign, []);
  });

  it('opens one menu group at a time and keeps the chosen theme', async () => {
    await page.goto(till.base + '/admin?section=settings');
    const groups = page.locator('.admin-menu-group summary');
    await groups.nth(0).click();
    await groups.nth(4).click();
    await page.waitForFunction(() => !document.querySelectorAll('.admin-menu-group')[0].open);
    assert.equal(await page.locator('.admin-menu-group[open]').count(), 1);

    const before = await page.evaluate(() => document.documentElement.getAttribute('data-theme'));
    await page.click('[data-action="toggle-theme"]');
    await page.reload();
    const after = await page.evaluate(() => document.documentElement.getAttribute('data-theme'));
    assert.notEqual(after, before);
    assert.equal(after, await page.evaluate(() => localStorage.getItem('pos-theme')));
  });

  it('saves a setting from its tab and shows the banner', async () => {
    await page.goto(till.base + '/admin?section=settings');
    // The first tab is open; the others are hidden until chosen.
    assert.ok(await page.locator('[data-pane="printing"]').isVisible());
    assert.ok(!(await page.locator('[data-pane="notify"]').isVisible()));
    await page.click('[data-tab="dte"]');
    await page.fill('input[name="thank_you_message"]', 'Vuelva pronto a la heladería');
    await page.click('[data-tab="notify"]');
    await page.fill('textarea[name="notify_email_recipients"]', 'caja@example.cl; caja@example.cl, jefa@example.cl');
    await Promise.all([page.waitForNavigation(), page.click('#settings-form [type="submit"] >> nth=0')]);

    assert.match(page.url(), /section=settings&msg=Configuraci%C3%B3n\+guardada$/);
    const banner = page.locator('.admin-banner');
    assert.equal((await banner.textContent()).trim(), 'Configuración guardada');
    assert.equal(await page.locator('.admin-banner-error').count(), 0);
    await page.click('[data-tab="dte"]');
    assert.equal(await page.inputValue('input[name="thank_you_message"]'), 'Vuelva pronto a la heladería');
    assert.equal(await page.inputValue('textarea[name="notify_email_recipients"]'), 'caja@example.cl, jefa@example.cl');
    await screenshot(page, 'admin-settings-saved.png');
  });

  it('shows a refused setting as an error and keeps the stored value', async () => {
    await page.goto(till.base + '/admin?section=settings');
    await page.click('[data-tab="devices"]');
    // Within what the fields accept, but beyond the code's length.
    await page.fill('input[name="scale_plu_start"]', '12');
    await Promise.all([page.waitForNavigation(), page.click('#settings-form [type="submit"] >> nth=0')]);
    const banner = page.locator('.admin-banner-error');
    assert.match(await banner.textContent(), /Error: el tramo PLU excede el largo total del código/);
    await page.click('[data-tab="devices"]');
    assert.equal(await page.inputValue('input[name="scale_plu_start"]'), '2');
  });

  it('copies the printer chosen in the system list, or asks for one', async () => {
    await page.goto(till.base + '/admin?section=settings');
    if ((await page.locator('#system-printer-list option').count()) === 0) {
      // No printers on this machine: the page says so and names can still be typed.
      assert.equal(await page.locator('[data-action="apply-system-printer"]').count(), 0);
      return;
    }
    const dialogs = [];
    page.once('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
    await page.click('[data-action="apply-system-printer"][data-field="kitchen_printer"]');
    assert.deepEqual(dialogs, ['Selecciona una impresora de la lista.']);
    const first = await page.locator('#system-printer-list option').first().getAttribute('value');
    await page.selectOption('#system-printer-list', first);
    await page.click('[data-action="apply-system-printer"][data-field="kitchen_printer"]');
    assert.equal(await page.inputValue('input[name="kitchen_printer"]'), first);
  });
});
