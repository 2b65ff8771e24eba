// The page: the drill running in it as it would in a console. The program
// is the same one, compiled to WebAssembly; this file only plays the parts
// a terminal and an operating system would: it takes the lines typed in
// the field (or on the pad) to the program, shows what the program writes,
// and says how the game ended.
import { ConsoleView } from './console-view.js';
import { LineDiscipline } from './line-discipline.js';
import { setUpPad } from './pad.js';
import { runCommand } from './wasi.js';

const main = document.getElementById('main');
const log = document.getElementById('log');
const line = document.getElementById('line');
const field = document.getElementById('answer');
const status = document.getElementById('status');
const again = document.getElementById('again');
const ending = document.getElementById('ending');

const TEXTS = {
  asFile: 'Ouvrez cette page par un serveur web, et non comme un fichier : voir LISEZMOI.txt, à côté de cette page.',
  over: 'Partie terminée.',
  empty: 'Écrivez d’abord votre réponse.',
  interrupted: 'Partie interrompue.',
  cannotStart: 'Le jeu n’a pas pu démarrer. Rechargez la page.',
  failed: (code) => `Le jeu s’est arrêté sur une erreur (code ${code}).`,
};

// The program, compiled once (start.js began it, from the page's head);
// every game instantiates it afresh.
const program = globalThis.drillProgram;

const view = new ConsoleView(log, line, document.getElementById('said'));

// The game in progress: its line discipline and the way to interrupt it;
// null between games. The field's handlers, set once, act on it.
let game = null;

// Marks for measuring (web/measure/measure.mjs): each Enter, and each time
// the program waits for input, at the frame that shows its text
// ("drill-shown"). A new game clears them.
const GAME_MARKS = ['drill-enter', 'drill-shown'];

// A new build's worker, once it has kept every file of its build, waits
// until the page lets it take over (or another tab, or the installed app,
// has let it already: it is then active); null while there is none. It
// takes over before the first answer of a visit, or at Rejouer: never in
// the middle of a game, and the page then loads again, all of it from the
// new build.
let newVersion = null;
// Whether a line has reached the program in this visit, however it came
// (Enter, the pad's OK, a paste, a keyboard that commits a line, Ctrl-D).
let answered = false;
// Whether a worker controls this page: one served its load, or the first
// visit's worker claimed it since.
let controlled = Boolean(navigator.serviceWorker?.controller);

// The first question on the screen: only then does the page set up its
// offline copy, which would otherwise compete with it.
let firstQuestionShown;
const firstQuestion = new Promise((resolve) => (firstQuestionShown = resolve));

// Whether an input method is composing text in the field. Its text is not
// the field's own until it is committed: a line is sent only after that,
// or the input method would put the text back in the field once the line
// had gone, and glue it to the next answer.
let composing = false;
let enterAfterComposition = false;

// The field's line goes to the program, as Enter does on a terminal. An
// empty line goes too (the program waits on), with a sign that it was
// empty.
const enter = () => {
  if (game === null) return;
  if (composing) {
    // The input method commits its text when the field loses the focus;
    // the line goes once it has.
    enterAfterComposition = true;
    field.blur();
    field.focus();
    return;
  }
  performance.mark('drill-enter');
  if (field.value.trim() === '') nudge();
  game.keyboard.enter(field.value);
  field.value = '';
};

// An empty answer: the field flashes, and a screen reader hears why
// nothing happened.
const nudge = () => {
  line.classList.remove('nudge');
  void line.offsetWidth; // restarts the animation
  line.classList.add('nudge');
  view.announce(TEXTS.empty);
};

// The mark of an empty answer goes with the next key.
field.addEventListener('input', () => line.classList.remove('nudge'));

line.addEventListener('submit', (event) => {
  event.preventDefault();
  enter();
});

field.addEventListener('keydown', (event) => {
  if (game === null || !event.ctrlKey || event.altKey || event.metaKey) return;
  const key = event.key.toLowerCase();
  if (key === 'd') {
    event.preventDefault();
    game.keyboard.endOfInput(field.value);
    field.value = '';
  } else if (key === 'u') {
    event.preventDefault();
    field.value = '';
  } else if (key === 'c' && field.selectionStart === field.selectionEnd) {
    // With nothing selected; a selection is copied, as usual.
    event.preventDefault();
    view.echo(`${field.value}^C\n`);
    field.value = '';
    game.interrupt();
  }
});

