// The site in a real browser: Debian's Chromium, headless, driven by
// puppeteer-core. Games are played by the physical keyboard, by text input
// alone (no key event, as dictation and handwriting send it), and by touch
// on the pad of an emulated phone; after each, the dialogue's text must be
// exactly the drill's own, with what was typed echoed. The page is judged
// by axe-core at load, mid-game and at the end, must raise no
// Content-Security-Policy violation, must not scroll sideways at 320 and
// 375 pixels, and must play offline after one visit.
//
//   node web/test/browser.mjs SITE-FOLDER SCREENSHOT-FOLDER
//
// The page reads the real clock; a transcript is matched against the
// seconds the game may have started in, as the native tests do.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { serve } from '../serve.mjs';
import { launchChromium } from './chromium.mjs';
import { drill, questionsFor } from './model.mjs';
import { check, finish } from './report.mjs';

const [siteFolder, screenshotFolder] = process.argv.slice(2);
if (!siteFolder || !screenshotFolder) {
  console.error('usage: node browser.mjs SITE-FOLDER SCREENSHOT-FOLDER');
  process.exit(2);
}
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let site = await serve(siteFolder);
const profile = mkdtempSync(join(tmpdir(), 'drill-chromium-'));
const browser = await launchChromium(profile);
const page = await browser.newPage();
const problems = [];
page.on('pageerror', (error) => problems.push(error.message));
page.on('console', (message) => message.type() === 'error' && problems.push(`console: ${message.text()}`));
page.on('requestfailed', (request) => problems.push(`${request.url()} failed`));
page.on('response', (response) => response.status() < 400 || problems.push(`${response.url()}: ${response.status()}`));
// Every Content-Security-Policy or Trusted Types violation, from the very
// start of each document.
await page.evaluateOnNewDocument(() => {
  document.addEventListener('securitypolicyviolation', (event) =>
    console.error(`CSP violation: ${event.violatedDirective} ${event.blockedURI} ${event.sample}`),
  );
});
const cdp = await page.createCDPSession();

const DESKTOP = { width: 400, height: 800 };
const PHONE = { width: 375, height: 667, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };

// The dialogue as the page shows it: the log's text, the field left out.
const screen = () =>
  page.evaluate(() =>
    [...document.getElementById('log').childNodes]
      .filter((node) => node.id !== 'line')
      .map((node) => node.textContent)
      .join(''),
  );
const pageClock = () => page.evaluate(() => Date.now());
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const promptCount = (text) => (text.match(/ = \? /g) ?? []).length;
// Waits until the screen holds `count` questions and ends with `tail`.
async function waitForScreen(tail, count) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const text = await screen();
    if (promptCount(text) === count && text.endsWith(tail)) return text;
    if (Date.now() > deadline) throw new Error(`no screen with ${count} questions ending "${tail}":\n${text}`);
    await pause(20);
  }
}
const waitForEnd = () =>
  page.waitForFunction(() => !document.getElementById('again').hidden, { timeout: 10000, polling: 20 });
// The product asked by the last question on the screen.
const lastProduct = async () => {
  const prompts = [...(await screen()).matchAll(/(\d+) x (\d+) = \? /g)];
  const [, left, right] = prompts[prompts.length - 1];
  return Number(left) * Number(right);
};
const focused = () => page.evaluate(() => document.activeElement?.id ?? '');
const statusText = () => page.$eval('#status', (status) => status.textContent);

// A new game must read a new second: this waits until the page's clock is
// past the second the last one began in. Gives the page's clock readings
// around the start: the game's second is between.
let lastStart = { earliest: 0, latest: 0 };
async function newGame(start) {
  while (Math.floor((await pageClock()) / 1000) <= Math.floor(lastStart.latest / 1000)) await pause(50);
  const earliest = await pageClock();
  await start();
  await waitForScreen('= ? ', 1);
  lastStart = { earliest, latest: await pageClock() };
  return lastStart;
}

