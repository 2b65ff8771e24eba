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
import { chromiumOnSite } from '../harness/browsers.mjs';
import { control, paste, pause, screen, tap, waitForEnd, waitForScreen } from '../harness/play.mjs';
import { SIZES, viewport } from '../harness/viewports.mjs';

const siteFolder = process.env.SITE;
let chromium;
before(async () => (chromium = await chromiumOnSite(siteFolder)));
after(() => chromium?.close());

// A page at `size`, its first question shown.
async function open(size) {
  const context = await chromium.newContext();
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

// A laptop's window zoomed to 400 %: what WCAG's reflow asks for, 320 x 256
// CSS pixels (a 1280 x 1024 window), and a 1280 x 800 one (320 x 200), with
// the pad asked for by its toggle. Every key and the toggle wholly in the
// window and apart, none over another; the dialogue's words whole.
const ZOOMED = [
  [320, 256],
  [320, 200],
];
for (const [width, height] of ZOOMED) {
  test(`zoomed to 400 % (${width} x ${height} CSS px): every key and the toggle in view and apart, words whole`, async () => {
    const context = await chromium.newContext();
    try {
      const page = await context.newPage();
      await page.setViewport({ width, height, deviceScaleFactor: 4, isMobile: false, hasTouch: false });
      await page.goto(chromium.site.url);
      await waitForScreen(page, '= ? ', 1);
      await page.click('#pad-toggle');
      assert.equal(await padShown(page), true);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      await page.screenshot({ path: `${process.env.SCREENSHOTS}/web-zoom-400-${width}x${height}.png` });
      const problems = await page.evaluate(() => {
        const found = [];
        const targets = [...document.querySelectorAll('#pad button'), document.getElementById('pad-toggle')];
        const name = (element) => element.dataset.key ?? element.id;
        const rects = targets.map((element) => [element, element.getBoundingClientRect()]);
        for (const [element, r] of rects) {
          if (r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth) {
            found.push(`${name(element)} out of the window (${Math.round(r.top)}..${Math.round(r.bottom)})`);
          }
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          if (!element.contains(hit)) found.push(`${name(element)} covered at its centre`);
          if (r.width < 24 || r.height < 24) found.push(`${name(element)} under 24 px`);
        }
        for (let i = 0; i < rects.length; i++) {
          for (let j = i + 1; j < rects.length; j++) {
            const [a, b] = [rects[i][1], rects[j][1]];
            if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) {
              found.push(`${name(rects[i][0])} overlaps ${name(rects[j][0])}`);
            }
          }
        }
        // Room in the dialogue for a dozen characters, and each word
        // that fits on one line.
        const log = document.getElementById('log');
        const characters = log.clientWidth / (0.6 * parseFloat(getComputedStyle(log).fontSize));
        if (characters < 12) found.push(`the dialogue is ${characters.toFixed(1)} characters wide`);
        const walker = document.createTreeWalker(log, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          for (const match of node.data.matchAll(/\S+/g)) {
            const range = document.createRange();
            range.setStart(node, match.index);
            range.setEnd(node, match.index + match[0].length);
            const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
            if (
              lines.size > 1 &&
              match[0].length * 0.6 * parseFloat(getComputedStyle(log).fontSize) < log.clientWidth
            ) {
              found.push(`"${match[0]}" cut over ${lines.size} lines`);
            }
          }
        }
        return found;
      });
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
}

test('the page is dark for the browser too, and an empty answer flashes only where motion is welcome', async () => {
  const { page, close } = await open([375, 667]);
  try {
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'dark');
    const flash = async () => {
      await page.keyboard.press('Enter');
      return page.$eval('#answer', (field) => getComputedStyle(field).animationName);
    };
    assert.equal(await flash(), 'nudge');
    await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
    assert.equal(await flash(), 'none');
    assert.notEqual(await page.$eval('#answer', (field) => getComputedStyle(field).boxShadow), 'none');
  } finally {
    await close();
  }
});