// Text with line breaks, pasted or inserted at once (a paste, some input
// methods): its whole lines go as lines, the rest stays in the field.
const insertLines = (text) => {
  const start = field.selectionStart ?? field.value.length;
  const end = field.selectionEnd ?? field.value.length;
  const before = field.value.slice(0, start);
  const after = field.value.slice(end);
  if (game !== null) performance.mark('drill-enter');
  const rest = game === null ? '' : game.keyboard.paste(before + text);
  field.value = rest + after;
  field.setSelectionRange(rest.length, rest.length);
};
field.addEventListener('paste', (event) => {
  const text = event.clipboardData?.getData('text/plain') ?? '';
  if (!/[\r\n]/.test(text)) return; // the field takes it as it is
  event.preventDefault();
  insertLines(text);
});
field.addEventListener('beforeinput', (event) => {
  if (event.inputType === 'insertFromPaste' || !/[\r\n]/.test(event.data ?? '')) return;
  if (composing || event.isComposing || event.inputType === 'insertCompositionText') {
    // Composed text cannot be cancelled: its line goes once it is
    // committed (a text field keeps no line break).
    enterAfterComposition = true;
    return;
  }
  event.preventDefault();
  insertLines(event.data);
});
field.addEventListener('compositionstart', () => {
  composing = true;
});
field.addEventListener('compositionend', () => {
  composing = false;
  // Some engines put the committed text in the field after this event:
  // the line is taken once they have.
  setTimeout(() => {
    if (composing || !enterAfterComposition) return;
    enterAfterComposition = false;
    enter();
  });
});

setUpPad({
  main,
  pad: document.getElementById('pad'),
  toggle: document.getElementById('pad-toggle'),
  field,
  enter,
});

async function play() {
  for (const name of GAME_MARKS) performance.clearMarks(name);
  view.clear();
  status.textContent = '';
  ending.textContent = '';
  delete main.dataset.over;
  line.hidden = false;
  field.disabled = false;
  field.value = '';
  composing = false;
  enterAfterComposition = false;
  // A later game, from Rejouer: the field takes the focus before Rejouer
  // goes. Were Rejouer gone first, a screen reader would move its own
  // point of focus, then take the field's focus for one it knew already,
  // and stay in browse mode, where digits are commands. The browser tells
  // the screen reader of both at once, the removal first: so Rejouer only
  // leaves the screen now, and the page a frame after the focus moved.
  const later = document.activeElement === again;
  if (later) {
    field.focus();
    again.classList.add('for-screen-readers');
    requestAnimationFrame(() =>
      setTimeout(() => {
        if (game === null) return; // over already: Rejouer is back
        again.hidden = true;
        again.classList.remove('for-screen-readers');
      }),
    );
  } else {
    again.hidden = true;
  }
  // Each wait for input shows the program's words at once. The rest is
  // done just before the next frame, in the layout that frame makes
  // anyway: the field takes the focus (the first time), then the screen
  // reader is given the new words (after the focus, so that it names the
  // field first and then says the question). Focusing at once would lay
  // the page out a second time, before the first question could be drawn.
  let focusPending = !later;
  let unsaid = '';
  let frameDue = false;
  const atNextFrame = () => {
    frameDue = false;
    if (focusPending && !field.disabled) {
      focusPending = false;
      field.focus();
    }
    view.announce(unsaid);
    unsaid = '';
    performance.mark('drill-shown');
    firstQuestionShown();
  };

  const keyboard = new LineDiscipline({
    echo: (text) => view.echo(text),
    given: () => (answered = true),
  });
  const interruption = new Promise((resolve) => {
    game = { keyboard, interrupt: () => resolve(null) };
  });
  const stdin = {
    read(capacity) {
      const got = keyboard.read(capacity);
      if (got instanceof Promise) {
        view.show();
        unsaid = [unsaid, view.newWords()].filter((words) => words !== '').join(' ');
        if (!frameDue) {
          frameDue = true;
          requestAnimationFrame(atNextFrame);
        }
      }
      return got;
    },
  };

  let result;
  try {
    result = await Promise.race([
      program.then((module) => runCommand(module, { stdin, stdout: (bytes) => view.write(bytes), now: Date.now })),
      interruption,
    ]);
  } catch (error) {
    result = undefined;
    console.error(error);
  }
  game = null;
  view.show();

  let message;
  if (result === null) {
    message = TEXTS.interrupted;
  } else if (result === 0) {
    message = TEXTS.over;
  } else if (result === undefined) {
    message = TEXTS.cannotStart;
  } else {
    message = TEXTS.failed(result);
  }
  status.textContent = message;
  // Said with Rejouer as it takes the focus: a screen reader drops what a
  // live region says at the moment the focus moves.
  ending.textContent = [view.newWords(), message].filter((part) => part !== '').join(' ');
  again.classList.remove('for-screen-readers');
  again.hidden = false;
  again.focus();
  // Only then does the field go, so that the focus never falls back on
  // the page. The pad goes too, and Rejouer takes its place.
  field.disabled = true; // the program reads nothing more
  line.hidden = true;
  main.dataset.over = '';
  view.scrollToEnd();
}

