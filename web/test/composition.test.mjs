// Keyboards that compose text (many phone keyboards, and input methods on
// any device): each answer judged must be exactly the one the child gave.
// Chromium's own input-method path is driven through CDP
// (Input.imeSetComposition, then Input.insertText to commit), so the
// events and what the browser does with the field are the engine's own.
//
//   node --test web/test/composition.test.mjs   (SITE: the built site folder)
import { after, before, test } from 'node:test';
import { played } from '../harness/model.mjs';
import { chromiumOnSite } from '../harness/browsers.mjs';
import { expectScreen, newGame, pause, tap, waitForEnd, waitForScreen } from '../harness/play.mjs';
import { PHONE } from '../harness/viewports.mjs';

let chromium;
before(async () => (chromium = await chromiumOnSite(process.env.SITE)));
after(() => chromium?.close());

async function open(viewport = { width: 800, height: 800 }) {
  const page = await chromium.browser.newPage();
  await page.setViewport(viewport);
  const cdp = await page.createCDPSession();
  const start = await newGame(page, () => page.goto(chromium.site.url));
  // Text composed a piece at a time, then committed.
  const compose = async (...steps) => {
    for (const text of steps)
      await cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
  };
  const commit = (text) => cdp.send('Input.insertText', { text });
  return { page, start, compose, commit };
}

test('a committed line break sends the composed line once, and the next answer alone', async () => {
  const { page, start, compose, commit } = await open();
  try {
    await compose('3', '30', '30\n');
    await commit('30\n');
    await waitForScreen(page, '= ? ', 2);
    await page.keyboard.type('15\n');
    await waitForScreen(page, '= ? ', 3);
    // 271000: 27, then 1000 composed, which ends the game.
    await compose('2', '27\n');
    await commit('27\n');
    await waitForScreen(page, '= ? ', 4);
    await compose('1000\n');
    await commit('1000\n');
    await waitForScreen(page, 'terminer. ', 4);
    await expectScreen(page, start, (q) => played(q, [30, 15, 27, 1000]));
  } finally {
    await page.close();
  }
});

test('OK tapped while a number is being composed sends it once, and nothing comes back', async () => {
  const { page, start, compose, commit } = await open(PHONE);
  try {
    await compose('5', '55');
    await page.$eval('#answer', (field) => {
      window.compositionEnded = false;
      field.addEventListener('compositionend', () => (window.compositionEnded = true), { once: true });
    });
    await tap(page, '#pad [data-key="enter"]');
    await waitForScreen(page, '= ? ', 2);
    // The keyboard commits what it composed, unless the composition was
    // ended for it.
    if (!(await page.evaluate(() => window.compositionEnded))) await commit('55');
    await pause(300);
    const left = await page.$eval('#answer', (field) => field.value);
    if (left !== '') throw new Error(`the field holds "${left}" under the next question`);
    await tap(page, '#pad [data-key="1"]');
    await tap(page, '#pad [data-key="enter"]');
    await waitForScreen(page, '= ? ', 3);
    await expectScreen(page, start, (q) => played(q, [55, 1]));
  } finally {
    await page.close();
  }
});

test('a game still ends on the keyboard after composing', async () => {
  const { page, compose, commit } = await open();
  try {
    await compose('1000');
    await commit('1000');
    await page.keyboard.press('Enter');
    await waitForScreen(page, 'terminer. ', 1);
    await page.keyboard.type('0\n');
    await waitForEnd(page);
  } finally {
    await page.close();
  }
});
