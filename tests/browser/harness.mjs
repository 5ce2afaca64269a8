// What every browser test of the till shares: the real `pos` executable started in a temporary
// working folder (its own setup.json and caf.json, the static folder linked in, the demo data
// seeded by the program itself) on a free port of 127.0.0.1; Debian's Chromium driven by
// playwright-core in a fresh profile; a guard that lets requests reach that server only (and a
// second origin when a test asks for one); actions that wait until htmx has settled what it
// swapped in; the page's script errors; screenshots kept as artifacts; and the cleanup. ctest
// sets POS_EXECUTABLE (the program), POS_SOURCE_DIR (where node_modules and web/static live)
// and POS_ARTIFACT_DIR (where screenshots go).
import { execFile, spawn } from 'node:child_process';
import { mkdtemp, mkdir, rm, symlink, writeFile } from 'node:fs/promises';
import http from 'node:http';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

export const sourceDir = process.env.POS_SOURCE_DIR;
export const artifactDir = process.env.POS_ARTIFACT_DIR || os.tmpdir();
const require = createRequire(path.join(sourceDir, 'package.json'));
const { chromium } = require('playwright-core');
const run = promisify(execFile);

// Only the system's Chromium, with nothing of its own reaching the network.
const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];
const START_TIMEOUT_MS = 90000;
const STOP_TIMEOUT_MS = 20000;

// The seeded test cashier of the demo data, and the folio range every till starts with.
export const CASHIER = { id: 'cashier-001', name: 'Cajero Prueba', pin: '4321' };
export const FIRST_FOLIO = 1001;

// A port nobody listens on right now.
function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Merges plain objects: the test's settings over the harness defaults.
function merge(base, over) {
  const out = { ...base };
  for (const [k, v] of Object.entries(over || {})) {
    out[k] = v && typeof v === 'object' && !Array.isArray(v) && typeof base[k] === 'object'
      ? merge(base[k], v)
      : v;
  }
  return out;
}

function defaultSetup(port) {
  return {
    branding: { app_title: 'POS Prueba', client_name: 'Tienda Prueba' },
    company: {
      id: 'co-test',
      name: 'Comercial Ejemplo SpA',
      tax_id: '76.123.456-7',
      branch_id: 'br-test',
      branch_name: 'Casa Matriz',
      branch_address: 'Av. Siempre Viva 742, Santiago',
    },
    branch: { id: 'br-test', name: 'Casa Matriz', address: 'Av. Siempre Viva 742, Santiago' },
    terminal: { id: 'term-1', name: 'Caja 1' },
    server: { host: '127.0.0.1', port, open_browser_on_start: false },
    auth: { root_user: 'jefa', test_cashier_pin: CASHIER.pin },
    local: { data_dir: 'data', seed_demo_data: true },
  };
}

// One plain HTTP request to the till, outside the browser: { status, headers, body }.
export function request(base, method, target, { body, headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(base + target, { method, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (c) => { text += c; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

async function waitUntilServing(base, child, output) {
  const deadline = Date.now() + START_TIMEOUT_MS;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) {
      throw new Error('pos exited with ' + child.exitCode + ':\n' + output.text);
    }
    try {
      const res = await request(base, 'GET', '/static/vendor/htmx.min.js');
      if (res.status === 200) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 150));
  }
  throw new Error('pos did not start serving:\n' + output.text);
}

// Starts the real executable in a fresh folder and waits until it serves.
// Options: setup (merged over the defaults), caf (the folio file), env (added to the process's
// environment). Returns { base, dir, child, output, sql, stop }.
export async function startPos(options = {}) {
  // A free port may be taken by a test running beside this one between its pick and the bind:
  // the till is then started again on another.
  for (let attempt = 1; ; attempt++) {
    try {
      return await startPosOnce(options);
    } catch (err) {
      if (attempt >= 3 || !String(err && err.message).includes('ya está en uso')) throw err;
    }
  }
}

async function startPosOnce({ setup = {}, caf, env = {} } = {}) {
  const exe = process.env.POS_EXECUTABLE;
  if (!exe) throw new Error('POS_EXECUTABLE is not set');
  const dir = await mkdtemp(path.join(os.tmpdir(), 'pos-browser-'));
  const port = await freePort();
  const settings = merge(defaultSetup(port), setup);
  await writeFile(path.join(dir, 'setup.json'), JSON.stringify(settings, null, 2));
  await writeFile(path.join(dir, 'caf.json'), JSON.stringify(caf || {
    fecha_carga: '2026-01-01',
    folio_inicial: FIRST_FOLIO,
    folio_final: 2000,
    folio_actual: FIRST_FOLIO - 1,
    alerta_folios_pct: 10,
  }));
  await mkdir(path.join(dir, 'web'));
  await symlink(path.join(sourceDir, 'web', 'static'), path.join(dir, 'web', 'static'));

  const output = { text: '' };
  const child = spawn(exe, [], {
    cwd: dir,
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, TZ: process.env.TZ || 'America/Santiago', ...env },
  });
  const keep = (chunk) => {
    output.text += chunk;
    if (output.text.length > 200000) output.text = output.text.slice(-100000);
  };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  const base = 'http://127.0.0.1:' + settings.server.port;
  const pos = {
    base,
    dir,
    child,
    output,
    // Runs SQL on one of the till's databases ('mt' or 'tx'), for seeding what a test needs
    // and reading back what was stored. Returns the rows as printed by sqlite3 -json.
    async sql(db, statement) {
      const file = path.join(dir, 'data', db === 'tx' ? 'pos-tx.db' : 'pos-mt.db');
      const { stdout } = await run('sqlite3', ['-json', '-cmd', '.timeout 5000', file, statement]);
      return stdout.trim() ? JSON.parse(stdout) : [];
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const ended = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), STOP_TIMEOUT_MS);
        await ended;
        clearTimeout(timer);
      }
      await rm(dir, { recursive: true, force: true });
    },
  };
  try {
    await waitUntilServing(base, child, output);
  } catch (err) {
    await pos.stop().catch(() => {});
    throw err;
  }
  return pos;
}

