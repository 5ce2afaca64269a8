// The selling page's header clock across the till's clock changes, in Debian's Chromium against
// the real executable with TZ=America/Santiago: the page stays open while the browser's clock is
// moved past the next two changes of the zone, and the clock shows the till's wall time on
// either side of each without a reload. Run by ctest (handler_pos_clock_browser) through the
// browser harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openSellingScreen, openTill } from '../../../../browser/harness.mjs';

const ZONE = 'America/Santiago';
const MINUTE = 60 * 1000;
const DAYS = ['Dom', 'Lun', 'Mar', 'Mié', 'Jue', 'Vie', 'Sáb'];
const MONTHS = ['ene', 'feb', 'mar', 'abr', 'may', 'jun', 'jul', 'ago', 'sep', 'oct', 'nov', 'dic'];

function offsetText(ms) {
  const f = new Intl.DateTimeFormat('en-US', { timeZone: ZONE, timeZoneName: 'longOffset' });
  return f.formatToParts(new Date(ms)).find((p) => p.type === 'timeZoneName').value;
}

// The next `count` instants (ms) at which the zone's offset changes, to the second.
function nextChanges(from, count) {
  const found = [];
  let at = from;
  let offset = offsetText(at);
  for (let step = 0; found.length < count && step < 2 * 366 * 24; step++) {
    const next = at + 60 * MINUTE;
    if (offsetText(next) !== offset) {
      let lo = at;
      let hi = next;
      while (hi - lo > 1000) {
        const mid = lo + Math.floor((hi - lo) / 2000) * 1000;
        if (offsetText(mid) === offset) lo = mid; else hi = mid;
      }
      found.push(hi);
      offset = offsetText(next);
    }
    at = next;
  }
  return found;
}

// "23:30" and "Sáb 3 abr 2027" as the till's wall clock reads them at `ms`.
function wall(ms) {
  const parts = Object.fromEntries(new Intl.DateTimeFormat('en-GB', {
    timeZone: ZONE, year: 'numeric', month: 'numeric', day: 'numeric', weekday: 'short',
    hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
  }).formatToParts(new Date(ms)).map((p) => [p.type, p.value]));
  const weekday = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'].indexOf(parts.weekday);
  return {
    clock: parts.hour + ':' + parts.minute,
    date: DAYS[weekday] + ' ' + Number(parts.day) + ' ' + MONTHS[Number(parts.month) - 1] + ' ' + parts.year,
  };
}

let till;
let page;

describe('the header clock across clock changes', () => {
  before(async () => {
    till = await openTill({ shift: true, env: { TZ: ZONE } });
    page = till.page;
  });

  after(async () => {
    if (till) await till.close();
  });

  it('keeps the till zone across both changes of the year without a reload', async () => {
    const changes = nextChanges(Date.now(), 2);
    assert.equal(changes.length, 2, 'the zone changes its clock twice a year');
    await openSellingScreen(page, till.base);
    await page.locator('#hdr-clock').filter({ hasText: /^\d\d:\d\d:\d\d$/ }).waitFor();
    // The browser's clock moves on from here; the page is never loaded again.
    await page.evaluate(() => {
      const real = Date.now.bind(Date);
      window.__clockShift = 0;
      Date.now = () => real() + window.__clockShift;
    });
    for (const found of changes) {
      const change = Math.floor(found / MINUTE) * MINUTE;  // zones change on the minute
      // Before and after the change, in the middle of a minute; never the same wall time twice in
      // a row (the hour after an autumn change repeats the one before), so each reading is new.
      for (const target of [change - 45 * MINUTE + 30000, change + 30 * MINUTE + 30000]) {
        await page.evaluate((t) => { window.__clockShift = t - (Date.now() - window.__clockShift); }, target);
        const want = wall(target);
        await page.waitForFunction(
          (w) => document.getElementById('hdr-clock').textContent.startsWith(w.clock + ':') &&
            document.getElementById('hdr-date').textContent === w.date,
          want, { timeout: 15000 },
        ).catch(async () => {
          const shown = await page.evaluate(() => document.getElementById('hdr-clock').textContent + ' ' +
            document.getElementById('hdr-date').textContent);
          assert.fail('at ' + new Date(target).toISOString() + ' the clock shows ' + shown +
            ', the till reads ' + want.clock + ' ' + want.date);
        });
      }
    }
    assert.deepEqual(till.pageErrors, []);
  });
});
