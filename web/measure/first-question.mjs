// The time to the first question, side by side with the limit of this
// design: minimal pages, made here with the module the site carries, that
// run it with five WASI functions and write its words into a <pre>, with
// no style, no worker and nothing else. One carries the program as the
// site does, inline in hexadecimal (the limit the site is held to); the other
// fetches it as drill.wasm. Each round loads every variant once
// (in turn, so that a busy moment falls on all of them alike), each in a
// fresh browser context: a first visit, then, in the same context, a
// return visit. The question's paint is taken by Element Timing (the
// element marked elementtiming="dialogue"). Two profiles: a desktop, and a
// phone (375x667, its CPU 4x slower, 150 ms round trips, 1.6 Mbps).
//
//   node web/measure/first-question.mjs SITE-FOLDER [OTHER-SITE-FOLDER...] [--rounds N] [--profile NAME]
//
// Prints, for each profile and visit, each variant's median and its ratio
// to the inline minimal page's (the median of the rounds' ratios, with
// their middle half); exits 1 when a site's median ratio is over 1.2. Another
// site folder (an earlier build, say) is measured in the same rounds.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { launchChromium } from '../harness/browsers.mjs';
import { median, quartiles } from '../harness/figures.mjs';
import { PHONE, viewport } from '../harness/viewports.mjs';
import { siteProgram } from '../program-block.mjs';

// Each variant served by a process of its own (web/serve.mjs, as a host
// would gzip it), so that this one's work driving the browser never
// delays an answer.
async function serveApart(folder) {
  const server = spawn(process.execPath, [new URL('../serve.mjs', import.meta.url).pathname, folder, '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let said = '';
  while (!/http:\S+\//.test(said)) {
    const [chunk] = await once(server.stdout, 'data');
    said += chunk;
  }
  return { url: said.match(/http:\S+\//)[0], close: () => server.kill() };
}

const PROFILES = {
  desktop: { viewport: viewport([1366, 768]) },
  phone: {
    viewport: PHONE,
    cpu: 4,
    network: { offline: false, latency: 150, downloadThroughput: (1.6e6 / 8) | 0, uploadThroughput: (750e3 / 8) | 0 },
  },
};

const args = process.argv.slice(2);
const roundsAt = args.indexOf('--rounds');
// 100 unless told: with fewer, the median ratio of one build spreads too
// far from run to run to tell a change from the noise.
const rounds = roundsAt >= 0 ? Number(args.splice(roundsAt, 2)[1]) : 100;
// One profile only, by its name above, when looking into one of them.
const profileAt = args.indexOf('--profile');
const onlyProfile = profileAt >= 0 ? args.splice(profileAt, 2)[1] : null;
const sites = args;
if (sites.length === 0 || !(rounds > 0) || (onlyProfile !== null && !Object.hasOwn(PROFILES, onlyProfile))) {
  const names = Object.keys(PROFILES).join('|');
  console.error(`usage: node first-question.mjs SITE-FOLDER [OTHER-SITE-FOLDER...] [--rounds N] [--profile ${names}]`);
  process.exit(2);
}
const LIMIT = 1.2;

// The minimal page: the program's words in a <pre>, up to its first read.
const MINIMAL = `<!doctype html>
<html lang="fr">
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tables de multiplication</title>
<pre id="out" elementtiming="dialogue"></pre>
<script>
const out = document.getElementById('out');
const decoder = new TextDecoder();
const STOP = new Error('stop');
let memory;
const wasi = {
  clock_time_get(id, precision, at) {
    new DataView(memory.buffer).setBigUint64(at, BigInt(Date.now()) * 1000000n, true);
    return 0;
  },
  fd_write(fd, iovs, count, written) {
    const view = new DataView(memory.buffer);
    let text = '';
    let total = 0;
    for (let i = 0; i < count; i++) {
      const at = view.getUint32(iovs + 8 * i, true);
      const length = view.getUint32(iovs + 8 * i + 4, true);
      text += decoder.decode(new Uint8Array(memory.buffer, at, length), { stream: true });
      total += length;
    }
    out.textContent += text;
    view.setUint32(written, total, true);
    return 0;
  },
  fd_read() { throw STOP; },
  proc_exit() { throw STOP; },
  poll_oneoff: () => 0,
};
PROGRAM.then((module) => WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi })).then((instance) => {
  memory = instance.exports.memory;
  try {
    instance.exports._start();
  } catch (error) {
    if (error !== STOP) throw error;
  }
});
</script>
</html>
`;

const work = mkdtempSync(join(tmpdir(), 'drill-first-question-'));
const program = siteProgram(sites[0]);
// The program inline, compiled from its head as the site's start.js does;
// or fetched.
const INLINE =
  `<script id="program" type="application/wasm">${program.toString('hex')}</script>\n` +
  `<script>const PROGRAM = WebAssembly.compile(Uint8Array.fromHex(document.getElementById('program').textContent));</script>\n`;
const FETCHED = `<script>const PROGRAM = WebAssembly.compileStreaming(fetch('drill.wasm'));</script>\n`;
const variants = [];
for (const [name, head] of [
  ['minimal page, program inline', INLINE],
  ['minimal page, program fetched', FETCHED],
]) {
  const folder = join(work, name.replace(/\W+/g, '-'));
  mkdirSync(folder);
  writeFileSync(join(folder, 'drill.wasm'), program);
  writeFileSync(join(folder, 'index.html'), MINIMAL.replace('<title>', `${head}<title>`));
  variants.push({ name, folder });
}
const LIMITS = variants.length;
for (const folder of sites) {
  variants.push({
    name: `${basename(resolve(folder, '..', '..'))}/${basename(resolve(folder, '..'))}/${basename(folder)}`,
    folder,
    worker: true,
  });
}

// When the element marked "dialogue" first painted its text, in ms from
// the navigation's start.
const painted = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        new PerformanceObserver((list) => {
          const entry = list.getEntries().find((e) => e.identifier === 'dialogue');
          if (entry) resolve(entry.renderTime || entry.loadTime);
        }).observe({ type: 'element', buffered: true });
      }),
  );

// The question painted: the text ends with "= ? " on the screen.
const questionShown = (page) =>
  page.waitForFunction(() => document.querySelector('[elementtiming="dialogue"]')?.textContent.endsWith('= ? '), {
    polling: 5,
    timeout: 60000,
  });

async function load(browser, variant, profile) {
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    await page.setViewport(profile.viewport);
    if (profile.cpu) await page.emulateCPUThrottling(profile.cpu);
    if (profile.network) {
      const cdp = await page.createCDPSession();
      await cdp.send('Network.enable');
      await cdp.send('Network.emulateNetworkConditions', profile.network);
    }
    await page.goto(variant.url);
    await questionShown(page);
    const first = await painted(page);
    // The return visit: a site's worker ready first (it keeps the site
    // once the first question is up).
    if (variant.worker) await page.evaluate(() => navigator.serviceWorker.ready);
    await page.goto(variant.url);
    await questionShown(page);
    const again = await painted(page);
    return { first, again };
  } finally {
    await context.close();
  }
}