// Pages of another origin for cross-site checks, on a free port of 127.0.0.1, reached by the
// browser under the host name `crosssite.test`. `pages` maps a path to its HTML (set before the
// browser asks); other paths answer 404.
export async function startForeignSite() {
  const port = await freePort();
  const site = { origin: 'http://crosssite.test:' + port, port, pages: {}, seen: [] };
  const server = http.createServer((req, res) => {
    site.seen.push(req.method + ' ' + req.url);
    const html = site.pages[req.url.split('?')[0]];
    res.writeHead(html === undefined ? 404 : 200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(html === undefined ? 'no' : html);
  });
  await new Promise((r) => server.listen(port, '127.0.0.1', r));
  site.close = () => new Promise((r) => server.close(r));
  return site;
}

// One of the fake outside services of tests/fakes run as a program (its path in the
// environment variable `envName`): it prints its address on a line, then serves until stopped.
// Returns { url, stop }.
export async function startFakeService(envName, args = []) {
  const program = process.env[envName];
  if (!program) throw new Error(envName + ' is not set');
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(program + ' ended with ' + code)));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve();
    });
  });
  child.removeAllListeners('exit');
  const stop = async () => {
    if (child.exitCode !== null) return;
    const ended = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await ended;
  };
  return { url: out.trim(), stop };
}

// Saves a screenshot of a page (or a tab) under the artifact folder.
export async function screenshot(target, name, options = {}) {
  await mkdir(artifactDir, { recursive: true });
  await target.screenshot({ ...options, path: path.join(artifactDir, name) });
}

// Opens a shift for the seeded cashier through the till's own form.
export async function openShift(base, openingCash = 10000) {
  const body = new URLSearchParams({ cashier_id: CASHIER.id, opening_cash: String(openingCash) });
  const res = await request(base, 'POST', '/shift/open', {
    body: body.toString(),
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', Origin: base },
  });
  if (res.status !== 200 || !/Jornada Abierta/.test(res.body)) {
    throw new Error('could not open the shift: ' + res.status + ' ' + res.body.slice(0, 300));
  }
}

// What htmx swaps in is dead for a moment: it bears `htmx-added` (its target `htmx-settling`)
// until htmx settles it, and only then are its hx- attributes live. Every action of a test on
// this page (click, fill, check, select...) first waits until nothing shown is still settling,
// so a button just swapped in is never tapped before it works.
const settlingPages = new WeakSet();
async function actAfterSettling(page) {
  if (settlingPages.has(page)) return;
  settlingPages.add(page);
  const unsettled = page.locator('.htmx-added, .htmx-settling').filter({ visible: true }).first();
  // Nothing to do but wait: the action goes on once no such element is shown.
  await page.addLocatorHandler(unsettled, async () => {});
}

