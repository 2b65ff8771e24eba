// Figures for the developer document, each against its budget: what a
// first visit transfers, the time to the first question (desktop, and a
// 4x slowed phone), Enter to the frame that shows the verdict, the longest
// main-thread task of a 1 MB paste, and the JavaScript heap's growth per
// replay. Headless Chromium on the site served by serve.mjs, which gzips
// each file once, as a static host would; every load in a fresh browser
// context, with an empty cache and no service worker.
//
//   node web/measure/measure.mjs SITE-FOLDER [LOADS]
//   node web/measure/measure.mjs SITE-FOLDER --ci
//
// Exits 1 when a budget is exceeded. With --ci, only the measures that do
// not depend on how busy the machine is (what is transferred, the paste's
// outcome, the heap), as CTest's web_budgets runs them: the paste's longest
// task is shown there, not judged, since any task lasts longer on a busy
// machine. Lighthouse has its own
// script: lighthouse.mjs beside this one.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { serve } from '../serve.mjs';
import { launchChromium } from '../test/chromium.mjs';
import { median, pause, paste, PHONE, viewport, waitForEnd } from '../test/helpers.mjs';
import { siteProgram } from '../test/site-program.mjs';

const [siteFolder, loadsText = '25'] = process.argv.slice(2);
if (!siteFolder) {
  console.error('usage: node measure.mjs SITE-FOLDER [LOADS | --ci]');
  process.exit(2);
}
const ci = loadsText === '--ci';
const loads = ci ? 0 : Number(loadsText);
const range = (values) => `${Math.min(...values).toFixed(1)} to ${Math.max(...values).toFixed(1)}`;

let exceeded = 0;
function report(measure, value, budget, within) {
  if (!within) exceeded += 1;
  console.log(`${within ? 'within' : 'OVER  '}  ${measure}: ${value} (budget ${budget})`);
}

const wasm = siteProgram(siteFolder);
console.log(`the program: ${wasm.length} bytes, ${gzipSync(wasm, { level: 9 }).length} gzipped alone`);

const site = await serve(siteFolder);
const profile = mkdtempSync(join(tmpdir(), 'drill-measure-'));
const browser = await launchChromium(profile);

// The site opened in a page of a context of its own (nothing cached, no
// service worker), once its first question is shown.
async function firstQuestionPage({ phone = false } = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  if (phone) {
    await page.setViewport(PHONE);
    await page.emulateCPUThrottling(4);
  } else {
    await page.setViewport(viewport([1366, 768]));
  }
  await page.goto(site.url);
  await shownCount(page, 1);
  return { page, context };
}
const shownCount = (page, count) =>
  page.waitForFunction((n) => performance.getEntriesByName('drill-shown').length >= n, { polling: 5 }, count);
const firstShown = (page) => page.evaluate(() => performance.getEntriesByName('drill-shown')[0].startTime);

// Navigation to the first question on the screen (desktop, and a phone
// with its CPU slowed four times), and Enter to the frame that shows the
// verdict.
async function timings() {
  const desktop = [];
  const verdict = [];
  for (let i = 0; i < loads; i++) {
    const { page, context } = await firstQuestionPage();
    desktop.push(await firstShown(page));
    await page.keyboard.type('7');
    await page.keyboard.press('Enter');
    await shownCount(page, 2);
    verdict.push(
      await page.evaluate(() => {
        const enter = performance.getEntriesByName('drill-enter')[0].startTime;
        const shown = performance.getEntriesByName('drill-shown')[1].startTime;
        // Frames are 1000/60 ms apart: the frame after the one Enter came in.
        return { ms: shown - enter, frames: Math.ceil((shown - enter) / (1000 / 60)) };
      }),
    );
    await context.close();
  }
  report(
    'navigation to the first question shown, headless desktop',
    `median ${median(desktop).toFixed(1)} ms (${range(desktop)})`,
    '120 ms',
    median(desktop) <= 120,
  );
  const verdictMs = verdict.map((v) => v.ms);
  const frames = verdict.map((v) => v.frames);
  report(
    'Enter to the frame that shows the verdict',
    `median ${median(verdictMs).toFixed(1)} ms (${range(verdictMs)}), at most ${Math.max(...frames)} frame(s)`,
    'the next frame',
    median(frames) <= 1,
  );

  const phone = [];
  for (let i = 0; i < loads; i++) {
    const { page, context } = await firstQuestionPage({ phone: true });
    phone.push(await firstShown(page));
    await context.close();
  }
  report(
    'the same on a 4x CPU-throttled 375x667 phone',
    `median ${median(phone).toFixed(1)} ms (${range(phone)})`,
    '500 ms',
    median(phone) <= 500,
  );
}

