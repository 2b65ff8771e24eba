// The WebAssembly build through the page's own WASI layer, under Node,
// against the native program: for the same clock second and the same
// input, the same bytes out and the same exit status. The native program's
// clock is frozen (tests/frozen-clock); the module's is the test's.
//
//   node --test web/test/transcripts.test.mjs   (SITE: the built site folder;
//                                               NATIVE: the native program)
//
// The module is the one the site's page carries.
//
// Every session is fed in blocks of several sizes; reads alternate between
// input that is already there and input that comes later, so both ways
// through fd_read (straight, and stopped then replayed) are taken.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { WASI } from 'node:wasi';
import { runCommand } from '../page/wasi.js';
import { questionsFor } from '../harness/model.mjs';
import { siteProgram } from '../program-block.mjs';

const { SITE: site, NATIVE: nativePath } = process.env;
assert.ok(site && nativePath, 'SITE (the built site) and NATIVE (the native program) are needed');

const clockFolder = mkdtempSync(join(tmpdir(), 'drill-clock-'));
process.on('exit', () => rmSync(clockFolder, { recursive: true, force: true }));
const frozenClock = execFileSync(
  'bash',
  [fileURLToPath(new URL('../../tests/frozen-clock/frozen-clock.sh', import.meta.url)), clockFolder],
  { encoding: 'utf8' },
).trim();
const module = await WebAssembly.compile(siteProgram(site));

function native(seconds, input) {
  const run = spawnSync(nativePath, [], {
    input,
    env: { LD_PRELOAD: frozenClock, FROZEN_CLOCK: String(seconds) },
    maxBuffer: 1 << 26,
  });
  return { out: run.stdout, status: run.status };
}

async function inBrowserLayer(seconds, input, blockSize) {
  let at = 0;
  let reads = 0;
  const next = (capacity) => {
    const block = input.subarray(at, at + Math.min(capacity, blockSize));
    at += block.length;
    return block;
  };
  const out = [];
  const status = await runCommand(module, {
    stdin: {
      read(capacity) {
        reads += 1;
        if (reads % 2 === 1) return next(capacity);
        return new Promise((resolve) => setImmediate(() => resolve(next(capacity))));
      },
    },
    stdout: (bytes) => out.push(Buffer.from(bytes)),
    now: () => seconds * 1000 + 999, // late in the second: the fraction must be dropped
  });
  return { out: Buffer.concat(out), status };
}

const lines = (...answers) => answers.join('\n') + '\n';
const sessions = [
  {
    name: 'right and wrong answers, the stop, the closing number',
    seconds: 1767225600,
    input: (q) => lines(q[0], q[1] + 1, `  ${q[2]}`, 1000, 7),
  },
  { name: 'the stop answer as +1000', seconds: 1, input: () => '+1000\n5\n' },
  { name: 'the stop answer as 0x3E8', seconds: 2, input: () => '0x3E8 0' },
  { name: 'the stop answer as 0X3e8, nothing after it', seconds: 3, input: () => '40\n0X3e8' },
  { name: 'the stop answer as 01750 (octal); 01000 is 512', seconds: 4, input: () => '01000\n01750\n9\n' },
  { name: 'a word', seconds: 1767225601, input: (q) => lines(q[0], 'abc', 40) },
  { name: 'bytes above 127', seconds: 5, input: () => 'été\n' },
  { name: 'the end of the input at once', seconds: 6, input: () => '' },
  { name: 'only white space, then the end', seconds: 7, input: () => ' \n\t\r\n' },
  { name: 'an answer cut by the end of the input', seconds: 8, input: (q) => `${q[0]}\n${q[1]}` },
  {
    name: 'numbers read the console way',
    seconds: 9,
    input: () => '-5 010 09 0x1A 1234567890123456 +7 -\n',
  },
  { name: 'CR LF lines', seconds: 10, input: (q) => `${q[0]}\r\n1000\r\n0\r\n` },
  {
    name: 'the 1000-question cap, input left over',
    seconds: 2200000000, // past 2038: the seed is the low 32 bits
    input: (q) => lines(...q.map((product, i) => (i % 3 === 0 ? product : product + 1)), 5, 6),
  },
];

// The first byte where two outputs part, with what each holds there.
function difference(got, expected) {
  let i = 0;
  while (i < got.out.length && got.out[i] === expected.out[i]) i++;
  return (
    `status ${got.status} (native ${expected.status}); first difference at byte ${i} of ${expected.out.length}:\n` +
    `  native:  ${JSON.stringify(expected.out.subarray(i, i + 60).toString('latin1'))}\n` +
    `  browser: ${JSON.stringify(got.out.subarray(i, i + 60).toString('latin1'))}`
  );
}

