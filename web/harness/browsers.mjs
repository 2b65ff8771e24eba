// The browsers the tests and the measures drive, and the site they are
// opened on.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { serve } from '../serve.mjs';
import { pause } from './play.mjs';

// Debian's Chromium, headless, driven by puppeteer-core, and cut off from
// the network it does not need. Its sandbox cannot run as root, so only
// then does it go without. With `window` (as "1000,800"), it opens instead
// a window of that size at the display's corner, the page filling it,
// with translation off (the page is French, the browser English here).
export function launchChromium(userDataDir, { window } = {}) {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: window === undefined,
    userDataDir,
    ...(window === undefined ? {} : { defaultViewport: null }),
    args: [
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...(window === undefined
        ? []
        : ['--disable-features=Translate', '--window-position=0,0', `--window-size=${window}`]),
    ],
  });
}

// A new browser context of `browser`. Chromium may still be detaching the
// last context's service worker, and refuses a new context for a moment
// ("Session with given id not found"): it is asked again.
export async function newContext(browser) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await browser.createBrowserContext();
    } catch (error) {
      if (attempt === 20) throw error;
      await pause(200);
    }
  }
}

// The built site, served, and Chromium with a profile of its own; close()
// leaves nothing behind.
export async function chromiumOnSite(siteFolder) {
  const site = await serve(siteFolder);
  const profile = mkdtempSync(join(tmpdir(), 'drill-chromium-'));
  const browser = await launchChromium(profile);
  return {
    site,
    browser,
    // A browser context of its own.
    newContext: () => newContext(browser),
    async close() {
      await browser.close();
      await site.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
