// The page on the web servers schools run: Debian's nginx, apache2 and
// lighttpd, each started by the test on a loopback port, as installed and
// with what hosts commonly add (harness/hosts.mjs). On each, in Chromium,
// Firefox ESR and WebKitGTK (harness/engines.mjs), each time with a
// profile of its own:
// the first visit plays; a second visit plays online, then offline with
// the server stopped; a new build copied over the old one lands before
// the first answer of the next visit. A host that puts its own script
// into the page gets a plain word in the console on why the game cannot
// be kept for offline play, and the game still plays online.
//
//   SITE=build-web/site bash web/test/with-display.sh node --test web/test/hosts.test.mjs
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, cpSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium, firefox, webkit } from '../harness/engines.mjs';
import { FOLDER, SETTINGS, availableServers, serversScratch, startHost } from '../harness/hosts.mjs';
import { makeNextBuild, newBuildWithin } from '../harness/next-build.mjs';
import { lastProduct, pause, screen, waitForScreen } from '../harness/play.mjs';

let work;
before(() => (work = serversScratch()));
after(() => rmSync(work, { recursive: true, force: true }));

// Answers the question on the screen rightly, and waits for the next.
async function playsOneAnswer(page, questions) {
  await page.keyboard.type(`${await lastProduct(page)}\n`);
  await waitForScreen(page, '= ? ', questions + 1);
  assert.match(await screen(page), /C'est juste\./);
}

// Loads `address` and plays its first answer.
async function visitAndPlay(engine, address) {
  await engine.goto(address);
  await waitForScreen(engine.page, '= ? ', 1);
  await playsOneAnswer(engine.page, 1);
}

const servers = availableServers();
test('the three servers are there', () => {
  assert.deepEqual(
    servers.map(({ name }) => name),
    ['nginx', 'apache2', 'lighttpd'],
  );
});

for (const [engineName, launch] of Object.entries({ Chromium: chromium, 'Firefox ESR': firefox, WebKitGTK: webkit })) {
  for (const { name, settings } of servers) {
    describe(`${engineName}, ${name}`, () => {
      for (const setting of settings) {
        test(`${SETTINGS[setting]}: first visit, second online, offline, a new build`, async () => {
          // The server's own folder and the site's, readable by the user
          // it runs as.
          const dir = mkdtempSync(join(work, `${name}-${setting}-`));
          const root = join(dir, 'www');
          const served = join(root, FOLDER);
          mkdirSync(root);
          cpSync(process.env.SITE, served, { recursive: true });
          chmodSync(dir, 0o755);
          const host = await startHost(name, setting, { dir, root });
          // A profile of its own: every visit here is a first one.
          const profile = mkdtempSync(join(tmpdir(), 'drill-hosts-profile-'));
          let engine;
          try {
            engine = await launch(profile);
            const { page } = engine;
            await visitAndPlay(engine, host.entry);
            if (setting === 'injected') {
              const deadline = Date.now() + 15000;
              let warnings;
              while (
                !(warnings = await engine.warnings()).some((text) => /cannot be kept for offline play/.test(text))
              ) {
                assert.ok(Date.now() < deadline, `no word in the console on offline play: ${warnings.join(' | ')}`);
                await pause(100);
              }
              await visitAndPlay(engine, host.entry);
              return;
            }
            await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 15000 });
            // The address the browser ended at, as a bookmark keeps it.
            const address = await engine.url();
            assert.ok(address.startsWith(`${host.url}${FOLDER}/`), address);

            await visitAndPlay(engine, host.entry);

            await host.stop();
            await visitAndPlay(engine, address);
            await host.start();

            const next = join(dir, 'next');
            makeNextBuild(process.env.SITE, next);
            for (const file of readdirSync(next)) copyFileSync(join(next, file), join(served, file));
            await engine.goto(address);
            assert.ok(await newBuildWithin(page, 15000), 'the new build lands');
            await waitForScreen(page, '= ? ', 1);
            await playsOneAnswer(page, 1);
          } finally {
            await engine?.close();
            await host.stop();
            rmSync(profile, { recursive: true, force: true });
          }
        });
      }
    });
  }
}
