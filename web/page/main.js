// The page: the drill running in it as it would in a console. The program
// is the same one, compiled to WebAssembly; the page plays the parts a
// terminal (terminal.js) and an operating system (wasi.js) would, keeps
// itself for offline play (updates.js), and says how each game ended.
// This file only wires them together.
import { setUpPad } from './pad.js';
import { Terminal } from './terminal.js';
import { followUpdates } from './updates.js';
import { runCommand } from './wasi.js';

const main = document.getElementById('main');
// The answer's field, out of its template: it joins the page when the
// first game opens (terminal.js).
const field = document.getElementById('answer-field').content.firstElementChild;
const status = document.getElementById('status');
const again = document.getElementById('again');
const ending = document.getElementById('ending');

const TEXTS = {
  asFile: 'Ouvrez cette page par un serveur web, et non comme un fichier : voir LISEZMOI.txt, à côté de cette page.',
  over: 'Partie terminée.',
  interrupted: 'Partie interrompue.',
  cannotStart: 'Le jeu n’a pas pu démarrer. Rechargez la page.',
  failed: (code) => `Le jeu s’est arrêté sur une erreur (code ${code}).`,
};

// The program, compiled once (start.js began it, from the page's head);
// every game instantiates it afresh.
const program = globalThis.drillProgram;

// The first question on the screen: only then does the page set up its
// offline copy, which would otherwise compete with it.
let firstQuestionShown;
const firstQuestion = new Promise((resolve) => (firstQuestionShown = resolve));

const updates = followUpdates({ untouched: () => terminal.untouched, hold: () => terminal.hold() });
const terminal = new Terminal({
  log: document.getElementById('log'),
  line: document.getElementById('line'),
  field,
  said: document.getElementById('said'),
  given: updates.answered,
  shown: firstQuestionShown,
});

setUpPad({
  main,
  pad: document.getElementById('pad'),
  toggle: document.getElementById('pad-toggle'),
  field: () => terminal.field,
  enter: () => terminal.enter(),
});

async function play() {
  status.textContent = '';
  ending.textContent = '';
  delete main.dataset.over;
  // A later game, from Rejouer: the field takes the focus before Rejouer
  // goes. Were Rejouer gone first, a screen reader would move its own
  // point of focus, then take the field's focus for one it knew already,
  // and stay in browse mode, where digits are commands. The browser tells
  // the screen reader of both at once, the removal first: so Rejouer only
  // leaves the screen now, and the page a frame after the focus moved.
  const later = document.activeElement === again;
  const session = terminal.open();
  if (later) {
    again.classList.add('for-screen-readers');
    requestAnimationFrame(() =>
      setTimeout(() => {
        if (!terminal.running) return; // over already: Rejouer is back
        again.hidden = true;
        again.classList.remove('for-screen-readers');
      }),
    );
  } else {
    again.hidden = true;
  }

  let result;
  try {
    result = await Promise.race([
      program.then((module) => runCommand(module, { stdin: session.stdin, stdout: session.stdout, now: Date.now })),
      session.interrupted,
    ]);
  } catch (error) {
    result = undefined;
    console.error(error);
  }
  const lastWords = terminal.end();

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
  ending.textContent = [lastWords, message].filter((part) => part !== '').join(' ');
  again.classList.remove('for-screen-readers');
  again.hidden = false;
  again.focus();
  // Only then does the field go. The pad goes too, and Rejouer takes its
  // place.
  terminal.putAway();
  main.dataset.over = '';
}

// A new game on a clean screen: a new instance, with a new clock reading;
// or, when a new build of the page is ready, the new build.
again.addEventListener('click', () => {
  if (updates.ready) updates.takeOver();
  else if (!updates.makesRoomBetweenGames()) play();
});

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
  firstQuestion.then(onScreen).then(() => updates.keepForOffline());
}
