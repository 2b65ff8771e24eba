// Whole games in the other two engines children's browsers are made of:
// Gecko (Debian's Firefox ESR, driven by puppeteer-core over WebDriver
// BiDi) and WebKit (WebKitGTK's MiniBrowser through WebKitWebDriver and
// selenium-webdriver, under Xvfb), the engine of every browser on an iPad
// or an iPhone. Chromium plays the same games in games.test.mjs. Each
// engine plays by the keyboard, by a paste, Rejouer and the summary, with
// no page error and no Content-Security-Policy violation, and then offline
// after one visit, with the server gone.
//
//   bash web/test/with-display.sh node --test web/test/engines.test.mjs
//   (SITE: the built site folder)
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import puppeteer from 'puppeteer-core';
import { Builder, By, Key } from 'selenium-webdriver';
import { serve } from '../serve.mjs';
import { drill, played } from '../harness/model.mjs';
import { expectScreen, lastProduct, newGame, pause, paste, waitForEnd, waitForScreen } from '../harness/play.mjs';
import { WATCH_VIOLATIONS } from '../harness/violations.mjs';

// Firefox ESR, as a puppeteer page.
async function firefox(profile) {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr',
    headless: true,
    userDataDir: profile,
    // A crash ends the test at once, rather than in a crash reporter's
    // window that waits for a click.
    env: { ...process.env, MOZ_CRASHREPORTER_DISABLE: '1' },
  });
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.evaluateOnNewDocument(WATCH_VIOLATIONS);
  const control = async (letter) => {
    await page.keyboard.down('Control');
    await page.keyboard.press(`Key${letter}`);
    await page.keyboard.up('Control');
  };
  return {
    page,
    errors,
    control,
    // Firefox gives a paste event made by a script no data: the text goes
    // through its own clipboard, copied from a text area of the test's and
    // pasted into the field by the keys.
    paste: async (text) => {
      await page.evaluate((copied) => {
        const area = document.createElement('textarea');
        area.id = 'copied';
        area.value = copied;
        document.body.append(area);
        area.select();
      }, text);
      await control('C');
      await page.evaluate(() => {
        document.getElementById('copied').remove();
        document.getElementById('answer').focus();
      });
      await control('V');
    },
    click: (selector) => page.click(selector),
    goto: (url) => page.goto(url),
    reload: () => page.reload(),
    close: () => browser.close(),
  };
}

