// The site in a real browser: Debian's Chromium, headless, driven by
// puppeteer-core, in a window 400 pixels wide. Four games are played
// through the keyboard (and one paste), and after each the terminal's text,
// as the page gives it to screen readers, must be exactly what a terminal
// would show: the drill's own dialogue with the typed keys echoed.
//
//   node web/test/browser.mjs SITE-FOLDER SCREENSHOT-FOLDER
//
// The page reads the real clock; the transcript is matched against the
// seconds the game may have started in, as the native tests do.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve } from '../serve.mjs';
import { launchChromium } from './chromium.mjs';
import { drill, questionsFor, screenOf } from './model.mjs';
import { check, finish } from './report.mjs';

const [siteFolder, screenshotFolder] = process.argv.slice(2);
if (!siteFolder || !screenshotFolder) {
  console.error('usage: node browser.mjs SITE-FOLDER SCREENSHOT-FOLDER');
  process.exit(2);
}

const site = await serve(siteFolder);
const profile = mkdtempSync(join(tmpdir(), 'drill-chromium-'));
const browser = await launchChromium(profile);
const page = await browser.newPage();
const problems = [];
page.on('pageerror', (error) => problems.push(error.message));
page.on('requestfailed', (request) => problems.push(`${request.url()} failed`));
page.on('response', (response) => response.ok() || problems.push(`${response.url()}: ${response.status()}`));
await page.setViewport({ width: 400, height: 900 });
const keys = await page.createCDPSession();

// The terminal's rows as the screen-reader tree has them.
const screen = () =>
  page.evaluate(() => {
    const rows = [...document.querySelectorAll('.xterm-accessibility-tree > [role=listitem]')];
    const lines = rows.map((row) => row.textContent.replace(/\u00a0/g, ' ').trimEnd());
    while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
    return lines;
  });
const pageClock = () => page.evaluate(() => Date.now());
// A new game must read a new second: this waits until the page's clock is
// past the second `time` was in, so the old game's second is out of reach.
const waitForSecondAfter = async (time) => {
  while (Math.floor((await pageClock()) / 1000) <= Math.floor(time / 1000)) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};
