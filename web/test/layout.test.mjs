// What a child sees without scrolling, on every phone and tablet size held
// either way and on a laptop: during a game the question, the field and
// OK; at the start the banner's title line too; at the end, however the
// game ended, its last lines and Rejouer. Then high contrast (forced
// colours) and touch screens' hover. Headless Chromium, touch emulated.
//
//   node --test web/test/layout.test.mjs   (SITE: the built site folder;
//   SCREENSHOTS: where a screenshot of each size, at the start and at the
//   end of a game, goes)
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  SIZES,
  chromiumOnSite,
  control,
  paste,
  pause,
  screen,
  tap,
  viewport,
  waitForEnd,
  waitForScreen,
} from './helpers.mjs';

const siteFolder = process.env.SITE;
let chromium;
before(async () => (chromium = await chromiumOnSite(siteFolder)));
after(() => chromium?.close());

// A page at `size`, its first question shown.
async function open(size) {
  let context;
  try {
    context = await chromium.browser.createBrowserContext();
  } catch {
    // Chromium may still be detaching the last context's service worker,
    // and refuses a new context for a moment.
    await pause(200);
    context = await chromium.browser.createBrowserContext();
  }
  const page = await context.newPage();
  await page.setViewport(viewport(size));
  await page.goto(chromium.site.url);
  await waitForScreen(page, '= ? ', 1);
  return { page, close: () => context.close() };
}

// What of `elements` (selectors) and `texts` (the last place each is in
// the dialogue) is wholly in the window, in the dialogue's visible part,
// and for an element on top at its centre; and whether the page itself
// would scroll.
const sight = async (page, elements, texts) => {
  // As the next frame shows it.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return page.evaluate(
    (selectors, wanted) => {
      const window_ = { top: 0, left: 0, bottom: innerHeight, right: innerWidth };
      const log = document.getElementById('log');
      const inside = (r, box) =>
        r.top >= box.top - 1 && r.bottom <= box.bottom + 1 && r.left >= box.left - 1 && r.right <= box.right + 1;
      const unseen = [];
      for (const selector of selectors) {
        const element = document.querySelector(selector);
        const r = element.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (!(r.width > 0 && inside(r, window_) && element.contains(hit))) unseen.push(selector);
      }
      for (const text of wanted) {
        const walker = document.createTreeWalker(log, NodeFilter.SHOW_TEXT);
        let found = null;
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const at = node.data.lastIndexOf(text);
          if (at >= 0) found = [node, at];
        }
        const range = document.createRange();
        if (found) {
          range.setStart(found[0], found[1]);
          range.setEnd(found[0], found[1] + text.length);
        }
        const rects = found ? [...range.getClientRects()] : [];
        const box = log.getBoundingClientRect();
        if (rects.length === 0 || !rects.every((r) => inside(r, box) && inside(r, window_))) unseen.push(text);
      }
      const root = document.documentElement;
      if (root.scrollHeight > innerHeight || root.scrollWidth > innerWidth) unseen.push('(the page scrolls)');
      return unseen;
    },
    elements,
    texts,
  );
};

const padShown = (page) => page.evaluate(() => getComputedStyle(document.getElementById('pad')).display !== 'none');
const lastQuestion = async (page) => [...(await screen(page)).matchAll(/\d+ x \d+ = \?/g)].pop()[0];

// The game's ends: how each is reached from the first question, and the
// last lines it leaves.
const ENDS = {
  'the stop answer and the closing number': {
    play: async (page) => {
      await page.keyboard.type('1000\n');
      await waitForScreen(page, 'terminer. ', 1);
      await page.keyboard.type('0\n');
    },
    last: ['TOTAL DES QUESTIONS: 0', 'POURCENTAGE DE REUSSITE: 0%', 'pour terminer. '],
  },
  'a typo after the digits (3o)': {
    play: (page) => page.keyboard.type('3o\n'),
    last: ['TOTAL DES QUESTIONS: 2', 'POURCENTAGE DE REUSSITE: 0%'],
  },
  'Ctrl-D': {
    play: (page) => control(page, 'D'),
    last: ['TOTAL DES QUESTIONS: 0', 'POURCENTAGE DE REUSSITE: 0%'],
  },
  'the 1000th answer': {
    play: (page) => paste(page, '7\n'.repeat(1000)),
    last: ['LA REPONSE EST: '],
  },
};

