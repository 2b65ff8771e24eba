// Figures for web/measure/README.md, each against its budget: what a
// first visit transfers, the time to the first question (desktop, and a
// 4x slowed phone), Enter to the frame that shows the verdict, the longest
// main-thread task of a 1 MB paste, and the JavaScript heap's growth per
// replay. Headless Chromium on the site served by serve.mjs, which gzips
// each file once, as a static host would; every load in a fresh browser
// context, with an empty cache and no service worker.
//
//   node web/measure/measure.mjs SITE-FOLDER [LOADS]
//
// Exits 1 when a budget is exceeded. CTest's web_budgets
// (test/budgets.test.mjs) judges, with the functions below, the budgets
// that do not depend on how busy the machine is: what is transferred, the
// paste's outcome, the heap; it shows the paste's longest task without
// judging it, since any task lasts longer on a busy machine. Lighthouse
// has its own script: lighthouse.mjs beside this one.
import { execFileSync } from 'node:child_process';
import { connect } from 'node:net';
import { gzipSync } from 'node:zlib';
import { pathToFileURL } from 'node:url';
import { chromiumOnSite } from '../harness/browsers.mjs';
import { median } from '../harness/figures.mjs';
import { pause, paste, waitForEnd } from '../harness/play.mjs';
import { PHONE, viewport } from '../harness/viewports.mjs';
import { siteProgram } from '../program-block.mjs';

export const BUDGETS = {
  // A first flight of a new connection: ten segments before the first
  // acknowledgement, each 1,460 bytes. A page that fits comes in one round
  // trip, through any of the servers schools run, with its compression.
  firstResponseBytes: 14600,
  // The page, its manifest and icon, and the service worker, each once:
  // 16.0 KB today.
  firstVisitBytes: 18000,
  // The program's module: 5,465 bytes today.
  moduleBytes: 5600,
  desktopMs: 120,
  phoneMs: 500,
  verdictFrames: 1,
  pasteTaskMs: 200,
  heapBytesPerReplay: 100,
};

// A WebAssembly module's function bodies, largest first: { name, bytes },
// the name from the module's name section (its index where it has none);
// and the contents of its code section, as a hex dump. Read from the file
// `path` by wabt's wasm-objdump.
export function moduleFunctions(path) {
  const objdump = (...options) => execFileSync('wasm-objdump', [...options, path], { encoding: 'utf8' });
  const functions = [...objdump('-x', '-j', 'Code').matchAll(/^ - func\[(\d+)\] size=(\d+)(?: <(.*)>)?$/gm)]
    .map(([, index, bytes, name]) => ({ name: name ?? `function ${index}`, bytes: Number(bytes) }))
    .sort((a, b) => b.bytes - a.bytes);
  const dump = objdump('-s', '-j', 'Code');
  return { functions, code: dump.slice(dump.indexOf('Contents of section Code:')) };
}

// Each measure takes the served site and Chromium on it
// (harness/browsers.mjs's chromiumOnSite).

// The site opened in a page of a context of its own (nothing cached, no
// service worker), once its first question is shown.
async function firstQuestionPage(chromium, { phone = false } = {}) {
  const context = await chromium.newContext();
  const page = await context.newPage();
  if (phone) {
    await page.setViewport(PHONE);
    await page.emulateCPUThrottling(4);
  } else {
    await page.setViewport(viewport([1366, 768]));
  }
  await page.goto(chromium.site.url);
  await shownCount(page, 1);
  return { page, context };
}
const shownCount = (page, count) =>
  page.waitForFunction((n) => performance.getEntriesByName('drill-shown').length >= n, { polling: 5 }, count);
const firstShown = (page) => page.evaluate(() => performance.getEntriesByName('drill-shown')[0].startTime);

// What a first visit transfers: everything sent until the service worker
// has kept the site, headers included, gzipped, in bytes; and how many
// times each file was answered.
export async function firstVisitBytes(chromium) {
  const before = chromium.site.sent();
  const answeredBefore = chromium.site.answers();
  const { page, context } = await firstQuestionPage(chromium);
  await page.evaluate(() => navigator.serviceWorker.ready);
  await pause(500);
  const sent = chromium.site.sent() - before;
  const answers = new Map(
    [...chromium.site.answers()]
      .map(([file, count]) => [file, count - (answeredBefore.get(file) ?? 0)])
      .filter(([, count]) => count > 0),
  );
  await context.close();
  return { sent, answers };
}

// The bytes of the answer to a browser's first request for `address`, as
// they come over the connection, headers included.
export const firstResponseBytes = (address) =>
  new Promise((resolve, reject) => {
    const { hostname, port, pathname, host } = new URL(address);
    let count = 0;
    const socket = connect(Number(port), hostname, () =>
      socket.write(
        `GET ${pathname} HTTP/1.1\r\nHost: ${host}\r\nAccept: text/html\r\n` +
          'Accept-Encoding: gzip, deflate, br, zstd\r\nConnection: close\r\n\r\n',
      ),
    );
    socket.on('data', (data) => (count += data.length));
    socket.on('end', () => resolve(count));
    socket.on('error', reject);
  });

