// The selling page in Debian's Chromium against the real executable on the demo data, with an
// open shift, one product sold by a factor and both on-screen keyboards. Run by ctest
// (handler_pos_browser) through the browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { openTill, request, screenshot } from '../../../../browser/harness.mjs';

const run = promisify(execFile);

let till;
let base;
let context;
let page;

async function cookieValue(name) {
  const cookies = await context.cookies(base);
  const c = cookies.find((x) => x.name === name);
  return c ? c.value : undefined;
}

const activeId = () => page.evaluate(() => (document.activeElement ? document.activeElement.id : ''));
const modalOpen = () =>
  page.evaluate(() => document.getElementById('modal-backdrop').classList.contains('active'));
const cartText = () => page.locator('#cart-container').innerText();

describe('selling page', () => {
  before(async () => {
    // The harness records every request and refuses any not aimed at the till's server.
    till = await openTill({
      shift: true,
      setup: { keyboard: { numeric_enabled: true, text_enabled: true } },
      finalScreenshot: 'pos_page.png',
    });
    ({ base, context, page } = till);
    // One product sold by a factor, so the page's quantity prompt can be tried.
    await till.pos.sql('mt',
      "INSERT INTO icecream_surcharges (sku, size, price_cents) VALUES ('BEB-003', 'factor', 180000)");
  });

  after(async () => {
    if (till) await till.close();
  });

  it('loads with htmx from the server, the barcode field focused and the cookie written', async () => {
    await page.goto(base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');
    assert.equal(await activeId(), 'barcode-input');
    // No preference stored and no cookie sent: the server's flag (off) is mirrored.
    assert.equal(await cookieValue('pos-show-all-category-button'), 'false');
    assert.equal(await page.locator('.cat-btn.cat-all').isVisible(), false);
    // The landing category is the one with sort order 0.
    assert.match(await page.locator('.cat-btn.active').innerText(), /Bebidas/);
    assert.match(await page.locator('#products-container').innerText(), /Coca-Cola 350ml/);
    assert.match(await page.locator('h2').first().innerText(), /Pedido #1001/);
    assert.match(await page.locator('#hdr-clock').innerText(), /^\d\d:\d\d:\d\d$/);
  });

  it('adds products by tapping the grid and by typing a barcode', async () => {
    await page.locator('.product-card', { hasText: 'Coca-Cola 350ml' }).click();
    await page.locator('#cart-container .cart-item', { hasText: 'Coca-Cola 350ml' }).waitFor();
    // The total may carry automatic promotions of the demo catalogue; the subtotal does not.
    assert.match(await page.locator('#cart-container .tot-subtotal').innerText(), /\$1\.200/);

    // The scanner types into the focused barcode field and ends with Enter.
    assert.equal(await activeId(), 'barcode-input');
    await page.keyboard.type('7800000000028');
    await page.keyboard.press('Enter');
    await page.locator('#cart-container .cart-item', { hasText: 'Agua Mineral 500ml' }).waitFor();
    assert.equal(await page.locator('#barcode-input').inputValue(), '');
    assert.equal(await activeId(), 'barcode-input');
    assert.equal(await page.locator('#cart-container .cart-item').count(), 2);
    assert.match(await page.locator('#cart-container .tot-subtotal').innerText(), /\$2\.000/);

    // The plus button raises the line's quantity.
    await page.locator('.cart-item', { hasText: 'Agua Mineral' }).locator('.qty-plus').click();
    await page.waitForFunction(() => /\$2\.800/.test(document.querySelector('#cart-container .tot-subtotal').textContent));

    // An unknown code shows its error above the cart; the lines, totals and Cobrar stay.
    await page.keyboard.type('999');
    await page.keyboard.press('Enter');
    await page.locator('#cart-message .alert-error', { hasText: 'Producto no encontrado para código: 999' }).waitFor();
    assert.equal(await page.locator('#cart-container .cart-item').count(), 2);
    assert.match(await page.locator('#cart-container .tot-subtotal').textContent(), /\$2\.800/);
    assert.equal(await page.locator('#cart-container .pay-toggle').isVisible(), true);
    // The next cart answer takes the message away.
    await page.locator('.cart-item', { hasText: 'Agua Mineral' }).locator('.qty-minus').click();
    await page.waitForFunction(() => document.getElementById('cart-message').textContent.trim() === '');

    // So does a promotion code that does not exist.
    await page.locator('#sb-promos .dd-btn').click();
    await page.locator('#promo-code-input').fill('NOEXISTE');
    await page.locator('#sb-promos button', { hasText: 'Aplicar' }).click();
    await page.locator('#cart-message .alert-error', { hasText: 'Código promocional no válido: NOEXISTE' }).waitFor();
    assert.equal(await page.locator('#cart-container .cart-item').count(), 2);
    assert.equal(await page.locator('#cart-container .pay-toggle').isVisible(), true);
    await page.mouse.click(900, 880);
    await page.locator('.cart-head button', { hasText: 'Limpiar' }).click();
    await page.locator('#cart-container .cart-empty').waitFor();
  });

  it('keeps the barcode focus rule', async () => {
    // A digit typed while no field has the focus goes to the barcode field.
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    assert.notEqual(await activeId(), 'barcode-input');
    await page.keyboard.press('7');
    assert.equal(await activeId(), 'barcode-input');
    assert.equal(await page.locator('#barcode-input').inputValue(), '7');
    await page.locator('#barcode-input').fill('');

    // A click on an empty spot brings it back; a click on another field does not.
    await page.locator('#search-input').click();
    assert.equal(await activeId(), 'search-input');
    await page.mouse.click(900, 880);
    assert.equal(await activeId(), 'barcode-input');

    // A category tap keeps the grid's request going and the focus on the barcode field.
    await page.locator('.cat-btn', { hasText: 'Comida' }).click();
    await page.locator('#products-container', { hasText: 'Hamburguesa Clásica' }).waitFor();
    assert.match(await page.locator('.cat-btn.active').innerText(), /Comida/);
    assert.equal(await activeId(), 'barcode-input');
  });

  it('opens the factor prompt in the modal and closes it after adding', async () => {
    await page.locator('.cat-btn', { hasText: 'Bebidas' }).click();
    await page.locator('.product-card', { hasText: 'Jugo Natural' }).click();
    await page.locator('#modal-content #factor-input').waitFor();
    assert.equal(await modalOpen(), true);
    assert.equal(await activeId(), 'factor-input');
    // A scan while the modal is open leaves the focus where it is.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('5');
    assert.notEqual(await activeId(), 'barcode-input');
    assert.equal(await page.locator('#barcode-input').inputValue(), '');

    await page.locator('#factor-input').fill('1.5');
    await page.locator('#modal-content button', { hasText: 'Agregar al carrito' }).click();
    await page.locator('#cart-container .cart-item', { hasText: 'Jugo Natural' }).waitFor();
    await page.waitForFunction(() => !document.getElementById('modal-backdrop').classList.contains('active'));
    assert.equal(await page.locator('#modal-content').innerHTML(), '');
    assert.equal(await activeId(), 'barcode-input');
    assert.match(await page.locator('#cart-container .tot-subtotal').innerText(), /\$2\.700/);

    // A click on the backdrop closes the modal and empties it.
    await page.locator('.product-card', { hasText: 'Jugo Natural' }).click();
    await page.locator('#modal-content #factor-input').waitFor();
    await page.mouse.click(5, 5);
    assert.equal(await modalOpen(), false);
    assert.equal(await page.locator('#modal-content').innerHTML(), '');
    assert.equal(await activeId(), 'barcode-input');

    // Not while the preparation assistant is shown.
    await page.evaluate(() => {
      document.getElementById('modal-content').innerHTML = '<div id="assistant-wizard">Asistente</div>';
      window.openModal();
    });
    await page.mouse.click(5, 5);
    assert.equal(await modalOpen(), true);
    await page.evaluate(() => window.closeModal());
    assert.equal(await modalOpen(), false);
  });

  it('keeps the show-all preference in local storage and mirrors it into the cookie', async () => {
    // The server renders "Todos" as active when the cookie says true, but local storage wins.
    await context.addCookies([{ name: 'pos-show-all-category-button', value: 'true', url: base }]);
    await page.evaluate(() => localStorage.setItem('pos-show-all-category-button', 'false'));
    await page.goto(base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');
    assert.equal(await page.locator('.cat-btn.cat-all').isVisible(), false);
    assert.equal(await cookieValue('pos-show-all-category-button'), 'false');
    // The cart survived the reload: it lives on the server.
    assert.match(await cartText(), /Jugo Natural/);

    await page.locator('#dd-config .dd-btn').click();
    await page.locator('#dd-config .sub-toggle', { hasText: 'Catálogo' }).click();
    await page.locator('#pref-show-all').check();
    assert.equal(await page.locator('.cat-btn.cat-all').isVisible(), true);
    assert.equal(await cookieValue('pos-show-all-category-button'), 'true');
    assert.equal(await page.evaluate(() => localStorage.getItem('pos-show-all-category-button')), 'true');
    await page.locator('.cat-btn.cat-all').click();
    await page.locator('#products-container', { hasText: 'Chips Original' }).waitFor();
    await page.locator('#dd-config .dd-btn').click();
    await page.locator('#dd-config .sub-toggle', { hasText: 'Catálogo' }).click();
    // Turning it off while "Todos" is active moves to the first category.
    await page.locator('#pref-show-all').uncheck();
    await page.locator('#products-container', { hasText: 'Coca-Cola 350ml' }).waitFor();
    assert.equal(await cookieValue('pos-show-all-category-button'), 'false');
    await page.mouse.click(900, 880);
  });

  it('finds products whatever case and accents the cashier types', async () => {
    const search = page.locator('#search-input');
    const grid = () => page.locator('#products-container').innerText();
    await search.click();
    await search.pressSequentially('sandwich');
    await page.locator('#products-container', { hasText: 'Sándwich de Pollo' }).waitFor();
    await page.waitForFunction(() => !/Coca-Cola/.test(document.getElementById('products-container').textContent));
    assert.doesNotMatch(await grid(), /Sin resultados/);
    await search.fill('');
    await search.pressSequentially('CAFE');
    await page.locator('#products-container', { hasText: 'Café Espresso' }).waitFor();
    await page.waitForFunction(() => !/Sándwich/.test(document.getElementById('products-container').textContent));
    // Emptied by a key, the field brings every product back.
    await search.fill('');
    await search.press('Backspace');
    await page.locator('#products-container', { hasText: 'Coca-Cola 350ml' }).waitFor();
    await page.locator('#osk-text [data-osk-close]').click();
    await page.mouse.click(900, 880);
  });

  it('types with the on-screen keyboards without taking the focus from the field', async () => {
    // The text keyboard opens with the search field and types into it.
    await page.locator('#search-input').click();
    await page.locator('#osk-text').waitFor();
    for (const letter of ['c', 'a', 'f']) {
      await page.locator('#osk-text .osk-key[data-letter="' + letter + '"]').click();
    }
    assert.equal(await page.locator('#search-input').inputValue(), 'caf');
    assert.equal(await activeId(), 'search-input');
    await page.locator('#products-container', { hasText: 'Café Espresso' }).waitFor();
    await page.waitForFunction(() => !/Coca-Cola/.test(document.getElementById('products-container').textContent));
    await page.locator('#osk-text [data-osk-close]').click();
    await page.locator('#search-input').fill('');

    // The numeric keyboard types a barcode and sends it with its Enter key.
    await page.locator('#sb-teclado .dd-btn').click();
    await page.locator('#sb-teclado .dd-item', { hasText: 'numérico' }).click();
    await page.locator('#osk-numeric').waitFor();
    await page.mouse.click(900, 880);
    assert.equal(await activeId(), 'barcode-input');
    const before = await page.locator('#cart-container .cart-item').count();
    for (const d of '7800000000011') {
      await page.locator('#osk-numeric .osk-key[data-key="' + d + '"]').click();
    }
    assert.equal(await page.locator('#barcode-input').inputValue(), '7800000000011');
    assert.equal(await activeId(), 'barcode-input');
    await page.locator('#osk-numeric .osk-key[data-action="enter"]').click();
    await page.locator('#cart-container .cart-item', { hasText: 'Coca-Cola 350ml' }).waitFor();
    assert.equal(await page.locator('#cart-container .cart-item').count(), before + 1);
    assert.equal(await page.locator('#barcode-input').inputValue(), '');
    assert.equal(await activeId(), 'barcode-input');
  });

  it('reports a catalogue sync or check as done only when the server says so', async () => {
    const alerts = [];
    const onDialog = (d) => {
      alerts.push(d.message());
      d.accept();
    };
    page.on('dialog', onDialog);
    const answer = { pull: null, check: null };
    const fake = (which) => (route) => {
      const a = answer[which];
      if (!a) return route.fallback();
      return route.fulfill(a);
    };
    await page.route(base + '/pos/catalog/pull', fake('pull'));
    await page.route(base + '/pos/catalog/check', fake('check'));
    const menu = async (entry) => {
      const before = alerts.length;
      await page.locator('#sb-sync .dd-btn').click();
      await page.locator('#sb-sync .dd-item', { hasText: entry }).click();
      // "Sincronizar" asks first, then tells the outcome.
      const want = entry.startsWith('Sincronizar') ? 2 : 1;
      for (let i = 0; i < 50 && alerts.length < before + want; i++) await page.waitForTimeout(100);
      return alerts[alerts.length - 1];
    };
    try {
      // A redirect to the page (or the login) is no success.
      answer.pull = { status: 303, headers: { Location: '/pos' } };
      answer.check = { status: 302, headers: { Location: '/login' } };
      assert.equal(await menu('Sincronizar ahora'), 'No se pudo sincronizar.');
      assert.equal(await menu('Buscar actualización'), 'No se pudo verificar.');
      // The server's own refusal is shown as it says it.
      answer.pull = { status: 503, contentType: 'text/plain', body: 'Sincronización deshabilitada' };
      assert.equal(await menu('Sincronizar ahora'), 'Sincronización deshabilitada');
      // Real answers.
      answer.pull = { status: 200, contentType: 'application/json', body: '{"updated":false}' };
      answer.check = { status: 200, contentType: 'application/json', body: '{"update_available":false}' };
      assert.equal(await menu('Sincronizar ahora'), 'Catálogo sincronizado');
      assert.equal(await menu('Buscar actualización'), 'El catálogo está al día.');
    } finally {
      page.off('dialog', onDialog);
      await page.unroute(base + '/pos/catalog/pull');
      await page.unroute(base + '/pos/catalog/check');
    }
  });

  it('draws every icon with an installed font, readable button text and whole words at 1024×600', async () => {
    await page.setViewportSize({ width: 1024, height: 600 });
    await page.goto(base + '/pos');
    await page.waitForFunction(() => typeof window.htmx === 'object');

    // Every symbol of the page's own text (menus included, shown or not) has a glyph in a font
    // of the machine: none is drawn as an empty box.
    const symbols = await page.evaluate(() => {
      const found = new Set();
      const text = document.body.innerHTML.replace(/<script[\s\S]*?<\/script>/g, '');
      for (const ch of text) {
        const cp = ch.codePointAt(0);
        if (cp >= 0x2000 && cp !== 0x200d && (cp < 0xfe00 || cp > 0xfe0f)) found.add(cp);
      }
      return [...found];
    });
    assert.ok(symbols.length > 5);
    const missing = [];
    for (const cp of symbols) {
      const { stdout } = await run('fc-list', [':charset=' + cp.toString(16), 'family']);
      if (!stdout.trim()) missing.push(String.fromCodePoint(cp) + ' U+' + cp.toString(16));
    }
    assert.deepEqual(missing, []);

    // The payment buttons' text against their catalogue colour: at least 4.5:1.
    await page.locator('#cart-container .pay-toggle').waitFor({ state: 'attached' });
    const ratios = await page.evaluate(() => {
      const lum = (css) => {
        const [r, g, b] = css.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => {
          const c = v / 255;
          return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      return [...document.querySelectorAll('.pay-btn')].map((b) => {
        const s = getComputedStyle(b);
        const [hi, lo] = [lum(s.color), lum(s.backgroundColor)].sort((x, y) => y - x);
        return { method: b.getAttribute('data-method'), ratio: (hi + 0.05) / (lo + 0.05) };
      });
    });
    assert.ok(ratios.length >= 3, JSON.stringify(ratios));
    for (const r of ratios) assert.ok(r.ratio >= 4.5, r.method + ' ' + r.ratio.toFixed(2));

    // Product names wrap between words, never inside one.
    for (const category of ['Bebidas', 'Comida', 'Helados']) {
      await page.locator('.cat-btn', { hasText: category }).click();
      await page.locator('.cat-btn.active', { hasText: category }).waitFor();
      await page.waitForTimeout(200);
      const broken = await page.evaluate(() => {
        const out = [];
        for (const name of document.querySelectorAll('#products-container .pc-name')) {
          const node = name.firstChild;
          if (!node || node.nodeType !== Node.TEXT_NODE) continue;
          const re = /\S+/g;
          let m;
          while ((m = re.exec(node.data))) {
            const range = document.createRange();
            range.setStart(node, m.index);
            range.setEnd(node, m.index + m[0].length);
            const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
            if (lines.size > 1) out.push(m[0]);
          }
        }
        return out;
      });
      assert.deepEqual(broken, [], category);
    }
    await screenshot(page, 'pos_page_1024x600.png');
    await page.setViewportSize({ width: 1440, height: 900 });
  });

  it('made no request to any other host and raised no script error', async () => {
    // Let the delayed catalogue check go out too.
    await page.waitForTimeout(1700);
    const { requests } = till;
    assert.ok(requests.length > 5);
    const foreign = requests.filter((u) => !u.startsWith(base + '/'));
    assert.deepEqual(foreign, []);
    const version = /\?v=[0-9a-f]{16}$/;
    assert.ok(requests.some((u) => u.startsWith(base + '/static/vendor/htmx.min.js?v=') && version.test(u)));
    assert.ok(requests.some((u) => u === base + '/pos/catalog/check'));
    // The page names its scripts by their content's version, which the browser keeps for good;
    // the plain name (and a version that is no longer current) still answers, checked again on
    // every load.
    for (const file of ['pos.js', 'forms.js', 'checkout.js', 'payment_progress.js', 'page.js', 'theme.js']) {
      const versioned = requests.find((u) => u.startsWith(base + '/static/js/' + file + '?v='));
      assert.ok(versioned && version.test(versioned), file);
      const kept = await request(base, 'GET', versioned.slice(base.length));
      assert.equal(kept.status, 200, file);
      assert.equal(kept.headers['cache-control'], 'public, max-age=31536000, immutable', file);
      for (const plain of ['/static/js/' + file, '/static/js/' + file + '?v=0000000000000000']) {
        const res = await request(base, 'GET', plain);
        assert.equal(res.status, 200, plain);
        assert.equal(res.headers['cache-control'], 'no-cache', plain);
        assert.equal(res.body, kept.body, plain);
      }
    }
    assert.deepEqual(till.pageErrors, []);
  });
});
