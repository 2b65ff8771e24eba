// The page through what a child's day brings it, in the three engines
// (Chromium, Firefox ESR, WebKitGTK; harness/engines.mjs): answers typed
// in another script's digits or carrying an invisible mark, a box that
// gets shorter or turns while the game runs, Back and Forward with half
// an answer typed; and a finished game printed, in Chromium and Firefox,
// whole and legible (the printed pages go to SCREENSHOTS, to be looked at).
//
//   bash web/test/with-display.sh node --test web/test/everyday.test.mjs
//   (SITE: the built site folder; SCREENSHOTS: where the printouts go)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { chromium, engineOnSite, firefox, webkit } from '../harness/engines.mjs';
import { drill } from '../harness/model.mjs';
import { expectScreen, lastProduct, newGame, pause, screen, waitForEnd, waitForScreen } from '../harness/play.mjs';
import { SIZES, viewport } from '../harness/viewports.mjs';

const ENGINES = [
  ['Chromium', chromium],
  ['Firefox ESR', firefox],
  ['WebKitGTK', webkit],
];

// A number in the digits of a script whose zero is `zero`.
const inDigits = (number, zero) =>
  String(number).replace(/[0-9]/g, (digit) => String.fromCodePoint(zero.codePointAt(0) + Number(digit)));

// Where the last question is, against the log's box and the window: in
// view, or how far off.
const questionInView = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) =>
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            const log = document.getElementById('log');
            const text = log.querySelector(':scope > span:last-of-type').lastChild;
            const at = text.data.lastIndexOf(' = ? ');
            const range = document.createRange();
            range.setStart(text, Math.max(0, at - 6));
            range.setEnd(text, at + 4);
            const r = range.getBoundingClientRect();
            const box = log.getBoundingClientRect();
            const bottom = Math.min(box.bottom, innerHeight);
            resolve({
              inView: r.height > 0 && r.top >= box.top - 1 && r.bottom <= bottom + 1,
              below: Math.round(r.bottom - bottom),
              box: Math.round(box.height),
            });
          }),
        ),
      ),
  );

