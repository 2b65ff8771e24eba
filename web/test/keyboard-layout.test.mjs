// The page on a French keyboard, as a child without a numeric keypad plays
// it: the X keyboard set to fr (setxkbmap, as a French desktop sets it),
// Chromium and Firefox ESR in windows of their own, and real key presses
// (xdotool) on the keys of the digit row. Unshifted, those keys type
// & é " ' ( - è _ ç à; the page must take them as the digits they stand
// for, as it takes Shift's digits, and leave letters alone: a word still
// ends the game. Then Rejouer, and a second game answered the same way.
//
//   bash web/test/with-display.sh node --test web/test/keyboard-layout.test.mjs
// with SITE set to the built site, and SCREENSHOTS to where the windows'
// pictures are kept (azerty-chromium.png, azerty-firefox-esr.png).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import puppeteer from 'puppeteer-core';
import { launchChromium } from '../harness/browsers.mjs';
import { serve } from '../serve.mjs';
import { lastProduct, pause, screen, waitForEnd, waitForScreen } from '../harness/play.mjs';

// The X key names of the digit row on the French layout, unshifted.
const AZERTY_ROW = [
  'agrave',
  'ampersand',
  'eacute',
  'quotedbl',
  'apostrophe',
  'parenleft',
  'minus',
  'egrave',
  'underscore',
  'ccedilla',
];
// xdotool finds the browser's window by its X name (WM_NAME), which
// Firefox writes with the page's title only in a UTF-8 locale: in the C
// locale, as a bare environment has it (a fresh root's), the title's dash
// cannot be written there and the window is named "Mozilla Firefox". A
// French child's desktop speaks UTF-8; so do the browsers here. No wait
// for a window lasts for ever.
process.env.LC_ALL = 'C.UTF-8';
const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', timeout: 60000 });

let site;
let work;
before(async () => {
  execFileSync('setxkbmap', ['fr']);
  // The server's own keymap, as every program on the display reads it.
  const keymap = execFileSync('xkbcomp', ['-w0', process.env.DISPLAY, '-'], { encoding: 'utf8' });
  const digitOne = keymap.match(/key <AE01> \{[^}]*?\[\s*(\w+),\s*(\w+)/);
  assert.deepEqual(digitOne?.slice(1), ['ampersand', '1'], 'the X keyboard is French');
  site = await serve(process.env.SITE);
  work = mkdtempSync(join(tmpdir(), 'drill-azerty-'));
});
after(async () => {
  await site?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// Each key the page's window received, as the page's code sees it.
const RECORD_KEYS = () => {
  window.keysSeen = [];
  addEventListener(
    'keydown',
    (event) => window.keysSeen.push({ code: event.code, key: event.key, shift: event.shiftKey }),
    true,
  );
};

const BROWSERS = {
  Chromium: (profile) => launchChromium(profile, { window: '1000,800' }),
  'Firefox ESR': (profile) =>
    puppeteer.launch({
      browser: 'firefox',
      executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr',
      headless: false,
      userDataDir: profile,
      defaultViewport: null,
      args: ['--width=1000', '--height=800'],
      env: { ...process.env, MOZ_CRASHREPORTER_DISABLE: '1' },
    }),
};

// The answer's field clicked as a child clicks it: the X pointer moved onto
// it and pressed, which gives the browser's window the keyboard.
async function clickField(page, window) {
  const spot = await page.evaluate(() => {
    const box = document.getElementById('answer').getBoundingClientRect();
    const border = (outerWidth - innerWidth) / 2;
    return {
      x: Math.round(screenX + border + box.left + box.width / 2),
      y: Math.round(screenY + outerHeight - innerHeight - border + box.top + box.height / 2),
    };
  });
  xdotool('windowfocus', '--sync', window);
  xdotool('mousemove', '--sync', String(spot.x), String(spot.y));
  xdotool('click', '1');
  await page.waitForFunction(() => document.activeElement?.id === 'answer', { timeout: 10000 });
}

// Types `number` on the digit row, unshifted, then Enter.
const digitRow = (number) => [...String(number)].map((digit) => AZERTY_ROW[Number(digit)]);
function typeKeys(keys) {
  xdotool('key', '--delay', '80', ...keys, 'Return');
}

for (const [name, launch] of Object.entries(BROWSERS)) {
  test(`${name}: the digit row of a French keyboard types digits, letters stay letters`, async () => {
    const profile = join(work, name.replace(/\W+/g, '-').toLowerCase());
    const browser = await launch(profile);
    try {
      const [page] = await browser.pages();
      await page.evaluateOnNewDocument(RECORD_KEYS);
      await page.goto(site.url);
      await waitForScreen(page, '= ? ', 1);
      const window = xdotool('search', '--sync', '--onlyvisible', '--name', '^Tables de multiplication').split('\n')[0];
      await clickField(page, window);

      // Two right answers on the unshifted row, one with Shift's digits
      // (xdotool holds Shift for a digit on this layout): each is judged.
      typeKeys(digitRow(await lastProduct(page)));
      await waitForScreen(page, '= ? ', 2);
      typeKeys([...String(await lastProduct(page))]);
      await waitForScreen(page, '= ? ', 3);
      typeKeys(digitRow(await lastProduct(page)));
      await waitForScreen(page, '= ? ', 4);
      assert.equal((await screen(page)).match(/C'est juste\.\n/g)?.length, 3, await screen(page));

      // The keys came as the French layout gives them: the row's symbols
      // unshifted, its digits with Shift.
      const seen = await page.evaluate(() => window.keysSeen.filter((key) => key.code.startsWith('Digit')));
      const unshifted = seen.filter((key) => !key.shift);
      assert.ok(unshifted.length > 0 && seen.length > unshifted.length, JSON.stringify(seen));
      for (const key of seen) assert.equal(/^[0-9]$/.test(key.key), key.shift, JSON.stringify(key));

      // A word is still a word: letters answer 0, and the game ends.
      typeKeys(['z', 'e', 'r', 'o']);
      await waitForEnd(page);
      const ended = await screen(page);
      assert.match(ended, /zero\nC'est faux\n/);
      assert.match(ended, /TOTAL DES QUESTIONS: 4\nTOTAL DES REPONSES JUSTES : 3\n/);
      execFileSync('import', [
        '-window',
        window,
        join(process.env.SCREENSHOTS ?? work, `azerty-${name.replace(/\W+/g, '-').toLowerCase()}.png`),
      ]);

      // Rejouer, where the end left the focus, and a second game.
      xdotool('key', 'Return');
      await waitForScreen(page, '= ? ', 1);
      await page.waitForFunction(() => document.activeElement?.id === 'answer', { timeout: 10000 });
      await pause(200);
      typeKeys(digitRow(await lastProduct(page)));
      await waitForScreen(page, '= ? ', 2);
      assert.match(await screen(page), /C'est juste\.\n/);
    } finally {
      await browser.close();
    }
  });
}