// Waits until the screen's last line ends with `tail` and holds `count`
// question prompts: the screen-reader tree follows the terminal with a
// little delay, so an old screen must not pass for the new one.
async function waitForScreen(tail, count) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const lines = (await screen()).filter((line) => line !== '');
    const prompts = lines.filter((line) => / = \?/.test(line)).length;
    if (prompts === count && lines.length > 0 && lines[lines.length - 1].endsWith(tail)) return;
    if (Date.now() > deadline) {
      throw new Error(`no screen with ${count} questions ending "${tail}" in 10 s:\n${lines.join('\n')}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
const waitForEnd = () =>
  page.waitForFunction(() => !document.getElementById('end').hidden, { timeout: 10000, polling: 50 });
// The factors of the last question on the screen.
const lastQuestion = async () => {
  const prompts = (await screen()).filter((line) => / = \?/.test(line));
  const [, left, right] = prompts[prompts.length - 1].match(/^(\d+) x (\d+) = \?/);
  return Number(left) * Number(right);
};
// A key as a physical keyboard sends it, é on a French one included.
const press = async (key) => {
  await keys.send('Input.dispatchKeyEvent', { type: 'keyDown', key, text: key, unmodifiedText: key });
  await keys.send('Input.dispatchKeyEvent', { type: 'keyUp', key });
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
    document.activeElement.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
  }, text);

// Starts a game with `start` (a key or a click) once the clock is past the
// second the last game began in, and waits for its first question; gives
// the page's clock readings around the start: the game's second is between.
let lastStart = { earliest: 0, latest: 0 };
async function newGame(start) {
  await waitForSecondAfter(lastStart.latest);
  const earliest = await pageClock();
  await start();
  await waitForScreen('= ?', 1);
  lastStart = { earliest, latest: await pageClock() };
  return lastStart;
}

// Compares the screen with what a terminal shows for `events` (the drill's
// output and the echo, in order), for some second from `earliest` to
// `latest`; the events are made from that second's questions.
async function expectScreen(name, earliest, latest, events) {
  const columns = Number(await page.$eval('#terminal', (terminal) => terminal.dataset.columns));
  let shown = await screen();
  let best = null;
  for (let attempt = 0; attempt < 40; attempt++) {
    for (let second = Math.floor(earliest / 1000); second <= Math.floor(latest / 1000); second++) {
      const expected = screenOf(events(questionsFor(second, 20)), columns);
      if (JSON.stringify(expected) === JSON.stringify(shown)) {
        check(name, true);
        return;
      }
      best = expected;
    }
    await new Promise((resolve) => setTimeout(resolve, 50)); // the tree may lag behind
    shown = await screen();
  }
  check(name, false, `  expected:\n${best.join('\n')}\n  shown:\n${shown.join('\n')}`);
}

try {
  // Game 1, from the page's load: a right answer; a wrong one edited with
  // Backspace; Ctrl-U, then a right one; a word with accents; the summary.
  let { earliest, latest } = await newGame(() => page.goto(site.url));
  check(
    'the keyboard is in the terminal as soon as the page loads',
    await page.evaluate(() => document.activeElement?.classList.contains('xterm-helper-textarea')),
  );
  check('the page is in French', (await page.evaluate(() => document.documentElement.lang)) === 'fr');

  await typeText(`${await lastQuestion()}\n`);
  await waitForScreen('= ?', 2);
  await typeText(`${(await lastQuestion()) + 1}5`);
  await page.keyboard.press('Backspace');
  await typeText('\n');
  await waitForScreen('= ?', 3);
  await typeText('99');
  await control('U');
  await typeText(`${await lastQuestion()}\n`);
  await waitForScreen('= ?', 4);
  await typeText('été\n');
  await waitForEnd();
  await expectScreen('a right answer, a wrong one edited, Ctrl-U, a word', earliest, latest, (q) => [
    drill.banner + drill.prompt(q[0]),
    `${q[0].product}\n`,
    drill.right + drill.prompt(q[1]),
    `${q[1].product + 1}5\b \b\n`,
    drill.wrong(q[1]) + drill.prompt(q[2]),
    `99\b \b\b \b${q[2].product}\n`,
    drill.right + drill.prompt(q[3]),
    'été\n',
    drill.wrong(q[3]) + drill.prompt(q[4]) + drill.totals(4, 2, 50),
  ]);
  check(
    'the page says the game is over and offers another',
    await page.evaluate(
      () =>
        document.getElementById('end-text').textContent === 'La partie est terminée.' &&
        document.activeElement?.id === 'again',
    ),
  );
  await page.screenshot({ path: join(screenshotFolder, 'web-browser.png') });

  // Game 2, with Enter on the focused button: Ctrl-D at the first question.
  ({ earliest, latest } = await newGame(() => page.keyboard.press('Enter')));
  check(
    'play again gives the keyboard back to the terminal',
    await page.evaluate(() => document.activeElement?.classList.contains('xterm-helper-textarea')),
  );
  await control('D');
  await waitForEnd();
  await expectScreen('Ctrl-D at a question: the summary, ending on its empty line', earliest, latest, (q) => [
    drill.banner + drill.prompt(q[0]) + drill.totals(0, 0, 0),
  ]);

  // Game 3, with the mouse: answers pasted ahead, then 1000, then the
  // closing number once its prompt is there.
  ({ earliest, latest } = await newGame(() => page.click('#again')));
  await paste('1\n2\n3\n4\n5\n1000\n');
  await waitForScreen('terminer.', 6);
  await typeText('0\n');
  await waitForEnd();
  await expectScreen('a paste answers in turn, then 1000 and the closing number', earliest, latest, (q) => [
    drill.banner + drill.prompt(q[0]),
    '1\n2\n3\n4\n5\n1000\n',
    [0, 1, 2, 3, 4].map((i) => drill.wrong(q[i]) + drill.prompt(q[i + 1])).join('') + drill.summary(5, 0, 0),
    '0\n',
  ]);

  // Game 4: Ctrl-C leaves at once, without the summary.
  ({ earliest, latest } = await newGame(() => page.click('#again')));
  await control('C');
  await waitForEnd();
  await expectScreen('Ctrl-C leaves without the summary', earliest, latest, (q) => [
    drill.banner + drill.prompt(q[0]),
    '^C\n',
  ]);
  check(
    'the page says the game was interrupted',
    await page.$eval('#end-text', (text) => text.textContent === 'Partie interrompue.'),
  );

  check('nothing failed to load and no script error', problems.length === 0, problems.join('\n'));
} catch (error) {
  check('the games ran to their end', false, String(error?.stack ?? error));
} finally {
  await browser.close();
  await site.close();
  rmSync(profile, { recursive: true, force: true });
}
finish();
