// The page: a terminal, and the drill running in it as it would in a
// console. The program is the same one, compiled to WebAssembly; this file
// only plays the parts a terminal and an operating system would.
import { Terminal } from './xterm/xterm.js';
import { FitAddon } from './xterm/addon-fit.js';
import { LineDiscipline } from './line-discipline.js';
import { runCommand } from './wasi.js';

performance.mark('drill-script'); // the modules are loaded and evaluated

// Compiled once, while the page sets itself up; every game instantiates it
// afresh. A host that serves .wasm under another type gets the slower way.
const program = WebAssembly.compileStreaming(fetch('drill.wasm'))
  .catch(() =>
    fetch('drill.wasm')
      .then((response) => response.arrayBuffer())
      .then((code) => WebAssembly.compile(code)),
  )
  .finally(() => performance.mark('drill-compiled'));

const end = document.getElementById('end');
const endText = document.getElementById('end-text');
const again = document.getElementById('again');

// As large as the window allows while 42 columns fit: the banner's 39 and
// a little room.
const container = document.getElementById('terminal');
const fontSize = () => Math.max(12, Math.min(24, Math.floor(container.clientWidth / 42 / 0.6)));
const terminal = new Terminal({
  fontSize: fontSize(),
  fontFamily: 'DejaVu Sans Mono, Menlo, Consolas, monospace',
  convertEol: true, // the program's "\n" is a new line
  cursorBlink: true,
  screenReaderMode: true, // the text is in the page, for screen readers
  theme: { background: '#102030', foreground: '#f4f4f0', cursor: '#f0c040' },
});
const fit = new FitAddon();
terminal.loadAddon(fit);
terminal.open(container);
// The width in columns is also in the page, for whoever reads its text:
// longer lines wrap, as on any terminal.
const fitToWindow = () => {
  fit.fit();
  container.dataset.columns = String(terminal.cols);
};
fitToWindow();
window.addEventListener('resize', () => {
  terminal.options.fontSize = fontSize();
  fitToWindow();
});

// What goes to the terminal is gathered and written in one piece when the
// program waits for input or ends, or after keys that do not wake it:
// xterm takes in the first write after a key at once but leaves later
// ones to a timer, so the echo of Enter, the verdict and the next question
// go together, to be shown at the next frame.
const encoder = new TextEncoder();
let gathered = [];
const gather = (bytes) => gathered.push(bytes);
const writeGathered = (done) => {
  const all = new Uint8Array(gathered.reduce((size, part) => size + part.length, 0));
  let at = 0;
  for (const part of gathered) {
    all.set(part, at);
    at += part.length;
  }
  gathered = [];
  terminal.write(all, done);
};

// Marks for measuring (web/test/measure.mjs): the script's start and the
// module compiled (above), each Enter, and each time the
// program waits for input, once xterm has taken in everything written
// before ("drill-waiting") and at the frame that shows it ("drill-shown").
const markWaiting = () => {
  performance.mark('drill-waiting');
  requestAnimationFrame(() => performance.mark('drill-shown'));
};

async function play() {
  end.hidden = true;
  terminal.focus();
  let interrupted = () => {};
  const keyboard = new LineDiscipline({
    echo: (text) => gather(encoder.encode(text)),
    interrupt: () => interrupted(),
  });
  const typing = terminal.onData((keys) => {
    if (keys.includes('\r')) performance.mark('drill-enter');
    keyboard.receive(keys);
    // Keys that woke the program are written with what it answers.
    if (keyboard.waiting) writeGathered();
  });
  const stdin = {
    read(capacity) {
      const got = keyboard.read(capacity);
      if (got instanceof Promise) writeGathered(markWaiting);
      return got;
    },
  };
  const interruption = new Promise((resolve) => {
    interrupted = () => resolve(null);
  });

  let status;
  try {
    status = await Promise.race([
      program.then((module) => runCommand(module, { stdin, stdout: gather, now: () => Date.now() })),
      interruption,
    ]);
  } catch (error) {
    status = undefined;
    console.error(error);
  }
  typing.dispose();
  gather(encoder.encode('\x1b[?25l')); // no cursor: the program reads nothing more
  writeGathered();

  if (status === null) {
    endText.textContent = 'Partie interrompue.';
  } else if (status === 0) {
    endText.textContent = 'La partie est terminée.';
  } else if (status === undefined) {
    endText.textContent = 'Le programme n’a pas pu démarrer.';
  } else {
    endText.textContent = `Le programme s’est arrêté (code ${status}).`;
  }
  end.hidden = false;
  again.focus();
}

// A new game on a clean screen: a new instance, with a new clock reading.
again.addEventListener('click', () => {
  terminal.reset();
  play();
});

play();
