// The page as a blind child hears it: Orca itself, on the accessibility
// bus, with its speech written to its debug log (each line "SPEECH OUTPUT:
// '...'" is what it would say; no speech server is needed), and Chromium,
// then Firefox ESR, with their accessibility on, under Xvfb, the game's
// address typed into each as into any browser. A game is played with real
// key presses (xdotool), read from what Orca says: a
// right answer, a wrong one, 1000, the closing number. After each Enter
// Orca must say what is new and nothing said before: the verdict and the
// next question, the summary, the end of the game; each digit typed is
// echoed as itself. Then Rejouer, and a second game: the field has the
// keyboard again (digits are digits, not browse-mode commands), an empty
// answer's hint is said each time, and an answer is judged. Then games in
// a row beside a busy process, as on a school's old machine, the end of
// each ("Partie terminée." and Rejouer) heard every time: ten with the
// last number typed at a human pace, ten with its last digit and Enter
// 5 ms apart, as a fast hand, a key rollover or a braille keyboard sends
// them, three with no time between, three with 40 ms.
//
//   bash web/test/screen-reader.sh SITE-FOLDER
// (it gives this test a display and a session bus of its own)
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { serve } from '../serve.mjs';
import { pause } from '../harness/play.mjs';

// Chromium makes its singleton's socket in TMPDIR, as
// TMPDIR/org.chromium.Chromium.XXXXXX/SingletonSocket, and stops at its
// start ("Socket path too long") when that path is longer than a Unix
// socket's 107 bytes. Scratch folders nested in scratch folders make it
// so: CI where it cannot have a mount namespace (in a chroot, as another
// user) gives a TMPDIR of its own, with-display.sh another inside it, and
// this test its own. The test's folder, whose tmp/ is the browsers'
// TMPDIR, is then made in /tmp.
const SOCKET_PATH_MAX = 107;
const chromiumSocket = (folder) => join(folder, 'tmp', 'org.chromium.Chromium.XXXXXX', 'SingletonSocket');
const roomy = (base) => chromiumSocket(join(base, 'drill-orca-XXXXXX')).length <= SOCKET_PATH_MAX;
const work = mkdtempSync(join(roomy(tmpdir()) ? tmpdir() : '/tmp', 'drill-orca-'));
const home = join(work, 'home');
const runtime = join(work, 'run');
mkdirSync(home);
mkdirSync(runtime, { mode: 0o700 });
mkdirSync(join(work, 'tmp'));
// Everything the test starts keeps its files in the test's folder, which
// goes at the end: Chromium, ended by a signal, leaves its own behind.
const env = {
  ...process.env,
  HOME: home,
  XDG_RUNTIME_DIR: runtime,
  XDG_CONFIG_HOME: join(home, '.config'),
  TMPDIR: join(work, 'tmp'),
  LANG: 'C.UTF-8',
  // Accessibility on from the start, in GTK (Firefox) and in Chromium:
  // otherwise each asks the session over D-Bus whether a screen reader
  // runs, and on a busy machine may decide, too late, that none does.
  GNOME_ACCESSIBILITY: '1',
  ACCESSIBILITY_ENABLED: '1',
};
const speechLog = join(work, 'orca.log');
const children = [];
const start = (command, args) => {
  const output = openSync(join(work, `${command.split('/').pop()}.out`), 'w');
  const child = spawn(command, args, { env, stdio: ['ignore', output, output] });
  children.push(child);
  return child;
};
// Ends a program the test started, and waits until it has: asked first,
// then, after a few seconds, forced (Orca, stopped while it waits on a
// program that is gone, may take its time or never end).
async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.kill();
  const forced = setTimeout(() => child.kill('SIGKILL'), 3000);
  await ended;
  clearTimeout(forced);
}

// Everything Orca has said, in order.
const spoken = () =>
  existsSync(speechLog)
    ? [...readFileSync(speechLog, 'utf8').matchAll(/SPEECH OUTPUT: '(.*)'\s*(?:\{'established': \w+\})?\s*$/gm)].map(
        (match) => match[1].trim(),
      )
    : [];
// Waits until Orca has said, after the first `from` utterances, something
// that matches `until`, then a moment more for anything that follows;
// gives what it said after `from`.
async function hear(from, until, { settle = 1500, timeout = 20000 } = {}) {
  const deadline = Date.now() + timeout;
  while (
    !spoken()
      .slice(from)
      .some((line) => until.test(line))
  ) {
    if (Date.now() > deadline)
      throw new Error(`Orca never said ${until}; it said:\n${spoken().slice(from).join('\n')}`);
    await pause(100);
  }
  await pause(settle);
  return spoken().slice(from);
}
const xdotool = (...args) => execFileSync('xdotool', args, { env });

