// The site's build when one of its tools fails quietly: a step that exits
// with success and writes nothing stops the build, which names the step,
// rather than giving a page that never starts.
//
//   NODE_PATH=/usr/share/nodejs node --test web/test/make-site.test.mjs
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

const MAKER = new URL('../make-site.mjs', import.meta.url).pathname;
// The smallest WebAssembly module: its magic number and version.
const MODULE = Uint8Array.of(0, 97, 115, 109, 1, 0, 0, 0);

let work;
before(() => (work = mkdtempSync(join(tmpdir(), 'drill-make-site-'))));
after(() => rmSync(work, { recursive: true, force: true }));

// Runs make-site.mjs on `program` (bytes, or undefined for no file) with
// `esbuild` first on the PATH when given (a shell script's body).
function make(name, { program = MODULE, esbuild } = {}) {
  const folder = join(work, name);
  const site = join(folder, 'site');
  mkdirSync(site, { recursive: true });
  const programFile = join(folder, 'drill.wasm');
  if (program) writeFileSync(programFile, program);
  let path = process.env.PATH;
  if (esbuild) {
    const bin = join(folder, 'bin');
    mkdirSync(bin);
    writeFileSync(join(bin, 'esbuild'), `#!/bin/sh\n${esbuild}\n`);
    chmodSync(join(bin, 'esbuild'), 0o755);
    path = `${bin}:${path}`;
  }
  const run = spawnSync(process.execPath, [MAKER, site, programFile], {
    encoding: 'utf8',
    env: { ...process.env, PATH: path },
  });
  return { status: run.status, stderr: run.stderr, files: readdirSync(site) };
}

test('the site is made from a program and the page', () => {
  const { status, stderr, files } = make('whole');
  assert.equal(status, 0, stderr);
  assert.ok(files.includes('index.html') && files.includes('service-worker.js'), files.join(' '));
});

test('an empty or missing output stops the build and names its step', () => {
  const cases = [
    ['esbuild writes nothing', { esbuild: 'exit 0' }, /esbuild on style\.css: nothing was made/],
    [
      'esbuild writes nothing for main.js only',
      { esbuild: 'case "$1" in */main.js) exit 0 ;; esac\nexec /usr/bin/esbuild "$@"' },
      /esbuild on main\.js: nothing was made/,
    ],
    ['an empty program', { program: new Uint8Array(0) }, /wasm-opt \(.*drill\.wasm\): nothing was made/],
    ['no program', { program: null }, /drill\.wasm \(wasm-opt's output\) cannot be read/],
    ['a program that is no module', { program: Uint8Array.of(1, 2, 3, 4, 5) }, /is not a WebAssembly module/],
  ];
  for (const [name, options, message] of cases) {
    const { status, stderr, files } = make(name.replaceAll(' ', '-'), options);
    assert.equal(status, 1, name);
    assert.match(stderr, message, name);
    assert.deepEqual(files, [], `${name}: nothing is written`);
  }
});