// Starts the till and the browser. Options: setup, caf, env (see startPos); shift (open one
// before the browser starts); foreign (a cross-site origin the browser may reach too, from
// startForeignSite); viewport; profilePrefix; finalScreenshot (file name of the picture taken
// when closing; none when absent).
// Returns { base, pos, context, page, requests, foreign, pageErrors, consoleErrors, close }:
// every URL the browser asked for, the ones refused for aiming elsewhere, the page's uncaught
// errors and the errors the browser's console showed (with the page that logged them).
// On failure whatever was started is stopped again before the error is passed on.
export async function openTill({
  setup,
  caf,
  env,
  shift = false,
  foreign: foreignSite,
  viewport = { width: 1440, height: 900 },
  profilePrefix = 'pos-chromium-',
  finalScreenshot,
} = {}) {
  const till = { requests: [], foreign: [], pageErrors: [], consoleErrors: [] };
  let userDataDir;

  till.close = async () => {
    try {
      if (till.page && finalScreenshot) await screenshot(till.page, finalScreenshot);
    } finally {
      if (till.context) await till.context.close();
      if (till.pos) await till.pos.stop();
      if (userDataDir) await rm(userDataDir, { recursive: true, force: true });
    }
  };

  try {
    till.pos = await startPos({ setup, caf, env });
    till.base = till.pos.base;
    if (shift) await openShift(till.base);
    userDataDir = await mkdtemp(path.join(os.tmpdir(), profilePrefix));
    const args = [...CHROMIUM_ARGS];
    if (foreignSite) args.push('--host-resolver-rules=MAP crosssite.test 127.0.0.1');
    till.context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: CHROMIUM,
      headless: true,
      args,
      viewport,
      locale: 'es-CL',
      timezoneId: 'America/Santiago',
    });
    till.context.on('request', (req) => till.requests.push(req.url()));
    // Tabs the test opens later (a receipt, a second till tab) wait for htmx as the first does.
    till.context.on('page', (p) => { actAfterSettling(p).catch(() => {}); });
    // Nothing but the till's own server (and the test's foreign page) is ever reached.
    await till.context.route('**/*', (route) => {
      const url = route.request().url();
      if (url.startsWith(till.base + '/')) return route.continue();
      if (foreignSite && url.startsWith(foreignSite.origin + '/')) return route.continue();
      till.foreign.push(url);
      return route.abort();
    });
    till.page = till.context.pages()[0] || (await till.context.newPage());
    await actAfterSettling(till.page);
    till.page.on('pageerror', (err) => till.pageErrors.push(String(err)));
    // What the browser itself reports as an error (a refused request among them).
    till.page.on('console', (m) => {
      if (m.type() === 'error') till.consoleErrors.push(m.text() + ' @ ' + (m.location().url || ''));
    });
  } catch (err) {
    await till.close().catch(() => {});
    throw err;
  }
  return till;
}

// Steps every till test takes the same way.

// "$12.345" -> 12345 (whole pesos as the pages write them).
export function pesos(text) {
  const m = String(text).match(/-?\$[\d.]+/);
  if (!m) throw new Error('no amount in ' + JSON.stringify(text));
  return Number(m[0].replace(/[$.]/g, ''));
}

// Signs in through the login page.
export async function signIn(page, base, user, password) {
  await page.goto(base + '/login');
  await page.fill('#username', user);
  await page.fill('#password', password);
  await Promise.all([page.waitForNavigation(), page.click('form[action="/login"] [type="submit"]')]);
}

// Sends a console form and waits for the page it leads to.
export async function submitForm(page, form) {
  await Promise.all([page.waitForNavigation(), form.locator('[type=submit]').first().click()]);
}

// The selling screen, loaded and with its scripts ready.
export async function openSellingScreen(page, base) {
  await page.goto(base + '/pos');
  await page.waitForFunction(() => typeof window.htmx === 'object');
}

// Taps a product card and waits for its line in the cart.
export async function addToCart(page, name) {
  const lines = page.locator('#cart-container .cart-item');
  const before = await lines.count();
  await page.locator('.product-card', { hasText: name }).first().click();
  await page.waitForFunction(
    (n) => document.querySelectorAll('#cart-container .cart-item').length > n ||
      /x\s*[2-9]|>[2-9]</.test(document.getElementById('cart-container').innerHTML), before);
  await page.locator('#cart-container .cart-item', { hasText: name }).first().waitFor();
}

