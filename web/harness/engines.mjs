// The browser engines besides Chromium, each behind the few calls of a
// puppeteer page that the games use, and Chromium behind the same:
// Gecko (Debian's Firefox ESR, driven by puppeteer-core over WebDriver
// BiDi) and WebKit (WebKitGTK's MiniBrowser through WebKitWebDriver and
// selenium-webdriver, under a display). Each gives { page, errors,
// warnings(), url(), paste, control, click, goto, reload, resize (gives
// the size reached), press (a key by its name), back, forward, close }.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';
import puppeteer from 'puppeteer-core';
import { Builder, By, Key } from 'selenium-webdriver';
import { launchChromium } from './browsers.mjs';
import { pause, paste, watchPage } from './play.mjs';
import { WATCH_VIOLATIONS } from './violations.mjs';
import { serve } from '../serve.mjs';

// What a page says in its console as a warning, kept in window.warnings.
const WATCH_WARNINGS = () => {
  window.warnings = [];
  const warn = console.warn.bind(console);
  console.warn = (...parts) => {
    window.warnings.push(parts.map(String).join(' '));
    warn(...parts);
  };
};

// Chromium, as the others.
export async function chromium(profile) {
  const browser = await launchChromium(profile);
  const [page] = await browser.pages();
  const { errors, console: said } = await watchPage(page);
  return {
    page,
    errors,
    warnings: async () => said,
    url: async () => page.url(),
    paste: (text) => paste(page, text),
    click: (selector) => page.click(selector),
    goto: (url) => page.goto(url),
    reload: () => page.reload(),
    ...windowOf(page),
    close: () => browser.close(),
  };
}

// What Chromium and Firefox do alike through puppeteer: the window's
// inner size, in CSS pixels, at a zoom (`scale` device pixels to one), and
// Back and Forward. Firefox tells puppeteer of no navigation when a page
// comes back from its back-forward cache, nor does a wait it began in the
// page that went see the one that came: the step is done once a script
// run anew finds another address.
const windowOf = (page) => {
  const traverse = async (go) => {
    const address = () => page.evaluate(() => location.href).catch(() => '');
    const from = await address();
    go({ timeout: 10000 }).catch(() => {});
    const deadline = Date.now() + 10000;
    for (let now = await address(); now === from || now === ''; now = await address()) {
      if (Date.now() > deadline) throw new Error(`still at ${from}`);
      await pause(50);
    }
  };
  return {
    resize: async (width, height, scale = 1) => {
      await page.setViewport({ width, height, deviceScaleFactor: scale });
      return { width, height };
    },
    press: (key) => page.keyboard.press(key),
    back: () => traverse((options) => page.goBack(options)),
    forward: () => traverse((options) => page.goForward(options)),
  };
};

// Firefox ESR, as a puppeteer page.
export async function firefox(profile) {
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
  const { errors, console: said } = await watchPage(page);
  const control = async (letter) => {
    await page.keyboard.down('Control');
    await page.keyboard.press(`Key${letter}`);
    await page.keyboard.up('Control');
  };
  return {
    page,
    errors,
    warnings: async () => said,
    url: async () => page.url(),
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
    ...windowOf(page),
    close: () => browser.close(),
  };
}

// A free port on this machine (the WebDriver service, the hosts' servers).
export const freePort = () =>
  new Promise((resolve) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

// WebKitGTK's MiniBrowser through WebKitWebDriver, behind the few calls
// of a puppeteer page that the games use.
export async function webkit() {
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
  let narrowest = 0; // the narrowest the window has been seen to go
  // No script runs before a WebKit page's own: the watches start once it
  // has loaded (the page warns only later, once its first question is
  // on the screen).
  const afterLoad = () => evaluate(WATCH_VIOLATIONS).then(() => evaluate(WATCH_WARNINGS));
  return {
    page,
    errors: [],
    warnings: () => evaluate(() => window.warnings ?? []),
    url: () => session.getCurrentUrl(),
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
    // The window's outer size is what WebDriver sets, and the window takes
    // it a moment later: the inner size asked for is reached by steps,
    // each from the frame around the page as it is once the last step
    // has landed. MiniBrowser's window is never narrower than its
    // toolbar: a width under that is asked for as that, and given back as
    // the width reached.
    resize: async (asked, height) => {
      const window_ = session.manage().window();
      const inner = () => evaluate(() => [window.innerWidth, window.innerHeight]);
      const width = Math.max(asked, narrowest);
      for (let step = 0; step < 5; step++) {
        const [innerWidth, innerHeight] = await inner();
        if (innerWidth === width && innerHeight === height) break;
        const outer = await window_.getRect();
        await window_.setRect({ width: outer.width + width - innerWidth, height: outer.height + height - innerHeight });
        let moved = false;
        for (const deadline = Date.now() + 5000; !moved && Date.now() < deadline; await pause(20)) {
          const [nowWidth, nowHeight] = await inner();
          moved = nowWidth !== innerWidth || nowHeight !== innerHeight;
        }
        if (!moved) break; // as small as it goes
      }
      const [innerWidth, innerHeight] = await inner();
      if (innerWidth > width) narrowest = innerWidth;
      if (innerHeight !== height || innerWidth < width) {
        throw new Error(`the window is ${innerWidth}x${innerHeight}, not ${asked}x${height}`);
      }
      return { width: innerWidth, height: innerHeight };
    },
    press: async (key) => (await session.switchTo().activeElement()).sendKeys(Key[key.toUpperCase()]),
    back: () => session.navigate().back(),
    forward: () => session.navigate().forward(),
    close: async () => {
      await session.quit().catch(() => {});
      service.kill();
    },
  };
}

// For the tests of a describe block: the built site (SITE) served, and
// `launch`'s engine on a profile of its own, both gone after the block.
// Gives { site, engine, problems() }: problems, the page's script errors
// and Content-Security-Policy violations so far.
export function engineOnSite(launch) {
  const held = {
    site: null,
    engine: null,
    problems: async () => [
      ...held.engine.errors,
      ...((await held.engine.page.evaluate(() => window.violations ?? [])) ?? []),
    ],
  };
  let profile;
  before(async () => {
    held.site = await serve(process.env.SITE);
    profile = mkdtempSync(join(tmpdir(), 'drill-engine-'));
    held.engine = await launch(profile);
  });
  after(async () => {
    await held.engine?.close();
    await held.site?.close();
    rmSync(profile, { recursive: true, force: true });
  });
  return held;
}