for (const session of sessions) {
  test(session.name, async () => {
    const products = questionsFor(session.seconds, 1000).map((q) => q.product);
    const input = Buffer.from(session.input(products), 'latin1');
    const expected = native(session.seconds, input);
    for (const blockSize of [512, 1, 3, 7, 100]) {
      const got = await inBrowserLayer(session.seconds, input, blockSize);
      assert.ok(
        got.status === expected.status && got.out.equals(expected.out),
        `in blocks of ${blockSize}: ${difference(got, expected)}`,
      );
    }
  });
}

// The module is a plain WASI command: Node's own WASI runs it too, on real
// files and the real clock, so the native run is matched against the
// seconds it may have read. `imports(wasi, memory)` gives the calls the
// module gets (Node's own unless told; memory() is the instance's).
async function matchesNativeUnderNodeWasi(input, imports = (wasi) => wasi.wasiImport) {
  const work = mkdtempSync(join(tmpdir(), 'drill-wasi-'));
  writeFileSync(join(work, 'in'), input);
  const stdin = openSync(join(work, 'in'), 'r');
  const stdout = openSync(join(work, 'out'), 'w');
  const wasi = new WASI({ version: 'preview1', stdin, stdout, returnOnExit: true });
  let instance;
  const before = Math.floor(Date.now() / 1000);
  instance = await WebAssembly.instantiate(module, {
    wasi_snapshot_preview1: imports(wasi, () => instance.exports.memory),
  });
  const status = wasi.start(instance);
  const after = Math.floor(Date.now() / 1000);
  closeSync(stdin);
  closeSync(stdout);
  const out = readFileSync(join(work, 'out'));
  rmSync(work, { recursive: true });
  for (let second = before; second <= after; second++) {
    const expected = native(second, input);
    if (expected.status === status && expected.out.equals(out)) return;
  }
  assert.fail(`status ${status}, ${out.length} bytes out: ${out}`);
}

test("the module under Node's own WASI, on files", () =>
  matchesNativeUnderNodeWasi(Buffer.from('40\n59\n63\n1000\n0\n')));

// The module's reads and writes when the system interrupts them (EINTR)
// or has nothing for now (EAGAIN), as a signal or a non-blocking
// descriptor makes them: the C library writes errno where the program
// then reads it, so it tries again, or waits with poll first, and the
// transcript is the native one all the same.
test('reads and writes interrupted, or not ready, are tried again', async () => {
  const [AGAIN, INTERRUPTED] = [6, 27]; // WASI's EAGAIN and EINTR
  const calls = { fd_read: 0, fd_write: 0, refused: 0, polls: 0 };
  await matchesNativeUnderNodeWasi(Buffer.from('40\n59\n63\n1000\n0\n'), (wasi, memory) => {
    // Every call but each third one is refused, in turn as interrupted
    // and as not ready; the poll that must follow a "not ready" is
    // counted.
    const refusing = (name) => {
      const real = wasi.wasiImport[name];
      return (...args) => {
        const call = calls[name]++;
        if (call % 3 === 2) return real(...args);
        calls.refused++;
        return call % 3 === 0 ? INTERRUPTED : AGAIN;
      };
    };
    return {
      ...wasi.wasiImport,
      fd_read: refusing('fd_read'),
      fd_write: refusing('fd_write'),
      // Files are always ready: the poll says so of each descriptor it is
      // asked about (Node's own answers files with an error).
      poll_oneoff: (subscriptions, events, count, eventCountPointer) => {
        calls.polls++;
        const view = new DataView(memory().buffer);
        for (let i = 0; i < count; i++) {
          const [subscription, event] = [subscriptions + 48 * i, events + 32 * i];
          view.setBigUint64(event, view.getBigUint64(subscription, true), true); // userdata
          view.setUint16(event + 8, 0, true); // no error
          view.setUint8(event + 10, view.getUint8(subscription + 8)); // type
          view.setBigUint64(event + 16, 0n, true);
          view.setUint16(event + 24, 0, true);
        }
        view.setUint32(eventCountPointer, count, true);
        return 0;
      },
    };
  });
  // Each refused call was met as it should be: tried again, and each "not
  // ready" waited for with a poll first.
  assert.ok(calls.refused >= 8, JSON.stringify(calls));
  assert.equal(calls.polls, Math.floor(calls.refused / 2), JSON.stringify(calls));
});
