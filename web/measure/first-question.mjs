// The time to the first question, side by side with the limit of this
// design: minimal-page.mjs's pages, made with the module the site carries;
// the one that carries the program inline is the limit the site is held
// to. Each round loads every variant once
// (in turn, so that a busy moment falls on all of them alike), each in a
// fresh browser context: a first visit, then, in the same context, a
// return visit. The question's paint is taken by Element Timing (the
// element marked elementtiming="dialogue"). Two profiles: a desktop on a
// local network (5 ms round trips), and a phone (375x667, its CPU 4x
// slower, 150 ms round trips, 1.6 Mbps).
//
//   node web/measure/first-question.mjs SITE-FOLDER [OTHER-SITE-FOLDER...] [--rounds N] [--profile NAME]
//
// Prints, for each profile and visit, each variant's median and its ratio
// to the inline minimal page's (the median of the rounds' ratios, with
// their middle half); exits 1 when a site's median ratio is over 1.2. Another
// site folder (an earlier build, say) is measured in the same rounds.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { launchChromium, newContext } from '../harness/browsers.mjs';
import { median, quartiles } from '../harness/figures.mjs';
import { PHONE, viewport } from '../harness/viewports.mjs';
import { writeMinimalPages } from './minimal-page.mjs';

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
  // On a school's local network: its round trip, 5 ms, no slower link.
  desktop: {
    viewport: viewport([1366, 768]),
    network: { offline: false, latency: 5, downloadThroughput: -1, uploadThroughput: -1 },
  },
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

const work = mkdtempSync(join(tmpdir(), 'drill-first-question-'));
const variants = writeMinimalPages(sites[0], work);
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
  const context = await newContext(browser);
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