for (const [name, launch] of ENGINES) {
  describe(name, () => {
    const held = engineOnSite(launch);

    test('answers in Arabic-Indic and full-width digits, and behind a directional mark, are right', async () => {
      const { engine, site, problems } = held;
      const { page } = engine;
      const start = await newGame(page, () => engine.goto(site.url));
      // Typed as an Arabic phone keyboard types them.
      const first = inDigits(await lastProduct(page), '٠');
      await page.keyboard.type(`${first}\n`);
      await waitForScreen(page, '= ? ', 2);
      // Pasted from a right-to-left text, its mark before the number.
      const second = `\u200f${await lastProduct(page)}`;
      await engine.paste(`${second}\n`);
      await waitForScreen(page, '= ? ', 3);
      // As an East Asian input method writes them, a no-break space after.
      const third = `${inDigits(await lastProduct(page), '０')}\u00a0`;
      await engine.paste(`${third}\n`);
      await waitForScreen(page, '= ? ', 4);
      await page.keyboard.type('1000\n');
      await waitForScreen(page, 'terminer. ', 4);
      await page.keyboard.type('0\n');
      await waitForEnd(page);
      await expectScreen(page, start, (q) => [
        drill.banner + drill.prompt(q[0]),
        `${first}\n`,
        drill.right + drill.prompt(q[1]),
        `${second}\n`,
        drill.right + drill.prompt(q[2]),
        `${third}\n`,
        drill.right + drill.prompt(q[3]),
        '1000\n',
        drill.summary(3, 3, 100),
        '0\n',
      ]);
      assert.deepEqual(await problems(), []);
    });

    test('the question stays in view as the box gets shorter, turns or zooms, pad on and off', async () => {
      const { engine, site, problems } = held;
      const { page } = engine;
      await newGame(page, () => engine.goto(site.url));
      // Enough wrong answers for the dialogue to scroll at every size.
      await engine.paste('7\n'.repeat(30));
      await waitForScreen(page, '= ? ', 31);
      const unseen = [];
      const narrowest = new Set(); // the widths the engine's window could not take
      const resize = async (width, height, scale) => {
        const reached = await engine.resize(width, height, scale);
        if (reached.width !== width) narrowest.add(`${width} px as ${reached.width}`);
      };
      const look = async (what) => {
        const sight = await questionInView(page);
        if (!sight.inView) unseen.push(`${what}: ${sight.below} px below a box of ${sight.box} px`);
      };
      for (const [width, height] of SIZES) {
        const touch = viewport([width, height]).hasTouch;
        const cases = [
          // The on-screen keyboard opens, as on a 375x667 phone it leaves 407 px.
          ...(touch ? [['the keyboard open', width, Math.round(height * 0.61), 1]] : []),
          ...(touch ? [['turned', height, width, 1]] : []),
          ...(width >= 768 ? [['zoomed to 200 %', width / 2, height / 2, 2]] : []),
          ['half as tall', width, Math.round(height / 2), 1],
        ];
        for (const pad of ['on', 'off']) {
          await resize(width, height);
          if ((await page.evaluate(() => document.getElementById('main').dataset.pad ?? '')) !== pad) {
            await engine.click('#pad-toggle');
          }
          await page.evaluate(() => document.getElementById('answer').focus());
          await look(`${width}x${height}, pad ${pad}`);
          for (const [what, w, h, scale] of cases) {
            await resize(w, h, scale);
            await look(`${width}x${height}, pad ${pad}, ${what}`);
            await resize(width, height);
            await look(`${width}x${height}, pad ${pad}, ${what}, and back`);
          }
        }
      }
      if (narrowest.size > 0) console.log(`${name}: widths taken wider: ${[...narrowest].join(', ')}`);
      assert.deepEqual(unseen, []);
      // Scrolled back to the first lines by the keyboard, from the log,
      // the log stays there.
      await page.evaluate(() => document.getElementById('log').focus());
      await engine.press('Home');
      await page.waitForFunction(() => document.getElementById('log').scrollTop === 0, { timeout: 5000 });
      await engine.resize(375, 407);
      await questionInView(page); // two frames on
      assert.equal(await page.evaluate(() => document.getElementById('log').scrollTop), 0);
      assert.deepEqual(await problems(), []);
    });

    test('Back and Forward keep the game and a half-typed answer', async () => {
      const { engine, site, problems } = held;
      const { page } = engine;
      const start = await newGame(page, () => engine.goto(site.url));
      const product = await lastProduct(page);
      const [typed, rest] = [String(product).slice(0, 1), String(product).slice(1)];
      await page.keyboard.type(typed);
      await page.evaluate(() => (window.sameDocument = true));
      // Away by a link's way, then Back, Forward and Back again.
      const address = () => page.evaluate(() => location.href).catch(() => '');
      const arrived = async (where) => {
        for (const deadline = Date.now() + 10000; (await address()) !== where; await pause(50)) {
          if (Date.now() > deadline) throw new Error(`not at ${where}`);
        }
      };
      const away = new URL('LISEZMOI.txt', site.url).href;
      await page.evaluate((url) => setTimeout(() => location.assign(url)), away);
      await arrived(away);
      for (const step of ['back', 'forward', 'back']) {
        await engine[step]();
        if (step === 'forward') continue;
        await page.waitForFunction(() => document.getElementById('answer')?.isConnected, { timeout: 10000 });
        await pause(100);
        assert.deepEqual(
          await page.evaluate(() => [
            window.sameDocument === true,
            document.getElementById('answer').value,
            document.activeElement?.id,
          ]),
          [true, typed, 'answer'],
        );
      }
      await page.keyboard.type(`${rest}\n`);
      await waitForScreen(page, '= ? ', 2);
      await expectScreen(page, start, (q) => [
        drill.banner + drill.prompt(q[0]),
        `${product}\n`,
        drill.right + drill.prompt(q[1]),
      ]);
      assert.deepEqual(await problems(), []);
    });
  });
}