for (const size of SIZES) {
  const name = size.join('x');
  const touch = viewport(size).hasTouch;
  describe(`${name}${touch ? ', by touch' : ', with a mouse'}`, () => {
    test('the start: the title line, the question, the field and OK', async () => {
      const { page, close } = await open(size);
      try {
        assert.equal(await padShown(page), touch);
        const keys = touch ? ['#pad [data-key="enter"]'] : [];
        await page.screenshot({ path: `${process.env.SCREENSHOTS}/web-${name}-start.png` });
        assert.deepEqual(
          await sight(page, ['#answer', ...keys], ['Zorvandelquistremabudine 1.02', await lastQuestion(page)]),
          [],
        );
        // Two answers on, by the pad where there is one.
        for (let i = 0; i < 2; i++) {
          if (touch) {
            await tap(page, '#pad [data-key="1"]');
            await tap(page, '#pad [data-key="enter"]');
          } else {
            await page.keyboard.type('1\n');
          }
          await waitForScreen(page, '= ? ', 2 + i);
        }
        assert.deepEqual(await sight(page, ['#answer', ...keys], [await lastQuestion(page)]), []);
      } finally {
        await close();
      }
    });

    for (const [end, { play, last }] of Object.entries(ENDS)) {
      test(`the end by ${end}: the last lines and Rejouer`, async () => {
        const { page, close } = await open(size);
        try {
          await play(page);
          await waitForEnd(page);
          if (end === 'the stop answer and the closing number') {
            await page.screenshot({ path: `${process.env.SCREENSHOTS}/web-${name}-end.png` });
          }
          assert.deepEqual(await sight(page, ['#again', '#status'], last), []);
          assert.equal(await padShown(page), false, 'the pad goes with the game');
        } finally {
          await close();
        }
      });
    }
  });
}

test('on a laptop, the pad asked for by its toggle fits as well', async () => {
  const { page, close } = await open([1366, 768]);
  try {
    await page.click('#pad-toggle');
    assert.equal(await padShown(page), true);
    assert.deepEqual(
      await sight(
        page,
        ['#answer', '#pad [data-key="enter"]'],
        ['Zorvandelquistremabudine 1.02', await lastQuestion(page)],
      ),
      [],
    );
  } finally {
    await close();
  }
});

test('in forced colours every key and the toggle keep an edge, and the toggle its state', async () => {
  const { page, close } = await open([375, 667]);
  try {
    // Windows' high contrast, as Chromium emulates it: system colours.
    const cdp = await page.createCDPSession();
    await cdp.send('Emulation.setEmulatedMedia', { features: [{ name: 'forced-colors', value: 'active' }] });
    const looks = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('#pad button, #pad-toggle')].map((button) => {
          const style = getComputedStyle(button);
          return {
            key: button.dataset.key ?? button.id,
            edge:
              style.borderTopStyle !== 'none' &&
              parseFloat(style.borderTopWidth) >= 1 &&
              style.borderTopColor !== style.backgroundColor,
            background: style.backgroundColor,
          };
        }),
      );
    const pressed = await looks();
    assert.deepEqual(
      pressed.filter((key) => !key.edge).map((key) => key.key),
      [],
    );
    await page.screenshot({ path: `${process.env.SCREENSHOTS}/web-forced-colours.png` });
    await page.click('#pad-toggle');
    const released = await looks();
    const toggle = (keys) => keys.find((key) => key.key === 'pad-toggle').background;
    assert.notEqual(toggle(pressed), toggle(released), 'the pressed toggle looks pressed');
  } finally {
    await close();
  }
});

test('on a touch screen a tapped key does not keep a hover look', async () => {
  const { page, close } = await open([375, 667]);
  try {
    const look = () => page.$eval('#pad [data-key="4"]', (key) => getComputedStyle(key).filter);
    const before = await look();
    await tap(page, '#pad [data-key="4"]');
    await pause(300);
    assert.equal(await look(), before);
  } finally {
    await close();
  }
});
