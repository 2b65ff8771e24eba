// The page's budgets that hold however busy the machine is, measured by
// measure/measure.mjs in headless Chromium: what a first visit transfers,
// where a megabyte's paste ends the game, and the heap over 200 replays.
// The paste's longest task is shown, not judged: any task lasts longer on
// a busy machine. The times to the first question and to a verdict are
// measure.mjs's own, run by hand, and first-question.mjs's, side by side
// with a minimal page.
//
//   SITE=build-web/site node --test web/test/budgets.test.mjs
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { chromiumOnSite } from '../harness/browsers.mjs';
import { BUDGETS, firstVisitBytes, heapGrowth, megabytePaste } from '../measure/measure.mjs';

let chromium;
before(async () => (chromium = await chromiumOnSite(process.env.SITE)));
after(() => chromium?.close());

test(`a first visit transfers at most ${BUDGETS.firstVisitBytes / 1000} KB, gzipped, its worker included`, async (t) => {
  const sent = await firstVisitBytes(chromium);
  t.diagnostic(`${(sent / 1000).toFixed(1)} KB`);
  assert.ok(sent <= BUDGETS.firstVisitBytes, `${sent} bytes`);
});

test('a megabyte pasted at once ends the game at its 1000th answer', async (t) => {
  const { longest, atTheCap } = await megabytePaste(chromium);
  t.diagnostic(`longest main-thread task: ${longest > 0 ? `${longest.toFixed(0)} ms` : 'under 50 ms'} (not judged)`);
  assert.ok(atTheCap, 'the game ends at its 1000th answer, with no summary');
});

test(`the heap grows at most ${BUDGETS.heapBytesPerReplay} bytes per replay`, async (t) => {
  const growth = await heapGrowth(chromium);
  t.diagnostic(`${growth.objects.toFixed(1)} bytes of objects (compiled code: ${growth.code.toFixed(1)} bytes)`);
  assert.ok(growth.objects <= BUDGETS.heapBytesPerReplay, `${growth.objects.toFixed(1)} bytes`);
});