// The printed pages of a PDF, as PPM images of 96 dots an inch: how dark
// the darkest dot of each is, as a contrast ratio against white paper.
function darkestContrasts(pdf, prefix) {
  execFileSync('pdftoppm', ['-r', '96', pdf, prefix]);
  const folder = prefix.slice(0, prefix.lastIndexOf('/'));
  const base = prefix.slice(prefix.lastIndexOf('/') + 1);
  return readdirSync(folder)
    .filter((file) => file.startsWith(base) && file.endsWith('.ppm'))
    .sort()
    .map((file) => {
      const image = readFileSync(join(folder, file));
      // P6, width, height, maximum value, then the dots.
      const header = image.subarray(0, 32).toString('latin1').split(/\s+/);
      const start = image.indexOf(0x0a, image.indexOf(header[3], 2 + header[1].length + header[2].length)) + 1;
      const linear = (value) => {
        const c = value / 255;
        return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      };
      let darkest = 1;
      for (let at = start; at + 2 < image.length; at += 3) {
        const luminance = 0.2126 * linear(image[at]) + 0.7152 * linear(image[at + 1]) + 0.0722 * linear(image[at + 2]);
        if (luminance < darkest) darkest = luminance;
      }
      return 1.05 / (darkest + 0.05);
    });
}

for (const [name, launch] of ENGINES.slice(0, 2)) {
  describe(`${name}, on paper`, () => {
    const held = engineOnSite(launch);
    test('a game of 30 questions prints whole, with its summary, black on white, nothing to press', async () => {
      const { engine, site } = held;
      const work = mkdtempSync(join(tmpdir(), 'drill-print-'));
      try {
        const { engine, site, problems } = held;
        const { page } = engine;
        await engine.resize(1024, 768);
        await newGame(page, () => engine.goto(site.url));
        // Answered one at a time, every third one wrong.
        for (let i = 0; i < 30; i++) {
          const product = await lastProduct(page);
          await page.keyboard.type(`${i % 3 === 0 ? product + 1 : product}\n`);
          await waitForScreen(page, '= ? ', i + 2);
        }
        await page.keyboard.type('1000\n');
        await waitForScreen(page, 'terminer. ', 31);
        await page.keyboard.type('0\n');
        await waitForEnd(page);
        const shown = await screen(page);
        assert.match(shown, /TOTAL DES QUESTIONS: 30\nTOTAL DES REPONSES JUSTES : 20\nPOURCENTAGE DE REUSSITE: 66%/);

        const slug = name.toLowerCase().replace(/\W+/g, '-');
        const pdf = join(work, 'game.pdf');
        // A4, by its size: puppeteer gives Firefox a named format's size in
        // inches where it means centimetres.
        writeFileSync(pdf, await page.pdf({ width: '210mm', height: '297mm' }));
        // The pages, to be looked at.
        execFileSync('pdftoppm', ['-r', '60', '-png', pdf, join(process.env.SCREENSHOTS, `web-print-${slug}`)]);
        const printed = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' });
        // Every line of the dialogue, in order, and how the game ended.
        const lines = shown
          .split('\n')
          .map((line) => line.trim())
          .filter((line) => line !== '');
        const printedLines = printed.split(/\n|\f/).map((line) => line.trim());
        let at = 0;
        const missing = [];
        for (const line of lines) {
          const found = printedLines.indexOf(line, at);
          if (found < 0) missing.push(line);
          else at = found + 1;
        }
        assert.deepEqual(missing, [], printed);
        assert.ok(printedLines.includes('Partie terminée.'), printed);
        for (const label of ['Rejouer', 'Pavé numérique', 'OK', 'Effacer', '⌫']) {
          assert.ok(!printedLines.includes(label), `"${label}" printed`);
        }
        const pages = printed.split('\f').filter((text) => text.trim() !== '').length;
        assert.ok(pages >= 2, `${pages} pages`);
        const contrasts = darkestContrasts(pdf, join(work, 'page'));
        assert.equal(contrasts.length, pages);
        for (const contrast of contrasts) assert.ok(contrast >= 4.5, `contrast ${contrasts.join(', ')}`);
      } finally {
        rmSync(work, { recursive: true, force: true });
      }
    });
  });
}