// Compares the screen with `events` (the drill's output and the echo, in
// order) for some second of the game's start.
async function expectScreen(name, { earliest, latest }, events) {
  const shown = await screen();
  let expected = '';
  for (let second = Math.floor(earliest / 1000); second <= Math.floor(latest / 1000); second++) {
    expected = events(questionsFor(second, 20)).join('');
    if (expected === shown) {
      check(name, true);
      return;
    }
  }
  check(name, false, `  expected:\n${expected}\n  shown:\n${shown}`);
}

// axe-core's verdict on the page as it is now.
async function expectAccessible(when) {
  await page.evaluate(axeSource);
  const violations = await page.evaluate(() =>
    window.axe
      .run(document, { resultTypes: ['violations'] })
      .then((results) => results.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(', ')}`)),
  );
  check(`axe-core finds no violation ${when}`, violations.length === 0, violations.join('\n'));
}

// Keys of a physical keyboard, é on a French one included.
const press = async (key) => {
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key, text: key, unmodifiedText: key });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key });
};
const typeText = async (text) => {
  for (const key of text) {
    if (key === '\n') await page.keyboard.press('Enter');
    else await press(key);
  }
};
const control = async (letter) => {
  await page.keyboard.down('Control');
  await page.keyboard.press(`Key${letter}`);
  await page.keyboard.up('Control');
};
const paste = (text) =>
  page.evaluate((pasted) => {
    const data = new DataTransfer();
    data.setData('text/plain', pasted);
    document.activeElement.dispatchEvent(
      new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }),
    );
  }, text);
// Text as an input method hands it over: no key event at all.
const insertText = (text) => cdp.send('Input.insertText', { text });
// A tap on the pad's key with that visible text (or on any element).
const tap = async (selector) => {
  const box = await (await page.$(selector)).boundingBox();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
};
const tapKeys = async (keys) => {
  for (const key of keys) await tap(`#pad button[data-key="${key}"]`);
};

// Whether the field, and so the question before it, is fully in view and
// above the pad.
const fieldInView = () =>
  page.evaluate(() => {
    const field = document.getElementById('answer').getBoundingClientRect();
    const pad = document.getElementById('pad');
    const bottom = getComputedStyle(pad).display === 'none' ? window.innerHeight : pad.getBoundingClientRect().top;
    return field.top >= 0 && field.bottom <= bottom;
  });

try {
  await page.setViewport(DESKTOP);

  // Game 1, from the page's load, by the keyboard: an empty Enter; a right
  // answer; a wrong one edited with Backspace; Ctrl-U, then a right one; a
  // word with accents; the summary.
  let start = await newGame(() => page.goto(site.url));
  check('the field has the keyboard as soon as the page loads', (await focused()) === 'answer');
  check('the page is in French', (await page.evaluate(() => document.documentElement.lang)) === 'fr');
  await expectAccessible('at load');

  await typeText('\n');
  await pause(100);
  check(
    'an empty Enter leaves the field on the question’s line',
    await page.evaluate(() => {
      const before = document.getElementById('line').previousSibling?.textContent ?? '';
      return before.endsWith('= ? ');
    }),
  );
  await typeText(`${await lastProduct()}\n`);
  await waitForScreen('= ? ', 2);
  await typeText(`${(await lastProduct()) + 1}5`);
  await page.keyboard.press('Backspace');
  await typeText('\n');
  await waitForScreen('= ? ', 3);
  await expectAccessible('mid-game');
  await typeText('99');
  await control('U');
  await typeText(`${await lastProduct()}\n`);
  await waitForScreen('= ? ', 4);
  await typeText('été\n');
  await waitForEnd();
  await expectScreen('by keyboard: empty Enter, right, wrong edited, Ctrl-U, a word', start, (q) => [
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
  check(
    'the page says the game is over, and Rejouer has the focus',
    (await statusText()) === 'Partie terminée.' && (await focused()) === 'again',
  );
  await expectAccessible('at the end');
  check(
    'the banner’s asterisks are hidden from screen readers, its words are not',
    await page.evaluate(() => {
      const hidden = [...document.querySelectorAll('#log [aria-hidden="true"]')].map((node) => node.textContent);
      return (
        hidden.length === 4 &&
        hidden.every((text) => /^\*+$/.test(text)) &&
        document.getElementById('log').textContent.includes(' Zorvandelquistremabudine 1.02 ')
      );
    }),
  );

  const padState = () =>
    page.evaluate(() =>
      [
        getComputedStyle(document.getElementById('pad')).display === 'none' ? 'hidden' : 'shown',
        document.getElementById('pad-toggle').getAttribute('aria-pressed'),
        document.getElementById('answer').inputMode,
      ].join(' '),
    );
  const states = [await padState()];
  await page.click('#pad-toggle');
  states.push(await padState());
  await page.click('#pad-toggle');
  states.push(await padState());
  check(
    'with a mouse the pad is hidden, and its toggle shows it and hides it again',
    states.join(', ') === 'hidden false numeric, shown true none, hidden false numeric',
    states.join(', '),
  );
  await page.focus('#again');

  // Game 2, with Enter on the focused Rejouer: Ctrl-D at the first question.
  start = await newGame(() => page.keyboard.press('Enter'));
  check('Rejouer gives the keyboard back to the field', (await focused()) === 'answer');
  await control('D');
  await waitForEnd();
  await expectScreen('Ctrl-D at a question: the summary, ending on its empty line', start, (q) => [
    drill.banner + drill.prompt(q[0]) + drill.totals(0, 0, 0),
  ]);

  // Game 3, with the mouse: answers pasted ahead, then 1000, then the
  // closing number once its prompt is there.
  start = await newGame(() => page.click('#again'));
  await paste('1\n2\n3\n4\n5\n1000\n');
  await waitForScreen('terminer. ', 6);
  await typeText('0\n');
  await waitForEnd();
  await expectScreen('a paste answers in turn, then 1000 and the closing number', start, (q) => [
    drill.banner + drill.prompt(q[0]),
    '1\n2\n3\n4\n5\n1000\n',
    [0, 1, 2, 3, 4].map((i) => drill.wrong(q[i]) + drill.prompt(q[i + 1])).join('') + drill.summary(5, 0, 0),
    '0\n',
  ]);

  // Game 4: Ctrl-C leaves at once, without the summary.
  start = await newGame(() => page.click('#again'));
  await typeText('4');
  await control('C');
  await waitForEnd();
  await expectScreen('Ctrl-C leaves without the summary', start, (q) => [drill.banner + drill.prompt(q[0]), '4^C\n']);
  check('the page says the game was interrupted', (await statusText()) === 'Partie interrompue.');

  // Game 5: every answer by text input alone, as dictation or handwriting
  // gives it: a right one, a word, then nothing more is read.
  start = await newGame(() => page.click('#again'));
  await insertText(`${await lastProduct()}`);
  await insertText('\n');
  await waitForScreen('= ? ', 2);
  await insertText(`${(await lastProduct()) + 1}\n`);
  await waitForScreen('= ? ', 3);
  await insertText('1000\n');
  await waitForScreen('terminer. ', 3);
  await insertText('0\n');
  await waitForEnd();
  await expectScreen('by text input alone, with no key event', start, (q) => [
    drill.banner + drill.prompt(q[0]),
    `${q[0].product}\n`,
    drill.right + drill.prompt(q[1]),
    `${q[1].product + 1}\n`,
    drill.wrong(q[1]) + drill.prompt(q[2]),
    '1000\n',
    drill.summary(2, 1, 50),
    '0\n',
  ]);
  await page.setViewport({ width: 1366, height: 768 });
  await page.screenshot({ path: join(screenshotFolder, 'web-chromebook.png') });

  // Game 6, on an emulated phone, by touch alone: a right answer with a
  // digit corrected by Effacer, a wrong one, 1000, the closing number.
  start = await newGame(() => page.setViewport(PHONE)); // a new device: the page loads again
  check(
    'on a touch screen the pad shows, and the field opens no system keyboard',
    await page.evaluate(
      () =>
        getComputedStyle(document.getElementById('pad')).display !== 'none' &&
        document.getElementById('answer').inputMode === 'none',
    ),
  );
  const tooSmall = await page.evaluate(() =>
    [...document.querySelectorAll('#pad button, #pad-toggle')]
      .map((button) => [button.textContent, button.getBoundingClientRect()])
      .filter(([, box]) => box.width < 48 || box.height < 48)
      .map(([text, box]) => `${text}: ${box.width}x${box.height}`),
  );
  check('every key of the pad is at least 48 by 48 pixels', tooSmall.length === 0, tooSmall.join('\n'));
  const sizes = await page.evaluate(() =>
    ['log', 'answer'].map((id) => parseFloat(getComputedStyle(document.getElementById(id)).fontSize)),
  );
  check('on a 375-pixel phone the dialogue and the field are at least 20 px', sizes.every((size) => size >= 20));
  let inView = await fieldInView();
  const product = String(await lastProduct());
  await tapKeys([product[0], product[0] === '9' ? '8' : '9', 'erase', ...product.slice(1), 'enter']);
  await waitForScreen('= ? ', 2);
  inView &&= await fieldInView();
  check('tapping the pad leaves the focus in the field', (await focused()) === 'answer');
  const wrong = String((await lastProduct()) + 1);
  await tapKeys([...wrong, 'enter']);
  await waitForScreen('= ? ', 3);
  inView &&= await fieldInView();
  await tapKeys(['1', '0', '0', '0', 'enter']);
  await waitForScreen('terminer. ', 3);
  inView &&= await fieldInView();
  check('the question stays in view above the pad at every prompt', inView);
  await page.screenshot({ path: join(screenshotFolder, 'web-phone.png') });
  await tapKeys(['0', 'enter']);
  await waitForEnd();
  await expectScreen('by touch: right after Effacer, wrong, 1000, the closing number', start, (q) => [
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
  check('Rejouer is at least 48 by 48 pixels', again.width >= 48 && again.height >= 48);
  await page.screenshot({ path: join(screenshotFolder, 'web-phone-end.png') });
  await newGame(() => tap('#again'));
  check('Rejouer by a tap starts a new game', (await statusText()) === '');

  // No sideways scrolling, at the narrowest widths.
  for (const width of [320, 375]) {
    await page.setViewport({ ...PHONE, width });
    await waitForScreen('= ? ', 1);
    const wide = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    check(`no sideways scrolling at ${width} pixels`, wide <= 0, `${wide} pixels too wide`);
  }

  // Offline: the visits above installed the service worker. With the
  // server gone and the network off, the page reloads and plays.
  await page.setViewport(DESKTOP);
  await page.evaluate(() => navigator.serviceWorker.ready);
  await site.close();
  await page.setOfflineMode(true);
  start = await newGame(() => page.reload());
  await typeText(`${await lastProduct()}\n1000\n`);
  await waitForScreen('terminer. ', 2);
  await typeText('0\n');
  await waitForEnd();
  await expectScreen('offline after one visit, the page reloads and plays a game', start, (q) => [
    drill.banner + drill.prompt(q[0]),
    `${q[0].product}\n`,
    drill.right + drill.prompt(q[1]),
    '1000\n',
    drill.summary(1, 1, 100),
    '0\n',
  ]);
  await page.setOfflineMode(false);
  site = await serve(siteFolder);

  // Opened as a file, the page says how to open it.
  const asFile = await browser.newPage();
  await asFile.goto(pathToFileURL(join(resolve(siteFolder), 'index.html')).href);
  await pause(3500);
  const fileMessage = await asFile.evaluate(() => {
    const hint = document.querySelector('#status .slow-start');
    return getComputedStyle(hint).visibility === 'visible' ? document.getElementById('status').textContent : '';
  });
  check('opened as a file, the page says to open it through a web server', /serveur web/.test(fileMessage), fileMessage);
  await asFile.close();

  check('nothing failed to load, no script error, no CSP violation', problems.length === 0, problems.join('\n'));
} catch (error) {
  check('the games ran to their end', false, String(error?.stack ?? error));
} finally {
  await browser.close();
  await site.close();
  rmSync(profile, { recursive: true, force: true });
}
finish();
