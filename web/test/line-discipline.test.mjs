// The page's line discipline on its own: what reads get and what is echoed
// for the lines typed, pasted or ended with Ctrl-D.
//
//   node --test web/test/line-discipline.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { LineDiscipline } from '../page/line-discipline.js';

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
