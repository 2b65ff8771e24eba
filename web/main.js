// The page: the drill running in it as it would in a console. The program
// is the same one, compiled to WebAssembly; this file only plays the parts
// a terminal and an operating system would: it takes the lines typed in
// the field (or on the pad) to the program, shows what the program writes,
// and says how the game ended.
import { ConsoleView } from './console-view.js';
import { LineDiscipline } from './line-discipline.js';
import { setUpPad } from './pad.js';
import { runCommand } from './wasi.js';

performance.mark('drill-script'); // the modules are loaded and evaluated

const log = document.getElementById('log');
const line = document.getElementById('line');
const field = document.getElementById('answer');
const status = document.getElementById('status');
const again = document.getElementById('again');

const TEXTS = {
  asFile: 'Ouvrez cette page par un serveur web, et non comme un fichier : voir le README du jeu.',
  over: 'Partie terminée.',
  interrupted: 'Partie interrompue.',
  cannotStart: 'Le jeu n’a pas pu démarrer. Rechargez la page.',
  failed: (code) => `Le jeu s’est arrêté sur une erreur (code ${code}).`,
};

// Compiled once, while the page sets itself up; every game instantiates it
// afresh. A host that serves .wasm under another type gets the slower way.
const program = WebAssembly.compileStreaming(fetch('drill.wasm'))
  .catch(() =>
    fetch('drill.wasm')
      .then((response) => response.arrayBuffer())
      .then((code) => WebAssembly.compile(code)),
  )
  .finally(() => performance.mark('drill-compiled'));

const view = new ConsoleView(log, line);

// The game in progress: its line discipline and the way to interrupt it;
// null between games. The field's handlers, set once, act on it.
let game = null;

// Marks for measuring (web/test/measure.mjs): each Enter, and each time the
// program waits for input, once its text is in the page ("drill-waiting")
// and at the frame that shows it ("drill-shown"). A new game clears them.
const GAME_MARKS = ['drill-enter', 'drill-waiting', 'drill-shown'];
const markWaiting = () => {
  performance.mark('drill-waiting');
  requestAnimationFrame(() => performance.mark('drill-shown'));
};

// The field's line goes to the program, as Enter does on a terminal.
const enter = () => {
  if (game === null) return;
  performance.mark('drill-enter');
  game.keyboard.enter(field.value);
  field.value = '';
  // A line that wakes no read (typed ahead) is shown at once.
  if (game.keyboard.waiting) view.show();
};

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
    if (game?.keyboard.waiting) view.show();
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
  if (game?.keyboard.waiting) view.show();
};
field.addEventListener('paste', (event) => {
  const text = event.clipboardData?.getData('text/plain') ?? '';
  if (!/[\r\n]/.test(text)) return; // the field takes it as it is
  event.preventDefault();
  insertLines(text);
});
field.addEventListener('beforeinput', (event) => {
  if (event.inputType === 'insertFromPaste' || !/[\r\n]/.test(event.data ?? '')) return;
  event.preventDefault();
  insertLines(event.data);
});

setUpPad({
  main: document.querySelector('main'),
  pad: document.getElementById('pad'),
  toggle: document.getElementById('pad-toggle'),
  field,
  enter,
});

async function play() {
  for (const name of GAME_MARKS) performance.clearMarks(name);
  view.clear();
  status.textContent = '';
  again.hidden = true;
  line.hidden = false;
  field.disabled = false;
  field.value = '';
  // The field takes the focus once the first question is there: the
  // layout that needs is then done once, with the question's.
  let focusPending = true;

  const keyboard = new LineDiscipline({ echo: (text) => view.echo(text) });
  const interruption = new Promise((resolve) => {
    game = { keyboard, interrupt: () => resolve(null) };
  });
  const stdin = {
    read(capacity) {
      const got = keyboard.read(capacity);
      if (got instanceof Promise) {
        view.show();
        if (focusPending) {
          focusPending = false;
          field.focus();
        }
        markWaiting();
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
  field.disabled = true; // the program reads nothing more
  line.hidden = true;
  view.show();

  if (result === null) {
    status.textContent = TEXTS.interrupted;
  } else if (result === 0) {
    status.textContent = TEXTS.over;
  } else if (result === undefined) {
    status.textContent = TEXTS.cannotStart;
  } else {
    status.textContent = TEXTS.failed(result);
  }
  again.hidden = false;
  again.focus();
}

// A new game on a clean screen: a new instance, with a new clock reading.
again.addEventListener('click', play);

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
  navigator.serviceWorker.register(policy ? policy.createScriptURL(WORKER) : WORKER).catch((error) => {
    console.warn('offline play unavailable:', error);
  });
}

if (location.protocol === 'file:') {
  status.textContent = TEXTS.asFile;
} else {
  play();
  program.then(keepForOffline, () => {});
}