let site;
before(async () => {
  start('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately']);
  await pause(1000);
  for (const [schema, key] of [
    ['org.gnome.desktop.a11y.applications', 'screen-reader-enabled'],
    ['org.gnome.desktop.interface', 'toolkit-accessibility'],
  ]) {
    execFileSync('gsettings', ['set', schema, key, 'true'], { env });
  }
  // Orca writes its log in blocks; its customisations, loaded at its
  // start, have it write each line as it comes, so that each utterance
  // can be heard as it is said.
  mkdirSync(join(work, 'orca'));
  writeFileSync(
    join(work, 'orca', 'orca-customizations.py'),
    'from orca import debug\nif debug.debugFile:\n    debug.debugFile.reconfigure(line_buffering=True)\n',
  );
  const orca = start('orca', ['--user-prefs', join(work, 'orca'), `--debug-file=${speechLog}`]);
  // Orca's first start on a new machine, beside other work, was seen to
  // take more than 20 s; a screen reader that never speaks says why.
  try {
    await hear(0, /^Screen reader on\.$/, { settle: 0, timeout: 90000 });
  } catch (error) {
    const state = orca.exitCode ?? orca.signalCode;
    const output = readFileSync(join(work, 'orca.out'), 'utf8');
    error.message +=
      `\norca ${state === null ? 'is running' : `ended (${state})`}; ` +
      `the end of its output:\n${output.split('\n').slice(-15).join('\n')}`;
    throw error;
  }
  site = await serve(process.env.SITE);
});
after(async () => {
  for (const child of children.reverse()) await stop(child);
  await site?.close();
  // KEEP_ORCA_LOG=FOLDER keeps Orca's log and the programs' outputs there.
  if (process.env.KEEP_ORCA_LOG) {
    mkdirSync(process.env.KEEP_ORCA_LOG, { recursive: true });
    for (const file of readdirSync(work).filter((name) => /\.(log|out)$/.test(name))) {
      copyFileSync(join(work, file), join(process.env.KEEP_ORCA_LOG, file));
    }
  }
  rmSync(work, { recursive: true, force: true });
});

const QUESTION = /(\d+) fois (\d+) = \?/;
const productOf = (line) => {
  const [, left, right] = line.match(QUESTION);
  return Number(left) * Number(right);
};
// The last question Orca said.
const lastQuestion = (lines) =>
  lines
    .filter((line) => QUESTION.test(line))
    .pop()
    .match(QUESTION)[0];

// Types `digits` and asserts that each is echoed as itself; then presses
// Enter. Gives the index in Orca's speech from which the answer's words
// start.
async function answer(digits) {
  const from = spoken().length;
  xdotool('type', '--delay', '150', digits);
  const echo = await hear(from, new RegExp(`^${digits.at(-1)}$`), { settle: 300 });
  assert.deepEqual(echo, [...digits], 'each digit typed is said as itself');
  const enter = spoken().length;
  xdotool('key', 'Return');
  return enter;
}

