// Lighthouse 12.2.3's verdict on the site, as its default mobile run gives
// it (an emulated phone on a simulated slow network and CPU): performance,
// accessibility, best practices and SEO, the median of RUNS runs, each in
// a fresh browser profile, against the budget of 95 / 100 / 100 / 100.
//
//   node web/measure/lighthouse.mjs SITE-FOLDER [RUNS]
//
// Exits 1 when a category is below its budget; prints what cost points.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import lighthouse from 'lighthouse';
import { launchChromium } from '../harness/browsers.mjs';
import { median } from '../harness/figures.mjs';
import { serve } from '../serve.mjs';

const [siteFolder, runsText = '3'] = process.argv.slice(2);
if (!siteFolder) {
  console.error('usage: node lighthouse.mjs SITE-FOLDER [RUNS]');
  process.exit(2);
}
const BUDGET = { performance: 95, accessibility: 100, 'best-practices': 100, seo: 100 };

const site = await serve(siteFolder);
const scores = Object.fromEntries(Object.keys(BUDGET).map((category) => [category, []]));
const lost = new Set();
try {
  for (let run = 0; run < Number(runsText); run++) {
    const profile = mkdtempSync(join(tmpdir(), 'drill-lighthouse-'));
    const browser = await launchChromium(profile);
    try {
      const page = await browser.newPage();
      const result = await lighthouse(
        site.url,
        { output: 'json', logLevel: 'error', onlyCategories: Object.keys(BUDGET) },
        undefined,
        page,
      );
      const { categories, audits } = result.lhr;
      for (const category of Object.keys(BUDGET)) {
        scores[category].push(Math.round(categories[category].score * 100));
        for (const { id, weight } of categories[category].auditRefs) {
          const audit = audits[id];
          if (weight > 0 && audit.score !== null && audit.score < 1) {
            lost.add(`${category}: ${id} (${audit.displayValue ?? audit.score})`);
          }
        }
      }
      const metrics = [
        'first-contentful-paint',
        'largest-contentful-paint',
        'total-blocking-time',
        'cumulative-layout-shift',
      ];
      console.log(`run ${run + 1}: ${metrics.map((id) => `${id} ${audits[id].displayValue}`).join(', ')}`);
    } finally {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    }
  }
} finally {
  await site.close();
}

let below = 0;
for (const [category, budget] of Object.entries(BUDGET)) {
  const score = median(scores[category]);
  if (score < budget) below += 1;
  console.log(
    `${score >= budget ? 'within' : 'BELOW '}  ${category}: ${score} (runs: ${scores[category].join(', ')}; budget ${budget})`,
  );
}
for (const reason of lost) console.log(`  points lost: ${reason}`);
process.exit(below === 0 ? 0 : 1);
