// The page's line discipline on its own: what reads get and what is echoed
// for the keys a terminal's users press.
//
//   node --test web/test/line-discipline.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { LineDiscipline } from '../line-discipline.js';

const decoder = new TextDecoder();

function terminal() {
  const shown = [];
  let interrupted = 0;
  const keyboard = new LineDiscipline({ echo: (text) => shown.push(text), interrupt: () => interrupted++ });
  return { keyboard, echo: () => shown.join(''), interrupts: () => interrupted };
}

// Reads that find input at once, as text; undefined for one that waits.
function readNow(keyboard, capacity = 512) {
  const got = keyboard.read(capacity);
  return got instanceof Promise ? undefined : decoder.decode(got);
}

test('typed keys are echoed, edited, and handed over a line at a time', () => {
  const cases = [
    // keys, what the read gets, what the screen shows
    { keys: '42\r', read: '42\n', echo: '42\r\n' },
    { keys: '427\x7f\r', read: '42\n', echo: '427\b \b\r\n' },
    { keys: '\x7f\x7f5\r', read: '5\n', echo: '5\r\n' }, // nothing to take back
    { keys: '99\x1512\r', read: '12\n', echo: '99\b \b\b \b12\r\n' },
    { keys: 'été\r', read: 'été\n', echo: 'été\r\n' },
    { keys: '1\x1b[A\x1b[D\x1bOP2\r', read: '12\n', echo: '12\r\n' }, // arrows, F1
    { keys: '\r', read: '\n', echo: '\r\n' },
  ];
  for (const { keys, read, echo } of cases) {
    const { keyboard, echo: shown } = terminal();
    keyboard.receive(keys);
    assert.equal(readNow(keyboard), read, JSON.stringify(keys));
    assert.equal(shown(), echo, JSON.stringify(keys));
  }
});

test('the characters reach the program as UTF-8', () => {
  const { keyboard } = terminal();
  keyboard.receive('é\r');
  assert.deepEqual([...keyboard.read(512)], [0xc3, 0xa9, 0x0a]);
});

test('lines typed ahead wait their turn, and a long one comes in pieces', () => {
  const { keyboard } = terminal();
  keyboard.receive('1\r2\r' + '3'.repeat(1000) + '\r');
  assert.equal(readNow(keyboard), '1\n');
  assert.equal(readNow(keyboard), '2\n');
  assert.equal(readNow(keyboard), '3'.repeat(512));
  assert.equal(readNow(keyboard), '3'.repeat(488) + '\n');
  assert.equal(readNow(keyboard), undefined);
});

test('a waiting read gets the line once Enter is pressed, not before', async () => {
  const { keyboard } = terminal();
  const pending = keyboard.read(512);
  assert.ok(pending instanceof Promise);
  keyboard.receive('6');
  assert.ok(keyboard.waiting);
  keyboard.receive('3\r');
  assert.ok(!keyboard.waiting);
  assert.equal(decoder.decode(await pending), '63\n');
});

test('Ctrl-D ends the input on an empty line, and hands over a started one', async () => {
  const { keyboard, echo } = terminal();
  keyboard.receive('12\x04');
  assert.equal(readNow(keyboard), '12');
  const pending = keyboard.read(512);
  keyboard.receive('\x04');
  assert.equal((await pending).length, 0);
  keyboard.receive('5\r');
  assert.equal(readNow(keyboard), ''); // every later read gets nothing
  assert.equal(readNow(keyboard), '');
  assert.equal(echo(), '125\r\n');
});

test('Ctrl-C interrupts', () => {
  const { keyboard, echo, interrupts } = terminal();
  keyboard.receive('4\x03');
  assert.equal(interrupts(), 1);
  assert.equal(echo(), '4^C\r\n');
});