// The browsers, each started on the page with a profile of its own. The
// page is in French and the browsers' own language is English here (a
// French child's is French): each would offer, now and then, to translate
// the page, in a panel or an alert that takes what Orca says next. So
// their translation is off in the profile (Chromium 156 no longer heeds
// --disable-features=Translate).
const BROWSERS = {
  Chromium: () => {
    const profile = join(work, 'chromium');
    mkdirSync(join(profile, 'Default'), { recursive: true });
    writeFileSync(join(profile, 'Default', 'Preferences'), JSON.stringify({ translate: { enabled: false } }));
    return start(process.env.CHROMIUM ?? '/usr/bin/chromium', [
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
      '--force-renderer-accessibility',
      '--no-first-run',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-features=Translate',
      `--user-data-dir=${profile}`,
      '--window-position=0,0',
      '--window-size=1200,850',
      'about:blank',
    ]);
  },
  'Firefox ESR': () => {
    // No first-run pages, no network of its own.
    const profile = join(work, 'firefox');
    mkdirSync(profile, { recursive: true });
    writeFileSync(
      join(profile, 'user.js'),
      [
        ['browser.aboutwelcome.enabled', false],
        ['browser.startup.homepage_override.mstone', 'ignore'],
        ['datareporting.policy.dataSubmissionPolicyBypassNotification', true],
        ['toolkit.telemetry.reportingpolicy.firstRun', false],
        ['browser.shell.checkDefaultBrowser', false],
        ['app.update.disabledForTesting', true],
        ['network.captive-portal-service.enabled', false],
        ['browser.safebrowsing.update.enabled', false],
        ['browser.translations.enable', false],
      ]
        .map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});\n`)
        .join(''),
    );
    return start(process.env.FIREFOX ?? '/usr/bin/firefox-esr', [
      '--no-remote',
      '--new-instance',
      '--profile',
      profile,
      '--width=1200',
      '--height=850',
      'about:blank',
    ]);
  },
};

// The browser opens on an empty page, and the game's address is typed
// once Orca speaks of the browser, which it does only once it takes the
// browser's window for the active one: until then, it drops what a live
// region says as coming from an application in the background, and a
// second behind on a busy machine, it would drop the first question of a
// page loaded with the window. Return is pressed once Orca has heard the
// address to its end: a flood of events, which typing into an address bar
// with its suggestions can make, has it prune its queue, a live region's
// words among them.
// Gives the index in Orca's speech from which the page's words start.
async function openGame(launched, browser) {
  try {
    await hear(launched, /./, { timeout: 40000 });
  } catch (error) {
    // Orca hears nothing of a browser that never opened: say why.
    const output = readFileSync(join(work, `${browser.spawnfile.split('/').pop()}.out`), 'utf8');
    const state = browser.exitCode ?? browser.signalCode;
    error.message +=
      `\n${browser.spawnfile} ${state === null ? 'is running' : `ended (${state})`}; ` +
      `the end of its output:\n${output.split('\n').slice(-10).join('\n')}`;
    throw error;
  }
  xdotool('mousemove', '600', '400'); // the keys go to the window under the pointer
  const typed = spoken().length;
  xdotool('key', 'ctrl+l');
  xdotool('type', '--delay', '100', site.url);
  await hear(typed, /^slash$/);
  const start = spoken().length;
  xdotool('key', 'Return');
  return start;
}

for (const [browser, launch] of Object.entries(BROWSERS)) {
  test(`${browser}: Orca says only what is new, in the first game and the next`, async () => {
    const launched = spoken().length;
    const running = launch();
    try {
      await playFirstGame(await openGame(launched, running));
      await playSecondGame();
      await endGamesInARow(10, atHumanPace, 'at a human pace');
      for (const [gap, count] of [
        [5, 10],
        [0, 3],
        [40, 3],
      ]) {
        await next();
        await endGamesInARow(count, withGap(gap), `the last digit and Enter ${gap} ms apart`);
      }
    } finally {
      await stop(running);
    }
  });
}

async function playFirstGame(start) {
  // The page is loaded and the field has the focus: the banner and the
  // first question are said, and the field is named. The browser may hand
  // the keyboard from its address bar to the page a little after the page
  // has spoken (once seen in CI, beside other work): the field's name is
  // then waited for too.
  await hear(start, QUESTION, { timeout: 40000, settle: 0 });
  const opening = await hear(start, /^Votre réponse entry/, { timeout: 20000 });
  const first = opening.find((line) => QUESTION.test(line));
  assert.match(
    first,
    /^Zorvandelquistremabudine 1\.02 Exercez vos tables de multiplication\. Ecrivez le nombre 1000 pour terminer\. \d+ fois \d+ = \?$/,
  );
  const said = [first];
  const heardBefore = (lines) =>
    lines.filter((line) =>
      said.some((earlier) => line.includes(earlier) || (line.length > 20 && earlier.includes(line))),
    );

  // A right answer: the verdict and the next question, nothing else.
  let from = await answer(String(productOf(first)));
  let heard = await hear(from, QUESTION);
  const right = heard.filter((line) => line !== 'return');
  assert.equal(right.length, 1, right.join(' | '));
  assert.match(right[0], /^C'est juste\. \d+ fois \d+ = \?$/);
  assert.deepEqual(heardBefore(right), []);
  said.push(right[0]);
  console.log(`right answer: ${JSON.stringify(heard)}`);

  // A wrong one: the verdict with the product, the next question.
  const product = productOf(lastQuestion(right));
  from = await answer(String(product + 1));
  heard = await hear(from, QUESTION);
  const wrong = heard.filter((line) => line !== 'return');
  assert.deepEqual(wrong, [`C'est faux LA REPONSE EST: ${product} ${lastQuestion(wrong)}`]);
  assert.deepEqual(heardBefore(wrong), []);
  said.push(wrong[0]);
  console.log(`wrong answer: ${JSON.stringify(heard)}`);

  // 1000: the summary and its closing prompt.
  from = await answer('1000');
  heard = await hear(from, /terminer\.$/);
  const summary = heard.filter((line) => line !== 'return');
  assert.deepEqual(summary, [
    'TOTAL DES QUESTIONS: 2 TOTAL DES REPONSES JUSTES : 1 POURCENTAGE DE REUSSITE: 50% Entrez un nombre et tapez sur RETURN pour terminer.',
  ]);
  said.push(summary[0]);
  console.log(`1000: ${JSON.stringify(heard)}`);

  // The last number: Rejouer and the end of the game, and nothing read
  // again.
  from = await answer('0');
  heard = await hear(from, /Partie terminée\./);
  console.log(`the last number: ${JSON.stringify(heard)}`);
  assert.ok(heard.includes('Rejouer push button.'), heard.join(' | '));
  assert.deepEqual(heardBefore(heard.filter((line) => line !== 'return' && line !== '0')), []);
}