// Over `loads` loads: navigation to the first question on the screen
// (desktop, and a phone with its CPU slowed four times), in ms, and Enter
// to the frame that shows the verdict ({ ms, frames }).
export async function timings(chromium, loads) {
  const desktop = [];
  const verdict = [];
  for (let i = 0; i < loads; i++) {
    const { page, context } = await firstQuestionPage(chromium);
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
  const phone = [];
  for (let i = 0; i < loads; i++) {
    const { page, context } = await firstQuestionPage(chromium, { phone: true });
    phone.push(await firstShown(page));
    await context.close();
  }
  return { desktop, verdict, phone };
}

// A megabyte pasted at once: the longest main-thread task (0 when every
// task was under 50 ms, which the browser does not report), and whether
// the game ended at its 1000th answer.
export async function megabytePaste(chromium) {
  const { page, context } = await firstQuestionPage(chromium);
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
  const outcome = await page.evaluate(() => ({
    longest: window.longest,
    atTheCap:
      /LA REPONSE EST: \d+\n\n$/.test(document.getElementById('log').textContent) &&
      !document.getElementById('log').textContent.includes('TOTAL') &&
      document.getElementById('status').textContent === 'Partie terminée.',
  }));
  await context.close();
  return outcome;
}

// The JavaScript heap's growth per replay, in bytes ({ objects, code }),
// over 200 replays, each end after a forced collection: everything the
// page's objects hold, from a heap snapshot. Compiled code is counted
// apart: V8 keeps compiling and dropping code for hot functions long after
// the first games, which is no growth of the page's data.
export async function heapGrowth(chromium) {
  const { page, context } = await firstQuestionPage(chromium);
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
      const again = document.getElementById('again');
      const log = document.getElementById('log');
      const until = (condition) =>
        new Promise((resolve) => {
          const poll = () => (condition() ? resolve() : setTimeout(poll, 1));
          poll();
        });
      for (let i = 0; i < count; i++) {
        // Each game has a field of its own.
        const field = document.getElementById('answer');
        field.dispatchEvent(new KeyboardEvent('keydown', { key: 'd', ctrlKey: true, bubbles: true, cancelable: true }));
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
  await context.close();
  return { objects: (after.objects - before.objects) / 200, code: (after.code - before.code) / 200 };
}

// Every figure against its budget.
async function main([siteFolder, loadsText = '25']) {
  if (!siteFolder) {
    console.error('usage: node measure.mjs SITE-FOLDER [LOADS]');
    process.exit(2);
  }
  const loads = Number(loadsText);
  const range = (values) => `${Math.min(...values).toFixed(1)} to ${Math.max(...values).toFixed(1)}`;
  let exceeded = 0;
  const report = (measure, value, budget, within) => {
    if (!within) exceeded += 1;
    console.log(`${within ? 'within' : 'OVER  '}  ${measure}: ${value} (budget ${budget})`);
  };

  const wasm = siteProgram(siteFolder);
  console.log(`the program: ${wasm.length} bytes, ${gzipSync(wasm, { level: 9 }).length} gzipped alone`);
  const chromium = await chromiumOnSite(siteFolder);
  try {
    const firstResponse = await firstResponseBytes(`${chromium.site.url}index.html`);
    report(
      "the page's first response on the wire, headers included",
      `${firstResponse} bytes`,
      `${BUDGETS.firstResponseBytes} bytes`,
      firstResponse <= BUDGETS.firstResponseBytes,
    );
    const { sent } = await firstVisitBytes(chromium);
    report(
      'first visit transferred, gzipped, service worker included',
      `${(sent / 1000).toFixed(1)} KB`,
      `${BUDGETS.firstVisitBytes / 1000} KB`,
      sent <= BUDGETS.firstVisitBytes,
    );

    const { desktop, verdict, phone } = await timings(chromium, loads);
    report(
      'navigation to the first question shown, headless desktop',
      `median ${median(desktop).toFixed(1)} ms (${range(desktop)})`,
      `${BUDGETS.desktopMs} ms`,
      median(desktop) <= BUDGETS.desktopMs,
    );
    const verdictMs = verdict.map((v) => v.ms);
    const frames = verdict.map((v) => v.frames);
    report(
      'Enter to the frame that shows the verdict',
      `median ${median(verdictMs).toFixed(1)} ms (${range(verdictMs)}), at most ${Math.max(...frames)} frame(s)`,
      'the next frame',
      median(frames) <= BUDGETS.verdictFrames,
    );
    report(
      'the same on a 4x CPU-throttled 375x667 phone',
      `median ${median(phone).toFixed(1)} ms (${range(phone)})`,
      `${BUDGETS.phoneMs} ms`,
      median(phone) <= BUDGETS.phoneMs,
    );

    const { longest, atTheCap } = await megabytePaste(chromium);
    report(
      '1 MB paste: longest main-thread task',
      `${longest > 0 ? `${longest.toFixed(0)} ms` : 'under 50 ms'}, the game ${atTheCap ? 'ending at its 1000th answer' : 'NOT ending at its 1000th answer'}`,
      `${BUDGETS.pasteTaskMs} ms, the game ending after its 1000 answers at most`,
      longest <= BUDGETS.pasteTaskMs && atTheCap,
    );

    const growth = await heapGrowth(chromium);
    report(
      'JS heap growth per replay, over 200 replays',
      `${growth.objects.toFixed(1)} bytes of objects (compiled code: ${growth.code.toFixed(1)} bytes)`,
      `${BUDGETS.heapBytesPerReplay} bytes`,
      growth.objects <= BUDGETS.heapBytesPerReplay,
    );
  } finally {
    await chromium.close();
  }
  console.log(exceeded === 0 ? 'every budget holds' : `${exceeded} budget(s) exceeded`);
  process.exit(exceeded === 0 ? 0 : 1);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main(process.argv.slice(2));
