// The page's line discipline on its own: what reads get and what is echoed
// for the lines typed, pasted or ended with Ctrl-D.
//
//   node --test web/test/line-discipline.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { LineDiscipline, asMeant } from '../page/line-discipline.js';

const decoder = new TextDecoder();

function terminal() {
  const shown = [];
  const keyboard = new LineDiscipline({ echo: (text) => shown.push(text) });
  return { keyboard, echo: () => shown.join('') };
}

// Reads that find input at once, as text; undefined for one that waits.
function readNow(keyboard, capacity = 512) {
  const got = keyboard.read(capacity);
  return got instanceof Promise ? undefined : decoder.decode(got);
}

// Everything the reads get at once, one string per read.
function readAll(keyboard, capacity = 512) {
  const reads = [];
  for (let got = readNow(keyboard, capacity); got !== undefined; got = readNow(keyboard, capacity)) {
    reads.push(got);
  }
  return reads;
}

test('a line entered goes to the reads with its line break, and is echoed', () => {
  const cases = [
    // the field, what the read gets, what the screen shows
    { line: '42', read: '42\n', echo: '42\n' },
    { line: 'été', read: 'été\n', echo: 'été\n' },
    { line: ' 7 ', read: ' 7 \n', echo: ' 7 \n' },
    { line: '', read: '\n', echo: '' }, // the question stays on its line
    { line: '  \t', read: '  \t\n', echo: '' },
  ];
  for (const { line, read, echo } of cases) {
    const { keyboard, echo: shown } = terminal();
    keyboard.enter(line);
    assert.equal(readNow(keyboard), read, JSON.stringify(line));
    assert.equal(shown(), echo, JSON.stringify(line));
  }
});

test('the characters reach the program as UTF-8', () => {
  const { keyboard } = terminal();
  keyboard.enter('é');
  assert.deepEqual([...keyboard.read(512)], [0xc3, 0xa9, 0x0a]);
});

// The digits zero to nine of a numbering system, as Intl writes them.
function digitsOf(system) {
  const format = new Intl.NumberFormat('en', { numberingSystem: system, useGrouping: false });
  return Array.from({ length: 10 }, (_, digit) => format.format(digit));
}

test('the digits of every script are read as the ASCII digits they stand for', () => {
  // Each numbering system ICU knows whose digits are single characters of
  // Unicode's decimal digits: Arabic-Indic, Devanagari, full-width, the
  // mathematical ones...
  const systems = Intl.supportedValuesOf('numberingSystem').filter((system) =>
    digitsOf(system).every((digit) => /^\p{Nd}$/u.test(digit)),
  );
  assert.ok(systems.length > 50, systems.join(' '));
  for (const system of systems) {
    assert.equal(asMeant(digitsOf(system).join('')), '0123456789', system);
  }
  // And every decimal digit Unicode has, as this engine knows them, one
  // block of ten after another: none is left out, none left as it was.
  const blocks = [];
  for (let code = 0; code <= 0x10ffff; code++) {
    const character = String.fromCodePoint(code);
    if (!/\p{Nd}/u.test(character)) continue;
    const block = blocks.at(-1);
    if (block !== undefined && block.at(-1) === code - 1 && block.length % 10 !== 0) block.push(code);
    else blocks.push([code]);
  }
  for (const block of blocks) {
    const digits = String.fromCodePoint(...block);
    assert.equal(asMeant(digits), '0123456789', `U+${block[0].toString(16)}`);
  }
});

test('invisible marks go, every space is a plain one, and nothing else changes', () => {
  const cases = [
    // typed, what the program reads
    ['\u200f36', '36'], // a right-to-left mark before
    ['36\u200e', '36'], // a left-to-right mark after
    ['4\u200d5', '45'], // a zero-width joiner inside
    ['\ufeff\u2066٤٥\u2069', '45'], // a byte-order mark, an isolate around
    ['36\u00a0', '36 '], // a no-break space
    ['\u2007\u202f12\u3000', '  12 '], // figure, narrow no-break, ideographic
    ['\u200f٤\u00a0٥', '4 5'], // still two numbers
    ['douze', 'douze'], // a word stays a word
    ['خمسة', 'خمسة'], // in any script
    ['十二', '十二'], // numerals that are words, not digits
    ['Ⅻ ½ ² ³', 'Ⅻ ½ ² ³'], // numbers that are no decimal digits
    ['été ç à & é " \' ( - è _', 'été ç à & é " \' ( - è _'], // AZERTY's own
    ['4٥x', '45x'], // a digit of one script beside another, and a letter
    ['-٧', '-7'],
    ['0x\uff11\uff26', '0x1Ｆ'], // full-width letters are letters
    ['1\t2', '1\t2'], // a tab is no Unicode space to change
  ];
  for (const [typed, read] of cases) assert.equal(asMeant(typed), read, JSON.stringify(typed));
});

