// Playing the page as a person would, for the browser tests and the
// measures: its dialogue read, answers typed, pasted or tapped, games
// started and ended, and what must never happen in it collected. The
// helpers take a puppeteer page, driven over CDP (Chromium) or WebDriver
// BiDi (Firefox).
import assert from 'node:assert/strict';
import { questionsFor } from './model.mjs';
import { WATCH_VIOLATIONS } from './violations.mjs';

export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Watches a puppeteer page (over CDP or WebDriver BiDi): `problems`
// collects what must never happen in it (a script error, a console error,
// a failed request, an error status, a Content-Security-Policy or Trusted
// Types violation, the last in window.violations); `errors` its script
// errors alone, and `console` everything its console says.
export async function watchPage(page) {
  const watched = { problems: [], errors: [], console: [] };
  page.on('pageerror', (error) => {
    watched.errors.push(error.message);
    watched.problems.push(error.message);
  });
  page.on('console', (message) => {
    watched.console.push(message.text());
    if (message.type() === 'error') watched.problems.push(`console: ${message.text()}`);
  });
  page.on('requestfailed', (request) => watched.problems.push(`${request.url()} failed`));
  page.on(
    'response',
    (response) => response.status() < 400 || watched.problems.push(`${response.url()}: ${response.status()}`),
  );
  await page.evaluateOnNewDocument(WATCH_VIOLATIONS);
  return watched;
}

// The dialogue as the page shows it: the log's text, the field left out.
export const screen = (page) =>
  page.evaluate(() =>
    [...document.getElementById('log').childNodes]
      .filter((node) => node.id !== 'line')
      .map((node) => node.textContent)
      .join(''),
  );
const promptCount = (text) => (text.match(/ = \? /g) ?? []).length;

// Waits until the screen holds `count` questions and ends with `tail`, and
// the frame that shows it has come: the page then has done what it does
// there (the field's focus, what the screen reader is told).
export async function waitForScreen(page, tail, count) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const text = await screen(page);
    if (promptCount(text) === count && text.endsWith(tail)) {
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve))));
      return text;
    }
    if (Date.now() > deadline) {
      // Where the keys would have gone, and whether the page loaded again.
      const state = await page.evaluate(() =>
        JSON.stringify({
          focus: document.activeElement?.id || document.activeElement?.tagName,
          field: document.getElementById('answer')?.value,
          load: performance.getEntriesByType('navigation')[0]?.type,
        }),
      );
      throw new Error(`no screen with ${count} questions ending "${tail}" (${state}):\n${text}`);
    }
    await pause(20);
  }
}

export const waitForEnd = (page, timeout = 10000) =>
  page.waitForFunction(() => !document.getElementById('again').hidden, { timeout, polling: 20 });

// The product asked by the last question on the screen.
export async function lastProduct(page) {
  const prompts = [...(await screen(page)).matchAll(/(\d+) x (\d+) = \? /g)];
  const [, left, right] = prompts[prompts.length - 1];
  return Number(left) * Number(right);
}

export const focused = (page) => page.evaluate(() => document.activeElement?.id ?? '');
export const statusText = (page) => page.evaluate(() => document.getElementById('status').textContent);

// Starts a game with `start` (a load, Rejouer...) once the page's clock is
// past the second its last game began in, so that each game reads a new
// second. Gives the page's clock readings around the start: the game's
// second is between.
const lastStarts = new WeakMap();
export async function newGame(page, start) {
  const clock = () => page.evaluate(() => Date.now());
  const last = lastStarts.get(page) ?? 0;
  if (last > 0) while (Math.floor((await clock()) / 1000) <= Math.floor(last / 1000)) await pause(50);
  const earliest = last > 0 ? await clock() : Date.now();
  await start();
  await waitForScreen(page, '= ? ', 1);
  // A game begins with the keyboard in the field.
  await page.waitForFunction(() => document.activeElement?.id === 'answer', { timeout: 10000 });
  const latest = await clock();
  lastStarts.set(page, latest);
  return { earliest, latest };
}

// Asserts that the screen is `events` (the drill's output and the echo, in
// order) for one of the seconds the game may have started in; gives that
// second's questions.
export async function expectScreen(page, { earliest, latest }, events) {
  const shown = await screen(page);
  let expected = '';
  for (let second = Math.floor(earliest / 1000); second <= Math.floor(latest / 1000); second++) {
    const questions = questionsFor(second, 20);
    expected = events(questions).join('');
    if (expected === shown) return questions;
  }
  assert.equal(shown, expected);
  return [];
}

// A paste, as the browser hands it to the field, in a task of the page's
// own, as a real one comes.
export const paste = (page, text) =>
  page.evaluate((pasted) => {
    const data = new DataTransfer();
    data.setData('text/plain', pasted);
    setTimeout(() =>
      document.activeElement.dispatchEvent(
        new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }),
      ),
    );
  }, text);

export async function control(page, letter) {
  await page.keyboard.down('Control');
  await page.keyboard.press(`Key${letter}`);
  await page.keyboard.up('Control');
}

// A tap on an element, by a finger.
export async function tap(page, selector) {
  const box = await (await page.$(selector)).boundingBox();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
}
export async function tapKeys(page, keys) {
  for (const key of keys) await tap(page, `#pad button[data-key="${key}"]`);
}
