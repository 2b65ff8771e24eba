// A second build of the site, as a new version of the page would be: the
// same program and sources, its style sheet given one more rule that the
// page can be asked about.
import { execFileSync } from 'node:child_process';
import { appendFileSync, cpSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { siteProgram } from '../program-block.mjs';

// The next build's one more rule.
export const NEXT = ':root{--build:next}';

// Makes the next build of `site` (a built site folder) into `folder`.
export function makeNextBuild(site, folder) {
  const work = mkdtempSync(join(tmpdir(), 'drill-next-'));
  try {
    cpSync(site, folder, { recursive: true });
    const page = join(work, 'page');
    cpSync(new URL('../page/', import.meta.url).pathname, page, { recursive: true });
    appendFileSync(join(page, 'style.css'), `${NEXT}\n`);
    const program = join(work, 'drill.wasm');
    writeFileSync(program, siteProgram(site));
    const maker = new URL('../make-site.mjs', import.meta.url).pathname;
    execFileSync(process.execPath, [maker, folder, program, page], { stdio: 'ignore' });
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

// Whether `page` (puppeteer's) runs the next build.
export const isNext = (page) =>
  page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--build').trim() === 'next');

// Whether `page` runs the next build within `ms`, whatever loads happen
// meanwhile.
export async function newBuildWithin(page, ms) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await isNext(page).catch(() => false)) return true;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return false;
}
