// Whole games in Debian's Chromium, headless, driven by puppeteer-core:
// by the physical keyboard, by text input alone (no key event, as
// dictation and handwriting send it), by pastes, and by touch on the pad of
// an emulated phone. After each, the dialogue's text must be exactly the
// drill's own, with what was typed echoed, and the page must have raised no
// error and no Content-Security-Policy violation. axe-core judges the page
// at load, mid-game and at the end; what a screen reader is given to say
// is checked here too (Orca itself judges it in screen-reader.test.mjs).
//
//   node --test web/test/games.test.mjs   (SITE: the built site folder;
//   SCREENSHOTS: where the screenshots go)
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { drill, played } from '../harness/model.mjs';
import { chromiumOnSite } from '../harness/browsers.mjs';
import {
  control,
  expectScreen,
  focused,
  lastProduct,
  newGame,
  paste,
  pause,
  statusText,
  tap,
  tapKeys,
  waitForEnd,
  waitForScreen,
  watchPage,
} from '../harness/play.mjs';
import { PHONE } from '../harness/viewports.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const screenshots = process.env.SCREENSHOTS;
let chromium;
before(async () => (chromium = await chromiumOnSite(process.env.SITE)));
after(() => chromium?.close());

// A page of its own for one test, with its problems watched; the test
// fails on any of them at its end.
async function withPage(viewport, body) {
  const page = await chromium.browser.newPage();
  await page.setViewport(viewport);
  const { problems } = await watchPage(page);
  const cdp = await page.createCDPSession();
  try {
    await body(page, cdp);
    assert.deepEqual(problems, [], 'no script error, failed request or CSP violation');
  } finally {
    await page.close();
  }
}
const DESKTOP = { width: 400, height: 800 };

// axe-core's violations on the page as it is now.
async function axeViolations(page) {
  await page.evaluate(axeSource);
  return page.evaluate(() =>
    window.axe
      .run(document, { resultTypes: ['violations'] })
      .then((results) => results.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(', ')}`)),
  );
}
// What the live region holds: what a screen reader says next.
const said = (page) => page.$eval('#said', (region) => region.textContent);
const question = (q) => `${q.left} fois ${q.right} = ?`;

// Keys of a physical keyboard, é on a French one included.
const typeKeys = async (page, cdp, text) => {
  for (const key of text) {
    if (key === '\n') {
      await page.keyboard.press('Enter');
    } else {
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key, text: key, unmodifiedText: key });
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key });
    }
  }
};

test('by keyboard: an empty Enter, right, wrong edited, Ctrl-U, a word; said as it goes', () =>
  withPage(DESKTOP, async (page, cdp) => {
    const start = await newGame(page, () => page.goto(chromium.site.url));
    assert.equal(await focused(page), 'answer', 'the field has the keyboard as soon as the page loads');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'fr');
    assert.deepEqual(await axeViolations(page), [], 'at load');
    const first = await said(page);
    assert.match(
      first,
      /^Zorvandelquistremabudine 1\.02 Exercez vos tables de multiplication\. Ecrivez le nombre 1000 pour terminer\. \d+ fois \d+ = \?$/,
    );

    await typeKeys(page, cdp, '\n');
    await pause(100);
    assert.ok(
      await page.evaluate(() => document.getElementById('line').previousSibling?.textContent.endsWith('= ? ')),
      'an empty Enter leaves the field on the question’s line',
    );
    assert.equal(await said(page), 'Écrivez d’abord votre réponse.', 'an empty Enter is a sign');
    await typeKeys(page, cdp, `${await lastProduct(page)}\n`);
    await waitForScreen(page, '= ? ', 2);
    await typeKeys(page, cdp, `${(await lastProduct(page)) + 1}5`);
    await page.keyboard.press('Backspace');
    await typeKeys(page, cdp, '\n');
    await waitForScreen(page, '= ? ', 3);
    assert.deepEqual(await axeViolations(page), [], 'mid-game');
    const afterWrong = await said(page);
    await typeKeys(page, cdp, '99');
    await control(page, 'U');
    await typeKeys(page, cdp, `${await lastProduct(page)}\n`);
    await waitForScreen(page, '= ? ', 4);
    const afterRight = await said(page);
    await typeKeys(page, cdp, 'été\n');
    await waitForEnd(page);
    const q = await expectScreen(page, start, (q) => [
      drill.banner + drill.prompt(q[0]),
      `${q[0].product}\n`,
      drill.right + drill.prompt(q[1]),
      `${q[1].product + 1}\n`,
      drill.wrong(q[1]) + drill.prompt(q[2]),
      `${q[2].product}\n`,
      drill.right + drill.prompt(q[3]),
      'été\n',
      drill.wrong(q[3]) + drill.prompt(q[4]) + drill.totals(4, 2, 50),
    ]);
    // Only what is new is said: the verdict and the next question.
    assert.equal(afterWrong, `C'est faux LA REPONSE EST: ${q[1].product} ${question(q[2])}`);
    assert.equal(afterRight, `C'est juste. ${question(q[3])}`);
    assert.equal(await statusText(page), 'Partie terminée.');
    assert.equal(await focused(page), 'again', 'Rejouer has the focus');
    // Said with Rejouer: the last verdict, the summary and the end.
    const ending = await page.$eval(
      '#again',
      (again) => document.getElementById(again.getAttribute('aria-describedby')).textContent,
    );
    assert.match(
      ending,
      /^C'est faux LA REPONSE EST: \d+ \d+ fois \d+ = \? TOTAL DES QUESTIONS: 4 .* POURCENTAGE DE REUSSITE: 50% Partie terminée\.$/,
    );
    assert.deepEqual(await axeViolations(page), [], 'at the end');
    const hidden = await page.$$eval('#log [aria-hidden="true"]', (nodes) => nodes.map((node) => node.textContent));
    assert.ok(
      hidden.length === 4 && hidden.every((text) => /^\*+$/.test(text)),
      'the banner’s asterisks are hidden from screen readers',
    );
  }));

