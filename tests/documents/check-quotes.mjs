// Every line of the program's dialogue that a document quotes is a line
// the program writes: the README, both manual pages, the texts beside the
// Windows program and the site's LISEZMOI. A wording mended in the program
// then fails here until every copy follows, and a copy mended alone fails
// too.
//
// The program's lines come from the program itself, played twice: a game
// to its closing number through a pipe, and an early end in a window that
// closes with it, in a terminal (script(1)), which adds the window's title
// and the line that holds the window open. Any number stands for any
// number, and a question or the closing prompt may carry the number typed
// after it. A document's quotations are its code (the README's indented
// lines and code spans, the manual pages' examples) and what it puts
// between quotation marks, read across the line breaks it wraps them at.
// A quotation is the program's when it is as near one of the program's
// lines as a mended wording would be (at least 70 % of its characters the
// same, once numbers are set aside); it must then be that line exactly.
// Each document must quote the program at least once, so that a quotation
// the reading misses fails rather than passes unseen.
//
//   node tests/documents/check-quotes.mjs [PROGRAM [FOLDER]]
//   (PROGRAM: build/multiplication-drill; FOLDER: the documents' tree, the
//   repository unless told)
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repository = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const program = resolve(process.argv[2] ?? join(repository, 'build/multiplication-drill'));
const folder = resolve(process.argv[3] ?? repository);
const DOCUMENTS = [
  'README.md',
  'man/multiplication-drill.6',
  'man/fr/multiplication-drill.6',
  'packaging/windows/LISEZMOI.txt',
  'packaging/windows/README.txt',
];
const NEAR = 0.7;

// Numbers set aside, white space as one blank.
const normal = (text) => text.replace(/\s+/g, ' ').trim().replace(/\d+/g, '#');

// A game through pipes, answered as it asks: right, wrong, 1000, then the
// closing number. Gives the screen a terminal would show: what the program
// wrote, each answer after its question.
function game() {
  return new Promise((done, failed) => {
    const child = spawn(program, { stdio: ['pipe', 'pipe', 'inherit'] });
    const answers = [(product) => product, (product) => product + 1, () => 1000, () => 0];
    let written = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (text) => {
      written += text;
      const question = /(\d+) x (\d+) = \? $/.exec(written);
      if (question || written.endsWith('terminer. ')) {
        const answer = answers.shift();
        const product = question ? Number(question[1]) * Number(question[2]) : 0;
        if (answer) {
          const typed = `${answer(product)}\n`;
          written += typed;
          child.stdin.write(typed);
        }
      }
    });
    child.on('error', failed);
    child.on('close', (status) => (status === 0 ? done(written) : failed(new Error(`${program}: status ${status}`))));
  });
}

// The program's lines, as it writes them.
async function programLines() {
  const played = await game();
  // A word for the first answer ends the game early; the terminal echoes
  // it as soon as it is typed, before the program has written anything.
  const word = 'mot';
  const window = execFileSync(
    'script',
    ['-qec', `env MULTIPLICATION_DRILL_WINDOW=closes '${program.replace(/'/g, "'\\''")}'`, '/dev/null'],
    { input: `${word}\n\n`, encoding: 'utf8', timeout: 10000 },
  );
  const titles = [...window.matchAll(/\x1b\][02];([^\x07\x1b]*)(?:\x07|\x1b\\)/g)].map((found) => found[1]);
  const text = `${played}\n${window}`
    .replace(/\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)/g, '\n')
    .replace(/\x1b\[[0-9;?]*[A-Za-z]/g, '');
  const lines = new Set();
  for (const line of [...text.split(/\r?\n/), ...titles]) {
    const written = normal(line);
    if (written === '' || written === word) continue;
    lines.add(written);
    // A question, or the closing prompt, is quoted with its answer or
    // without.
    const asked = /^(.*[?.]) #$/.exec(written);
    if (asked) lines.add(asked[1]);
  }
  return [...lines];
}

// What a document quotes, each with its line number.
function quotations(path, text) {
  const found = [];
  const at = (index) => text.slice(0, index).split('\n').length;
  const spans = (pattern, clean = (span) => span) => {
    for (const match of text.matchAll(pattern)) found.push({ line: at(match.index), text: clean(match[1]) });
  };
  if (path.endsWith('.md')) {
    text.split('\n').forEach((line, index) => {
      if (/^ {4}/.test(line)) found.push({ line: index + 1, text: line });
    });
    spans(/`([^`\n]+)`/g);
    spans(/"([^"\n]+)"/g);
  } else if (path.endsWith('.6')) {
    // roff: fonts and escapes away; the examples line by line, and what
    // stands between quotation marks.
    const roff = (span) =>
      span
        .replace(/\\f[BIRP]/g, '')
        .replace(/\\\(aq/g, "'")
        .replace(/\\-/g, '-')
        .replace(/\\&/g, '')
        .replace(/\\ /g, ' ')
        .replace(/\\e/g, '\\');
    let example = false;
    text.split('\n').forEach((line, index) => {
      if (/^\.(EX|nf)\b/.test(line)) example = true;
      else if (/^\.(EE|fi)\b/.test(line)) example = false;
      else if (example && !line.startsWith('.')) found.push({ line: index + 1, text: roff(line) });
    });
    spans(/\\\(lq([\s\S]*?)\\\(rq/g, roff);
    spans(/\\\(Fo([\s\S]*?)\\\(Fc/g, roff);
  } else {
    spans(/«([^»]*)»/g);
    spans(/"([^"]*)"/g);
    spans(/“([^”]*)”/g);
  }
  return found.map((quotation) => ({ ...quotation, text: normal(quotation.text) })).filter((q) => q.text !== '');
}

// How alike two texts are: 1 less their edit distance over the longer's
// length.
function likeness(a, b) {
  let previous = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const current = [i];
    for (let j = 1; j <= b.length; j++) {
      current[j] = Math.min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    previous = current;
  }
  return 1 - previous[b.length] / Math.max(a.length, b.length, 1);
}

const lines = await programLines();
let failed = 0;
for (const path of DOCUMENTS) {
  const text = readFileSync(join(folder, path), 'utf8');
  let quoted = 0;
  const wrong = [];
  for (const quotation of quotations(path, text)) {
    if (lines.includes(quotation.text)) {
      quoted++;
      continue;
    }
    const [nearest] = lines
      .map((line) => ({ line, alike: likeness(quotation.text, line) }))
      .sort((a, b) => b.alike - a.alike);
    if (nearest.alike >= NEAR)
      wrong.push(`${path}:${quotation.line}: "${quotation.text}"; the program writes "${nearest.line}"`);
  }
  const ok = wrong.length === 0 && quoted > 0;
  if (!ok) failed++;
  console.log(
    `${ok ? 'ok' : 'FAILED'}: ${path} quotes the program ${quoted} times${wrong.length ? ', and misquotes it:' : ''}`,
  );
  for (const line of wrong) console.log(`    ${line}`);
}
console.log(`quotations of the program: ${DOCUMENTS.length - failed} passed, ${failed} failed`);
process.exitCode = failed === 0 ? 0 : 1;
