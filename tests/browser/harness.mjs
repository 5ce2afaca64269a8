// What every browser test of the till shares: a test server started on a free port of
// 127.0.0.1, Debian's Chromium driven by playwright-core in a fresh profile, a guard that lets
// requests reach that server only, the page's script errors, screenshots kept as artifacts,
// and the cleanup. ctest sets POS_SOURCE_DIR (where node_modules and web/static live) and
// POS_ARTIFACT_DIR (where screenshots go).
import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

export const sourceDir = process.env.POS_SOURCE_DIR;
export const artifactDir = process.env.POS_ARTIFACT_DIR || os.tmpdir();
const require = createRequire(path.join(sourceDir, 'package.json'));
const { chromium } = require('playwright-core');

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
const START_TIMEOUT_MS = 60000;

// Runs the test server, which prints "LISTENING <port>" once it accepts connections.
function startServer(serverBin, env) {
  if (!serverBin) return Promise.reject(new Error('no test server given'));
  return new Promise((resolve, reject) => {
    const child = spawn(serverBin, ['--static', path.join(sourceDir, 'web', 'static')], {
      stdio: ['pipe', 'pipe', 'inherit'],
      env: { ...process.env, ...env },
    });
    let out = '';
    const timer = setTimeout(() => {
      child.kill('SIGTERM');
      reject(new Error('test server did not start'));
    }, START_TIMEOUT_MS);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/LISTENING (\d+)/);
      if (m) {
        clearTimeout(timer);
        resolve({ child, port: Number(m[1]) });
      }
    });
    child.on('exit', (code) => reject(new Error('test server exited with ' + code)));
  });
}

// Saves a screenshot of a page (or a tab) under the artifact folder.
export async function screenshot(target, name, options = {}) {
  await mkdir(artifactDir, { recursive: true });
  await target.screenshot({ ...options, path: path.join(artifactDir, name) });
}

// Starts the server and the browser. Options: server (the executable), env (added to the
// server's environment), profilePrefix (of the temporary profile folder), finalScreenshot (file
// name of the picture taken when closing; none when absent).
// Returns { base, context, page, requests, foreign, pageErrors, close }: every URL the browser
// asked for, the ones refused for aiming elsewhere, and the page's uncaught script errors.
// On failure whatever was started is stopped again before the error is passed on.
export async function openTill({
  server,
  env = {},
  profilePrefix = 'pos-chromium-',
  finalScreenshot,
}) {
  const till = { requests: [], foreign: [], pageErrors: [] };
  let child;
  let userDataDir;

  till.close = async () => {
    try {
      if (till.page && finalScreenshot) await screenshot(till.page, finalScreenshot);
    } finally {
      if (till.context) await till.context.close();
      if (child) {
        child.stdin.end();
        child.kill('SIGTERM');
      }
      if (userDataDir) await rm(userDataDir, { recursive: true, force: true });
    }
  };

  try {
    const started = await startServer(server, env);
    child = started.child;
    till.base = 'http://127.0.0.1:' + started.port;
    userDataDir = await mkdtemp(path.join(os.tmpdir(), profilePrefix));
    till.context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
      viewport: { width: 1440, height: 900 },
      locale: 'es-CL',
      timezoneId: 'America/Santiago',
    });
    till.context.on('request', (req) => till.requests.push(req.url()));
    // Nothing but the till's own server is ever reached.
    await till.context.route('**/*', (route) => {
      const url = route.request().url();
      if (url.startsWith(till.base + '/')) return route.continue();
      till.foreign.push(url);
      return route.abort();
    });
    till.page = till.context.pages()[0] || (await till.context.newPage());
    till.page.on('pageerror', (err) => till.pageErrors.push(String(err)));
  } catch (err) {
    await till.close().catch(() => {});
    throw err;
  }
  return till;
}