test('the program reads a line as it was meant; the screen shows it as typed', () => {
  const { keyboard, echo } = terminal();
  keyboard.enter('\u200f٣٦');
  keyboard.paste('２４\u00a0\n');
  keyboard.endOfInput('\u200e7');
  assert.deepEqual(readAll(keyboard), ['36\n', '24 \n', '7']);
  assert.equal(echo(), '\u200f٣٦\n２４\u00a0\n\u200e7');
});

test('a line of nothing but invisible marks is not shown', () => {
  const { keyboard, echo } = terminal();
  keyboard.enter('\u200f');
  keyboard.enter('\u00a0\u200e');
  assert.deepEqual(readAll(keyboard), ['\n', ' \n']);
  assert.equal(echo(), '');
});

test('lines typed ahead wait their turn, and a long one comes in pieces', () => {
  const { keyboard } = terminal();
  keyboard.enter('1');
  keyboard.enter('2');
  keyboard.enter('3'.repeat(1000));
  assert.deepEqual(readAll(keyboard), ['1\n', '2\n', '3'.repeat(512), '3'.repeat(488) + '\n']);
});

test('a long line of characters of two bytes is cut between bytes, and arrives whole', () => {
  const { keyboard } = terminal();
  keyboard.enter('é'.repeat(300));
  const bytes = [];
  for (let got = keyboard.read(512); !(got instanceof Promise); got = keyboard.read(512)) bytes.push(...got);
  assert.equal(decoder.decode(new Uint8Array(bytes)), 'é'.repeat(300) + '\n');
});

test('a paste: each whole line goes as a line, the rest is given back for the field', () => {
  const cases = [
    // pasted, the reads, the echo, what stays in the field
    { text: '1\n2\n3', reads: ['1\n', '2\n'], echo: '1\n2\n', rest: '3' },
    { text: '40\r\n59\r\n', reads: ['40\n', '59\n'], echo: '40\n59\n', rest: '' },
    { text: '5\r6\r', reads: ['5\n', '6\n'], echo: '5\n6\n', rest: '' },
    { text: '1\n\n\n2\n', reads: ['1\n', '\n', '\n', '2\n'], echo: '1\n2\n', rest: '' },
    { text: 'no break', reads: [], echo: '', rest: 'no break' },
  ];
  for (const { text, reads, echo, rest } of cases) {
    const { keyboard, echo: shown } = terminal();
    assert.equal(keyboard.paste(text), rest, JSON.stringify(text));
    assert.deepEqual(readAll(keyboard), reads, JSON.stringify(text));
    assert.equal(shown(), echo, JSON.stringify(text));
  }
});

test('a megabyte pasted at once costs little until it is read', () => {
  const { keyboard } = terminal();
  const started = performance.now();
  keyboard.paste('12\n'.repeat(350000));
  for (let i = 0; i < 1001; i++) assert.equal(readNow(keyboard), '12\n');
  assert.ok(performance.now() - started < 200, `${performance.now() - started} ms`);
});

test('a waiting read gets the line once it is entered, not before', async () => {
  const { keyboard } = terminal();
  const pending = keyboard.read(512);
  assert.ok(pending instanceof Promise);
  assert.ok(keyboard.waiting);
  keyboard.paste('6'); // no line break: nothing to hand over
  assert.ok(keyboard.waiting);
  keyboard.enter('63');
  assert.ok(!keyboard.waiting);
  assert.equal(decoder.decode(await pending), '63\n');
});

test('Ctrl-D ends the input on an empty line, and hands over a started one', async () => {
  const { keyboard, echo } = terminal();
  keyboard.endOfInput('12');
  assert.equal(readNow(keyboard), '12');
  const pending = keyboard.read(512);
  keyboard.endOfInput('');
  assert.equal((await pending).length, 0);
  keyboard.enter('5');
  assert.equal(readNow(keyboard), ''); // every later read gets nothing
  assert.equal(readNow(keyboard), '');
  assert.equal(echo(), '125\n');
});
