// Whole games in the other two engines children's browsers are made of
// (harness/engines.mjs): Gecko (Debian's Firefox ESR) and WebKit
// (WebKitGTK, under Xvfb), the engine of every browser on an iPad or an
// iPhone. Chromium plays the same games in games.test.mjs. Each
// engine plays by the keyboard, by a paste, Rejouer and the summary, with
// no page error and no Content-Security-Policy violation, and then offline
// after one visit, with the server gone.
//
//   bash web/test/with-display.sh node --test web/test/engines.test.mjs
//   (SITE: the built site folder)
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { engineOnSite, firefox, webkit } from '../harness/engines.mjs';
import { drill, played } from '../harness/model.mjs';
import { expectScreen, lastProduct, newGame, waitForEnd, waitForScreen } from '../harness/play.mjs';

for (const [name, launch] of [
  ['Firefox ESR', firefox],
  ['WebKitGTK', webkit],
]) {
  describe(name, () => {
    const held = engineOnSite(launch);

    test('by keyboard: right, wrong, 1000, the closing number', async () => {
      const { engine, site, problems } = held;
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
      const { engine, site, problems } = held;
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
      const { engine, site, problems } = held;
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