test('the pad’s toggle shows and hides the pad, and gives the field back', () =>
  withPage(DESKTOP, async (page) => {
    await newGame(page, () => page.goto(chromium.site.url));
    const state = () =>
      page.evaluate(() =>
        [
          getComputedStyle(document.getElementById('pad')).display === 'none' ? 'hidden' : 'shown',
          document.getElementById('pad-toggle').getAttribute('aria-pressed'),
          document.getElementById('answer').inputMode,
        ].join(' '),
      );
    const states = [await state()];
    await page.click('#pad-toggle');
    states.push(await state());
    assert.equal(await focused(page), 'answer');
    await page.click('#pad-toggle');
    states.push(await state());
    assert.deepEqual(states, ['hidden false numeric', 'shown true none', 'hidden false numeric']);
    // Shown in a later game, it stays so in the next ones, whose fields are
    // taken up again or new to the page.
    const nextGame = async () => {
      await control(page, 'D');
      await waitForEnd(page);
      await page.click('#again');
      await waitForScreen(page, '= ? ', 1);
    };
    await nextGame();
    await page.click('#pad-toggle');
    const games = [await state()];
    for (let game = 3; game <= 4; game++) {
      await nextGame();
      games.push(await state());
    }
    assert.deepEqual(games, ['shown true none', 'shown true none', 'shown true none']);
  }));

test('Rejouer by Enter gives the keyboard back; Ctrl-D at a question shows the summary', () =>
  withPage(DESKTOP, async (page) => {
    await newGame(page, () => page.goto(chromium.site.url));
    await control(page, 'D');
    await waitForEnd(page);
    const start = await newGame(page, () => page.keyboard.press('Enter'));
    assert.equal(await focused(page), 'answer');
    await control(page, 'D');
    await waitForEnd(page);
    await expectScreen(page, start, (q) => [drill.banner + drill.prompt(q[0]) + drill.totals(0, 0, 0)]);
  }));

test('a paste answers in turn, then 1000 and the closing number', () =>
  withPage(DESKTOP, async (page) => {
    const start = await newGame(page, () => page.goto(chromium.site.url));
    await paste(page, '1\n2\n3\n4\n5\n1000\n');
    await waitForScreen(page, 'terminer. ', 6);
    await page.keyboard.type('0\n');
    await waitForEnd(page);
    await expectScreen(page, start, (q) => [
      drill.banner + drill.prompt(q[0]),
      '1\n2\n3\n4\n5\n1000\n',
      [0, 1, 2, 3, 4].map((i) => drill.wrong(q[i]) + drill.prompt(q[i + 1])).join('') + drill.summary(5, 0, 0),
      '0\n',
    ]);
  }));

test('Ctrl-C leaves at once, without the summary', () =>
  withPage(DESKTOP, async (page) => {
    const start = await newGame(page, () => page.goto(chromium.site.url));
    await page.keyboard.type('4');
    await control(page, 'C');
    await waitForEnd(page);
    await expectScreen(page, start, (q) => [drill.banner + drill.prompt(q[0]), '4^C\n']);
    assert.equal(await statusText(page), 'Partie interrompue.');
  }));

test('by text input alone, with no key event', () =>
  withPage({ width: 1366, height: 768 }, async (page, cdp) => {
    const insertText = (text) => cdp.send('Input.insertText', { text });
    const start = await newGame(page, () => page.goto(chromium.site.url));
    await insertText(`${await lastProduct(page)}`);
    await insertText('\n');
    await waitForScreen(page, '= ? ', 2);
    await insertText(`${(await lastProduct(page)) + 1}\n`);
    await waitForScreen(page, '= ? ', 3);
    await insertText('1000\n');
    await waitForScreen(page, 'terminer. ', 3);
    await insertText('0\n');
    await waitForEnd(page);
    await expectScreen(page, start, (q) => played(q, [q[0].product, q[1].product + 1, 1000, 0]));
    await page.screenshot({ path: join(screenshots, 'web-chromebook.png') });
  }));