// Rejouer, pressed with Enter where the first game left the focus; a new
// game, whose field has the keyboard: two empty answers, each heard with
// its hint, and a right answer judged.
async function playSecondGame() {
  let from = spoken().length;
  xdotool('key', 'Return');
  const opening = await hear(from, QUESTION);
  console.log(`Rejouer: ${JSON.stringify(opening)}`);
  assert.ok(
    opening.some((line) => /^Votre réponse entry/.test(line)),
    'the field has the focus',
  );
  const HINT = 'Écrivez d’abord votre réponse.';
  for (const time of ['first', 'second']) {
    from = spoken().length;
    xdotool('key', 'Return');
    const heard = await hear(from, /^Écrivez/);
    console.log(`an empty answer, the ${time} time: ${JSON.stringify(heard)}`);
    assert.deepEqual(
      heard.filter((line) => line !== 'return'),
      [HINT],
    );
  }
  from = await answer(String(productOf(lastQuestion(opening))));
  const heard = await hear(from, QUESTION);
  console.log(`the second game's first answer: ${JSON.stringify(heard)}`);
  const right = heard.filter((line) => line !== 'return');
  assert.equal(right.length, 1, right.join(' | '));
  assert.match(right[0], /^C'est juste\. \d+ fois \d+ = \?$/);
}

// Rejouer, pressed with Enter: the next game's first question is heard.
async function next() {
  const from = spoken().length;
  xdotool('key', 'Return');
  await hear(from, QUESTION, { settle: 300 });
}

// The last number of a game entered at a human pace (each digit heard
// before Enter, as answer() types), or with its last digit and Enter
// `gap` ms apart, as a fast hand, a key rollover or a braille keyboard
// sends them. Gives the index in Orca's speech from which the end's words
// start.
const atHumanPace = (digits) => answer(digits);
// The keys roll over: Enter goes down before the last digit comes up.
const withGap = (gap) => async (digits) => {
  const from = spoken().length;
  const last = digits.at(-1);
  if (digits.length > 1) xdotool('type', '--delay', '150', digits.slice(0, -1));
  xdotool('keydown', last, 'sleep', String(gap / 1000), 'keydown', 'Return', 'keyup', last, 'keyup', 'Return');
  return from;
};

// The game in progress, then the next ones from Rejouer, each ended with
// 1000 and its last number (entered by `enter`), `count` ends in all,
// while a busy process takes a core: each end must be heard, "Partie
// terminée." with Rejouer, whose Enter starts the next game, and the
// summary not read again.
async function endGamesInARow(count, enter, pace) {
  const hog = spawn(process.execPath, ['-e', 'for (;;);'], { stdio: 'ignore' });
  try {
    for (let game = 1; game <= count; game++) {
      let from = await answer('1000');
      await hear(from, /terminer\.$/, { settle: 300 });
      from = await enter('0');
      const heard = await hear(from, /Partie terminée\./);
      assert.ok(heard.includes('Rejouer push button.'), `${pace}, end ${game}: ${heard.join(' | ')}`);
      assert.ok(
        !heard.some((line) => line.includes('TOTAL DES QUESTIONS')),
        `${pace}, end ${game}: ${heard.join(' | ')}`,
      );
      if (game < count) await next();
    }
    console.log(`${count} ends in a row, ${pace}, each heard with Rejouer`);
  } finally {
    hog.kill('SIGKILL');
  }
}