const servers = [];
const profileFolder = mkdtempSync(join(tmpdir(), 'drill-first-question-browser-'));
let browser;
let over = 0;
try {
  for (const variant of variants) {
    const server = await serveApart(variant.folder);
    servers.push(server);
    variant.url = server.url;
  }
  browser = await launchChromium(profileFolder);
  for (const [profileName, profile] of Object.entries(PROFILES)) {
    if (onlyProfile !== null && profileName !== onlyProfile) continue;
    const times = variants.map(() => ({ first: [], again: [] }));
    for (let round = 0; round < rounds; round++) {
      // Each round in another order, so that no variant always goes first.
      const order = variants.map((_, i) => (i + round) % variants.length);
      for (const i of order) {
        const { first, again } = await load(browser, variants[i], profile);
        times[i].first.push(first);
        times[i].again.push(again);
      }
    }
    for (const visit of ['first', 'again']) {
      console.log(`${profileName}, ${visit === 'first' ? 'first visit' : 'return visit'} (${rounds} rounds):`);
      const base = times[0][visit];
      variants.forEach((variant, i) => {
        const ms = times[i][visit];
        let line = `  ${variant.name}: median ${median(ms).toFixed(0)} ms`;
        if (i > 0) {
          const ratios = ms.map((value, round) => value / base[round]);
          const ratio = median(ratios);
          const [low, high] = quartiles(ratios);
          line += `, ${ratio.toFixed(2)}x the inline minimal page (middle half ${low.toFixed(2)}-${high.toFixed(2)})`;
          if (i >= LIMITS && ratio > LIMIT) {
            over += 1;
            line += `  OVER ${LIMIT}x`;
          }
        }
        console.log(line);
      });
    }
  }
} finally {
  await browser?.close();
  for (const server of servers) server.close();
  rmSync(work, { recursive: true, force: true });
  rmSync(profileFolder, { recursive: true, force: true });
}
process.exit(over ? 1 : 0);