// A free port on this machine, for the WebDriver service.
const freePort = () =>
  new Promise((resolve) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

// WebKitGTK's MiniBrowser through WebKitWebDriver, behind the few calls
// of a puppeteer page that the games use.
async function webkit() {
  const port = await freePort();
  const service = spawn(process.env.WEBKIT_WEBDRIVER ?? 'WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' });
  const session = await (async () => {
    for (let tries = 0; ; tries++) {
      try {
        return await new Builder()
          .usingServer(`http://127.0.0.1:${port}`)
          .withCapabilities({
            browserName: 'MiniBrowser',
            'webkitgtk:browserOptions': {
              binary: process.env.MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
              args: ['--automation'],
            },
          })
          .build();
      } catch (error) {
        if (tries === 20) throw error;
        await pause(250); // the service is starting
      }
    }
  })();
  const evaluate = (fn, ...args) =>
    session
      .executeAsyncScript(
        `const done = arguments[arguments.length - 1];
       Promise.resolve((${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
         .then((value) => done({ value }), (error) => done({ error: String(error) }));`,
        ...args,
      )
      .then((result) => {
        if (result.error) throw new Error(result.error);
        return result.value;
      });
  const page = {
    evaluate,
    async waitForFunction(fn, { timeout = 10000 } = {}) {
      const deadline = Date.now() + timeout;
      while (!(await evaluate(fn))) {
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${fn}`);
        await pause(20);
      }
    },
    keyboard: {
      type: async (text) => {
        const field = await session.switchTo().activeElement();
        await field.sendKeys(
          ...text
            .split(/(\n)/)
            .filter(Boolean)
            .map((part) => (part === '\n' ? Key.ENTER : part)),
        );
      },
    },
  };
  const afterLoad = () => evaluate(WATCH_VIOLATIONS); // no script runs before a WebKit page's own
  return {
    page,
    errors: [],
    paste: (text) => paste(page, text),
    control: async (letter) =>
      (await session.switchTo().activeElement()).sendKeys(Key.chord(Key.CONTROL, letter.toLowerCase())),
    click: async (selector) => (await session.findElement(By.css(selector))).click(),
    goto: async (url) => {
      await session.get(url);
      await afterLoad();
    },
    reload: async () => {
      await session.navigate().refresh();
      await afterLoad();
    },
    close: async () => {
      await session.quit().catch(() => {});
      service.kill();
    },
  };
}

for (const [name, launch] of [
  ['Firefox ESR', firefox],
  ['WebKitGTK', webkit],
]) {
  describe(name, () => {
    let site;
    let engine;
    let profile;
    before(async () => {
      site = await serve(process.env.SITE);
      profile = mkdtempSync(join(tmpdir(), 'drill-engine-'));
      engine = await launch(profile);
    });
    after(async () => {
      await engine?.close();
      await site?.close();
      rmSync(profile, { recursive: true, force: true });
    });
    const problems = async () => [
      ...engine.errors,
      ...((await engine.page.evaluate(() => window.violations ?? [])) ?? []),
    ];

    test('by keyboard: right, wrong, 1000, the closing number', async () => {
      const { page } = engine;
      const start = await newGame(page, () => engine.goto(site.url));
      await page.keyboard.type(`${await lastProduct(page)}\n`);
      await waitForScreen(page, '= ? ', 2);
      await page.keyboard.type(`${(await lastProduct(page)) + 1}\n`);
      await waitForScreen(page, '= ? ', 3);
      assert.match(
        await page.evaluate(() => document.getElementById('said').textContent),
        /^C'est faux LA REPONSE EST: \d+ \d+ fois \d+ = \?$/,
      );
      await page.keyboard.type('1000\n');
      await waitForScreen(page, 'terminer. ', 3);
      await page.keyboard.type('0\n');
      await waitForEnd(page);
      await expectScreen(page, start, (q) => played(q, [q[0].product, q[1].product + 1, 1000, 0]));
      assert.equal(await page.evaluate(() => document.activeElement.id), 'again');
      assert.deepEqual(await problems(), []);
    });

    test('Rejouer, a paste of answers, then Ctrl-D: the summary', async () => {
      const { page } = engine;
      const start = await newGame(page, () => engine.click('#again'));
      await engine.paste('1\n2\n');
      await waitForScreen(page, '= ? ', 3);
      await engine.control('D');
      await waitForEnd(page);
      await expectScreen(page, start, (q) => [
        drill.banner + drill.prompt(q[0]),
        '1\n2\n',
        drill.wrong(q[0]) + drill.prompt(q[1]) + drill.wrong(q[1]) + drill.prompt(q[2]) + drill.totals(2, 0, 0),
      ]);
      assert.deepEqual(await problems(), []);
    });

    test('offline after one visit, with the server gone', async () => {
      const { page } = engine;
      // Both engines give pages a service worker under automation here.
      assert.ok(
        await page.evaluate(() => 'serviceWorker' in navigator && navigator.serviceWorker.ready.then(() => true)),
      );
      await site.close();
      const start = await newGame(page, () => engine.reload());
      await page.keyboard.type('1000\n');
      await waitForScreen(page, 'terminer. ', 1);
      await page.keyboard.type('0\n');
      await waitForEnd(page);
      await expectScreen(page, start, (q) => played(q, [1000, 0]));
      assert.deepEqual(await problems(), []);
    });
  });
}
