// Lighthouse 12.2.3's verdict on the site, as its default mobile run gives
// it (an emulated phone on a simulated slow network and CPU), side by side
// with the minimal page that carries the same program (minimal-page.mjs):
// RUNS rounds, each the minimal page then the site (the other way round
// every other round), each in a fresh browser profile. Accessibility, best
// practices and SEO are the page's own, and must be 100. Performance
// follows how busy the machine is, for both pages alike: the site's score
// must be at most 5 points below the minimal page's, and its total
// blocking time at most 100 ms above it, each the median over the rounds.
// On a quiet machine both score 100.
//
//   node web/measure/lighthouse.mjs SITE-FOLDER [RUNS]
//
// Exits 1 when a judgement fails; prints what cost points.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import lighthouse from 'lighthouse';
import { launchChromium } from '../harness/browsers.mjs';
import { median } from '../harness/figures.mjs';
import { serve } from '../serve.mjs';
import { writeMinimalPages } from './minimal-page.mjs';

const [siteFolder, runsText = '3'] = process.argv.slice(2);
if (!siteFolder) {
  console.error('usage: node lighthouse.mjs SITE-FOLDER [RUNS]');
  process.exit(2);
}
const CATEGORIES = ['performance', 'accessibility', 'best-practices', 'seo'];
// The page's own categories, whatever the machine does.
const OWN = { accessibility: 100, 'best-practices': 100, seo: 100 };
// Against the minimal page, in the same round.
const PERFORMANCE_POINTS_BELOW = 5;
const BLOCKING_MS_ABOVE = 100;

const work = mkdtempSync(join(tmpdir(), 'drill-lighthouse-pages-'));
const [minimal] = writeMinimalPages(siteFolder, work);
const pages = { minimal: await serve(minimal.folder), site: await serve(siteFolder) };
const results = { minimal: [], site: [] };
const lost = new Set();

// One Lighthouse run on `name`'s page, in a fresh profile: its scores and
// total blocking time.
async function audit(name) {
  const profile = mkdtempSync(join(tmpdir(), 'drill-lighthouse-'));
  const browser = await launchChromium(profile);
  try {
    const page = await browser.newPage();
    const { lhr } = await lighthouse(
      pages[name].url,
      { output: 'json', logLevel: 'error', onlyCategories: name === 'site' ? CATEGORIES : ['performance'] },
      undefined,
      page,
    );
    const { categories, audits } = lhr;
    const scores = Object.fromEntries(
      Object.keys(categories).map((category) => [category, Math.round(categories[category].score * 100)]),
    );
    if (name === 'site') {
      for (const category of Object.keys(categories)) {
        for (const { id, weight } of categories[category].auditRefs) {
          const { score, displayValue } = audits[id];
          if (weight > 0 && score !== null && score < 1) lost.add(`${category}: ${id} (${displayValue ?? score})`);
        }
      }
    }
    const metrics = [
      'first-contentful-paint',
      'largest-contentful-paint',
      'total-blocking-time',
      'cumulative-layout-shift',
    ];
    console.log(
      `  ${name}: performance ${scores.performance}, ${metrics.map((id) => `${id} ${audits[id].displayValue}`).join(', ')}`,
    );
    return { scores, blocking: audits['total-blocking-time'].numericValue };
  } finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

try {
  for (let round = 0; round < Number(runsText); round++) {
    console.log(`round ${round + 1}:`);
    const order = round % 2 === 0 ? ['minimal', 'site'] : ['site', 'minimal'];
    for (const name of order) results[name].push(await audit(name));
  }
} finally {
  await Promise.all(Object.values(pages).map((page) => page.close()));
  rmSync(work, { recursive: true, force: true });
}

let failed = 0;
const judge = (holds, text) => {
  if (!holds) failed += 1;
  console.log(`${holds ? 'holds' : 'FAILS'}  ${text}`);
};
const site = (category) => results.site.map(({ scores }) => scores[category]);
for (const [category, budget] of Object.entries(OWN)) {
  const score = median(site(category));
  judge(score >= budget, `${category}: ${score} (runs: ${site(category).join(', ')}; budget ${budget})`);
}
const pointsBelow = results.site.map(({ scores }, i) => results.minimal[i].scores.performance - scores.performance);
const blockingAbove = results.site.map(({ blocking }, i) => blocking - results.minimal[i].blocking);
judge(
  median(pointsBelow) <= PERFORMANCE_POINTS_BELOW,
  `performance: ${median(site('performance'))} (runs: ${site('performance').join(', ')}), the minimal page's ` +
    `${median(results.minimal.map(({ scores }) => scores.performance))}: ${median(pointsBelow)} points below it ` +
    `(at most ${PERFORMANCE_POINTS_BELOW})`,
);
judge(
  median(blockingAbove) <= BLOCKING_MS_ABOVE,
  `total blocking time: ${median(results.site.map(({ blocking }) => blocking)).toFixed(0)} ms, the minimal page's ` +
    `${median(results.minimal.map(({ blocking }) => blocking)).toFixed(0)} ms: ${median(blockingAbove).toFixed(0)} ms ` +
    `above it (at most ${BLOCKING_MS_ABOVE} ms)`,
);
for (const reason of lost) console.log(`  points lost: ${reason}`);
process.exit(failed === 0 ? 0 : 1);