test('by touch on a phone: right after Effacer, wrong, 1000, the closing number, Rejouer', () =>
  withPage(PHONE, async (page) => {
    const start = await newGame(page, () => page.goto(chromium.site.url));
    assert.ok(
      await page.evaluate(
        () =>
          getComputedStyle(document.getElementById('pad')).display !== 'none' &&
          document.getElementById('answer').inputMode === 'none',
      ),
      'the pad shows, and the field opens no system keyboard',
    );
    const tooSmall = await page.$$eval('#pad button, #pad-toggle', (buttons) =>
      buttons
        .map((button) => [button.textContent, button.getBoundingClientRect()])
        .filter(([, box]) => box.width < 48 || box.height < 48)
        .map(([text, box]) => `${text}: ${box.width}x${box.height}`),
    );
    assert.deepEqual(tooSmall, [], 'every key is at least 48 by 48 pixels');
    const sizes = await page.evaluate(() =>
      ['log', 'answer'].map((id) => parseFloat(getComputedStyle(document.getElementById(id)).fontSize)),
    );
    assert.ok(
      sizes.every((size) => size >= 20),
      `the dialogue and the field are at least 20 px: ${sizes}`,
    );
    await tap(page, '#pad [data-key="enter"]');
    await pause(100);
    assert.equal(await said(page), 'Écrivez d’abord votre réponse.', 'an empty OK is a sign');
    const product = String(await lastProduct(page));
    await tapKeys(page, [product[0], product[0] === '9' ? '8' : '9', 'erase', ...product.slice(1), 'enter']);
    await waitForScreen(page, '= ? ', 2);
    assert.equal(await focused(page), 'answer', 'tapping the pad leaves the focus in the field');
    const wrong = String((await lastProduct(page)) + 1);
    await tapKeys(page, [...wrong, 'enter']);
    await waitForScreen(page, '= ? ', 3);
    await tapKeys(page, ['1', '0', '0', '0', 'enter']);
    await waitForScreen(page, 'terminer. ', 3);
    await page.screenshot({ path: join(screenshots, 'web-phone.png') });
    await tapKeys(page, ['0', 'enter']);
    await waitForEnd(page);
    await expectScreen(page, start, (q) => [
      drill.banner + drill.prompt(q[0]),
      `${q[0].product}\n`,
      drill.right + drill.prompt(q[1]),
      `${wrong}\n`,
      drill.wrong(q[1]) + drill.prompt(q[2]),
      '1000\n',
      drill.summary(2, 1, 50),
      '0\n',
    ]);
    const again = await (await page.$('#again')).boundingBox();
    assert.ok(again.width >= 48 && again.height >= 48, 'Rejouer is at least 48 by 48 pixels');
    await page.screenshot({ path: join(screenshots, 'web-phone-end.png') });
    await newGame(page, () => tap(page, '#again'));
    assert.equal(await statusText(page), '', 'Rejouer by a tap starts a new game');
  }));

// Browsers before 2025 have no Uint8Array.fromHex: the page then decodes
// the program it carries with its own loop.
test('without the engine’s hexadecimal decoder, the program is decoded all the same', () =>
  withPage(DESKTOP, async (page) => {
    await page.evaluateOnNewDocument(() => delete Uint8Array.fromHex);
    const start = await newGame(page, () => page.goto(chromium.site.url));
    assert.equal(await page.evaluate(() => typeof Uint8Array.fromHex), 'undefined');
    const product = await lastProduct(page);
    await page.keyboard.type(`${product}\n1000\n`);
    await waitForScreen(page, 'terminer. ', 2);
    await expectScreen(page, start, (q) => played(q, [product, 1000]));
  }));

test('opened as a file, the page says at once to open it through a web server', async () => {
  const page = await chromium.browser.newPage();
  try {
    await page.goto(pathToFileURL(join(resolve(process.env.SITE), 'index.html')).href);
    await page.waitForFunction(() => document.getElementById('status').textContent.includes('serveur web'), {
      timeout: 5000,
    });
    // It points to the file beside it, which must be there and say how.
    const pointed = (await statusText(page)).match(/voir (\S+\.txt)/)?.[1];
    assert.ok(pointed, 'the message names a file to read');
    const beside = readFileSync(join(process.env.SITE, pointed), 'utf8');
    assert.match(beside, /HTTPS/, `${pointed} says how to serve the page`);
  } finally {
    await page.close();
  }
});