// Keys as a keyboard sends them, through the browser's debugging protocol, each with its own
// time stamp: the page reads the pace from the events' times, which a busy machine does not
// change. `gapMs` is one figure or one per gap; `autoRepeat` holds one key down (the browser
// marks every key after the first as a repeat); `end` ('Enter', 'Tab' or none) comes `endMs`
// after the last key. Pauses of 50 ms or more are waited in real time too, so the page's own
// timers see them as they would a person's.
const cdpSessions = new WeakMap();
const lastStamps = new WeakMap();
const KEY_CODES = {
  ']': { code: 'BracketRight', windowsVirtualKeyCode: 221 },
  '\t': { key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9, text: '' },
  '\r': { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' },
};
function keyOf(ch) {
  if (KEY_CODES[ch]) return { key: ch, text: ch, ...KEY_CODES[ch] };
  const upper = ch.toUpperCase();
  const letter = /[A-Z]/.test(upper);
  return {
    key: ch,
    text: ch,
    code: /\d/.test(ch) ? 'Digit' + ch : letter ? 'Key' + upper : '',
    windowsVirtualKeyCode: /[\dA-Z]/.test(upper) ? upper.charCodeAt(0) : 0,
    ...(letter && ch === upper ? { modifiers: 8 } : {}),
  };
}
export async function typeKeys(page, text, { gapMs = 4, autoRepeat = false, end = null, endMs } = {}) {
  if (!cdpSessions.has(page)) cdpSessions.set(page, await page.context().newCDPSession(page));
  const cdp = cdpSessions.get(page);
  // Stamps in seconds, always increasing; each call starts a pause of a person's after the last.
  let stamp = Math.max(Date.now() / 1000, (lastStamps.get(page) || 0) + 0.2);
  const chars = [...String(text)];
  const gap = (i) => (Array.isArray(gapMs) ? gapMs[Math.min(i, gapMs.length - 1)] : gapMs);
  const press = async (k, { repeat = false, release = true } = {}) => {
    const { text: typed, ...rest } = k;
    const down = { type: 'keyDown', ...rest, timestamp: stamp, autoRepeat: repeat };
    if (typed) Object.assign(down, { text: typed, unmodifiedText: typed });
    await cdp.send('Input.dispatchKeyEvent', down);
    if (release) {
      await cdp.send('Input.dispatchKeyEvent', {
        type: 'keyUp', key: k.key, code: k.code, windowsVirtualKeyCode: k.windowsVirtualKeyCode,
        modifiers: k.modifiers || 0, timestamp: stamp + 0.001,
      });
    }
  };
  const wait = async (ms) => {
    stamp += ms / 1000;
    if (ms >= 50) await new Promise((r) => setTimeout(r, ms));
  };
  for (const [i, ch] of chars.entries()) {
    if (i > 0) await wait(gap(i - 1));
    const held = autoRepeat && i < chars.length - 1;
    await press(keyOf(ch), { repeat: autoRepeat && i > 0, release: !held });
  }
  if (end) {
    await wait(endMs ?? gap(chars.length - 1));
    await press(keyOf(end === 'Tab' ? '\t' : '\r'));
  }
  lastStamps.set(page, stamp + 0.001);
}

// A barcode scanner: the code's keys 4 ms apart, then Enter, into whatever has the focus.
export async function scan(page, code, options = {}) {
  await typeKeys(page, code, { gapMs: 4, end: 'Enter', ...options });
}

// A person typing: keys a tenth of a second apart.
export async function typeByHand(page, text) {
  await page.keyboard.type(text, { delay: 110 });
}

// Opens the cart's payment panel (the pay buttons) unless it is open.
export async function openPayPanel(page) {
  if (!(await page.locator('#cart-panel').evaluate((el) => el.classList.contains('pay-open')))) {
    await page.locator('#cart-container .pay-toggle').click();
  }
}

// Opens the shift from the selling screen's menu for the cashier of that name; returns what the
// dialog said once the page has loaded again.
export async function openShiftFromPage(page, cashierName, openingCash) {
  const modal = page.locator('#modal-content');
  await page.locator('#dd-jornada .dd-btn').click();
  await page.locator('#dd-jornada .dd-item', { hasText: 'Abrir Jornada' }).click();
  await modal.locator('select[name="cashier_id"]').selectOption({ label: cashierName });
  await modal.locator('input[name="opening_cash"]').fill(String(openingCash));
  await modal.locator('button[type="submit"]', { hasText: 'Abrir Jornada' }).click();
  await modal.locator('.alert-success', { hasText: 'Jornada Abierta' }).waitFor();
  const said = await modal.innerText();
  await Promise.all([page.waitForEvent('load'), modal.locator('button', { hasText: 'Continuar' }).click()]);
  await page.waitForFunction(() => typeof window.htmx === 'object');
  return said;
}
