// Figures for the developer document, not a test: the module's size, what
// a first load transfers (gzipped, as a static host with compression
// serves it), the time from navigation to the first question on the
// screen, and from Enter to the verdict on the screen. Medians over fresh
// loads in headless Chromium, each with an empty cache.
//
//   node web/test/measure.mjs SITE-FOLDER [LOADS]
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { serve } from '../serve.mjs';
import { launchChromium } from './chromium.mjs';

const [siteFolder, loadsText = '15'] = process.argv.slice(2);
const loads = Number(loadsText);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const range = (values) => `${Math.min(...values).toFixed(1)} to ${Math.max(...values).toFixed(1)}`;

const wasm = readFileSync(join(siteFolder, 'drill.wasm'));
console.log(`drill.wasm: ${wasm.length} bytes, ${gzipSync(wasm, { level: 9 }).length} gzipped`);

const site = await serve(siteFolder);
const profile = mkdtempSync(join(tmpdir(), 'drill-measure-'));
const browser = await launchChromium(profile);
const firstQuestion = [];
const verdict = [];
const verdictTaken = [];
const transferred = [];
const byFile = {};
const timeline = {};
try {
  for (let i = 0; i < loads; i++) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setCacheEnabled(false);
    await page.setViewport({ width: 800, height: 700 });
    await page.goto(site.url);
    await page.waitForFunction(() => performance.getEntriesByName('drill-shown').length === 1, { polling: 10 });
    firstQuestion.push(await page.evaluate(() => performance.getEntriesByName('drill-shown')[0].startTime));
    const steps = await page.evaluate(() => {
      const at = (name) => performance.getEntriesByName(name)[0].startTime;
      const loaded = (path) =>
        performance.getEntriesByType('resource').find((entry) => entry.name.endsWith(path)).responseEnd;
      return {
        'xterm.js received': loaded('/xterm/xterm.js'),
        'drill.wasm received': loaded('/drill.wasm'),
        'modules evaluated (main.js starts)': at('drill-script'),
        'module compiled': at('drill-compiled'),
        'first question in the terminal': at('drill-waiting'),
        'first question shown (next frame)': at('drill-shown'),
      };
    });
    for (const [step, time] of Object.entries(steps)) (timeline[step] ??= []).push(time);
    const resources = await page.evaluate(() =>
      [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')].map((entry) => [
        new URL(entry.name).pathname,
        entry.transferSize,
      ]),
    );
    transferred.push(resources.reduce((sum, [, size]) => sum + size, 0));
    for (const [name, size] of resources) (byFile[name] ??= []).push(size);

    await page.keyboard.type('7');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => performance.getEntriesByName('drill-shown').length === 2, { polling: 10 });
    const [taken, shown] = await page.evaluate(() => {
      const enter = performance.getEntriesByName('drill-enter')[0].startTime;
      return [
        performance.getEntriesByName('drill-waiting')[1].startTime - enter,
        performance.getEntriesByName('drill-shown')[1].startTime - enter,
      ];
    });
    verdictTaken.push(taken);
    verdict.push(shown);
    await context.close();
  }
} finally {
  await browser.close();
  await site.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(`first load, transferred (gzip, headers included): ${median(transferred)} bytes`);
for (const [name, sizes] of Object.entries(byFile)) console.log(`  ${name}: ${median(sizes)}`);
console.log('from navigation, ms (medians):');
for (const [step, times] of Object.entries(timeline)) console.log(`  ${step}: ${median(times).toFixed(1)}`);
console.log(`navigation to the first question shown, ms: median ${median(firstQuestion).toFixed(1)} (${range(firstQuestion)})`);
console.log(
  `Enter to the verdict in the terminal, ms: median ${median(verdictTaken).toFixed(2)} (${range(verdictTaken)})`,
);
console.log(`Enter to the frame that shows it, ms: median ${median(verdict).toFixed(1)} (${range(verdict)})`);