// A new game on a clean screen: a new instance, with a new clock reading;
// or, when a new version of the page is ready, the new version.
again.addEventListener('click', () => {
  if (newVersion === null) play();
  else takeNewVersion();
});

// The new build takes over, and the page loads again from it. When another
// page of the site has let it take over already, this one only loads
// again.
let takingOver = false;
function takeNewVersion() {
  takingOver = true;
  if (newVersion.state === 'activating' || newVersion.state === 'activated') {
    location.reload();
    return;
  }
  navigator.serviceWorker.addEventListener('controllerchange', () => location.reload(), { once: true });
  newVersion.postMessage('take-over');
}

// Before the first answer, with nothing typed, nothing of the game is
// lost: the new build may take over at once.
const mayTakeOverNow = () => !answered && game !== null && field.value === '' && !composing;

// Another page of the site (a tab, the installed app) let the new build
// take over: this page is now its client, and comes to it at its next
// Rejouer, or at once when nothing would be lost. The first visit's
// worker claiming the page is no new build.
navigator.serviceWorker?.addEventListener('controllerchange', () => {
  const claimedFirst = !controlled;
  controlled = true;
  if (claimedFirst || takingOver) return;
  newVersion = navigator.serviceWorker.controller;
  if (mayTakeOverNow()) takeNewVersion();
});

function watchForNewVersion(registration) {
  const ready = (worker) => {
    if (!navigator.serviceWorker.controller) return; // the first visit: nothing older runs
    newVersion = worker;
    if (mayTakeOverNow()) takeNewVersion();
  };
  const follow = (worker) =>
    worker?.addEventListener('statechange', () => {
      if (worker.state === 'installed') ready(worker);
    });
  if (registration.waiting) ready(registration.waiting);
  // The load itself may have started the new worker's install already.
  follow(registration.installing);
  registration.addEventListener('updatefound', () => follow(registration.installing));
}

// Offline play once the page has been visited: the service worker keeps the
// site's files. Browsers allow it only in a secure context (HTTPS, or this
// machine). Under Trusted Types the worker's address goes through a policy
// that accepts that one file and nothing else.
function keepForOffline() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  const WORKER = 'service-worker.js';
  const policy = window.trustedTypes?.createPolicy('drill-worker', {
    createScriptURL: (url) => {
      if (url !== WORKER) throw new TypeError(`not the page's service worker: ${url}`);
      return url;
    },
  });
  navigator.serviceWorker
    .register(policy ? policy.createScriptURL(WORKER) : WORKER)
    .then(watchForNewVersion)
    .catch((error) => {
      console.warn('offline play unavailable:', error);
    });
}

// Once the frame that shows the first question is on the screen, not only
// drawn: setting up the offline copy starts a worker and fetches the site,
// which on a machine of two cores would delay that frame's raster and
// presentation. The browser says when the dialogue's text was presented
// (Element Timing); where it cannot, a frame later is near enough. A page
// that is not shown draws no frame; it waits at most a second.
const onScreen = () =>
  new Promise((resolve) => {
    const done = () => {
      observer?.disconnect();
      setTimeout(resolve);
    };
    const observer = PerformanceObserver.supportedEntryTypes?.includes('element')
      ? new PerformanceObserver((list) => {
          if (list.getEntries().some((entry) => entry.identifier === 'dialogue')) done();
        })
      : null;
    if (observer) observer.observe({ type: 'element', buffered: true });
    else requestAnimationFrame(done);
    setTimeout(done, 1000);
  });

if (location.protocol === 'file:') {
  status.textContent = TEXTS.asFile;
} else {
  play();
  firstQuestion.then(onScreen).then(keepForOffline);
}