try {
  // The first visit: everything sent until the service worker has kept
  // the site, headers included.
  {
    const before = site.sent();
    const { page, context } = await firstQuestionPage();
    await page.evaluate(() => navigator.serviceWorker.ready);
    await pause(500);
    const sent = site.sent() - before;
    report(
      'first visit transferred, gzipped, service worker included',
      `${(sent / 1000).toFixed(1)} KB`,
      '25 KB',
      sent <= 25000,
    );
    await context.close();
  }

  // Navigation to the first question on the screen, and Enter to the
  // frame that shows the verdict; the same navigation on a slowed phone.
  if (!ci) await timings();

  // A megabyte pasted at once: the longest task, and where the game ends.
  {
    const { page, context } = await firstQuestionPage();
    await page.evaluate(() => {
      window.longest = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.longest = Math.max(window.longest, entry.duration);
      }).observe({ type: 'longtask' });
    });
    // The paste comes in a task of the page's own: Chromium counts no long
    // task in one that the driver's evaluation runs.
    await paste(page, '7\n'.repeat(500000));
    await waitForEnd(page, 60000);
    await pause(300);
    // 500,000 answers of 7, never right: the program stops after the
    // 1000th, with no summary.
    const { longest, atTheCap } = await page.evaluate(() => ({
      longest: window.longest,
      atTheCap:
        /LA REPONSE EST: \d+\n\n$/.test(document.getElementById('log').textContent) &&
        !document.getElementById('log').textContent.includes('TOTAL') &&
        document.getElementById('status').textContent === 'Partie terminée.',
    }));
    report(
      '1 MB paste: longest main-thread task',
      // The browser reports tasks of 50 ms or more only.
      `${longest > 0 ? `${longest.toFixed(0)} ms` : 'under 50 ms'}, the game ${atTheCap ? 'ending at its 1000th answer' : 'NOT ending at its 1000th answer'}`,
      ci
        ? 'the game ending after its 1000 answers at most; the time shown, not judged'
        : '200 ms, the game ending after its 1000 answers at most',
      (ci || longest <= 200) && atTheCap,
    );
    await context.close();
  }

  // The heap, before and after 200 replays, each time after a forced
  // collection: everything the page's objects hold, from a heap snapshot.
  // Compiled code is counted apart: V8 keeps compiling and dropping code
  // for hot functions long after the first games, which is no growth of
  // the page's data.
  {
    const { page, context } = await firstQuestionPage();
    const cdp = await page.createCDPSession();
    const heap = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      const chunks = [];
      const take = (event) => chunks.push(event.chunk);
      cdp.on('HeapProfiler.addHeapSnapshotChunk', take);
      await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
      cdp.off('HeapProfiler.addHeapSnapshotChunk', take);
      const { snapshot, nodes } = JSON.parse(chunks.join(''));
      const fields = snapshot.meta.node_fields;
      const [type, size] = [fields.indexOf('type'), fields.indexOf('self_size')];
      const code = snapshot.meta.node_types[0].indexOf('code');
      const sizes = { objects: 0, code: 0 };
      for (let i = 0; i < nodes.length; i += fields.length) {
        sizes[nodes[i + type] === code ? 'code' : 'objects'] += nodes[i + size];
      }
      return sizes;
    };
    // Each replay ends a game with Ctrl-D and starts the next with
    // Rejouer, all inside the page, so that the driver leaves nothing there.
    const replay = (times) =>
      page.evaluate(async (count) => {
        const field = document.getElementById('answer');
        const again = document.getElementById('again');
        const log = document.getElementById('log');
        const until = (condition) =>
          new Promise((resolve) => {
            const poll = () => (condition() ? resolve() : setTimeout(poll, 1));
            poll();
          });
        for (let i = 0; i < count; i++) {
          field.dispatchEvent(
            new KeyboardEvent('keydown', { key: 'd', ctrlKey: true, bubbles: true, cancelable: true }),
          );
          await until(() => !again.hidden);
          again.click();
          // The next game on the screen, and Rejouer gone from the page
          // (a frame after the field took the focus): each snapshot is
          // then taken in the same state.
          await until(() => /= \? $/.test(log.textContent) && again.hidden);
        }
      }, times);
    await replay(50); // settles what the first games set up once
    const before = await heap();
    await replay(200);
    const after = await heap();
    const growth = (after.objects - before.objects) / 200;
    report(
      'JS heap growth per replay, over 200 replays',
      `${growth.toFixed(1)} bytes of objects (compiled code: ${((after.code - before.code) / 200).toFixed(1)} bytes)`,
      '100 bytes',
      growth <= 100,
    );
    await context.close();
  }
} finally {
  await browser.close();
  await site.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(exceeded === 0 ? 'every budget holds' : `${exceeded} budget(s) exceeded`);
process.exit(exceeded === 0 ? 0 : 1);
