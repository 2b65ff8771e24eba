// The page's budgets that hold however busy the machine is, measured by
// measure/measure.mjs: the page's first response on the wire, through
// serve.mjs and through each web server schools run (harness/hosts.mjs,
// with its compression on, as installed otherwise); then, in headless
// Chromium, what a first visit transfers, where a megabyte's paste ends
// the game, and the heap over 200 replays. First, the program's module,
// its largest functions named (from the copy of it that keeps their
// names, NAMED_PROGRAM).
// The paste's longest task is shown, not judged: any task lasts longer on
// a busy machine. The times to the first question and to a verdict are
// measure.mjs's own, run by hand, and first-question.mjs's, side by side
// with a minimal page.
//
//   SITE=build-web/site NAMED_PROGRAM=build-web/drill-named.wasm \
//     node --test web/test/budgets.test.mjs
import assert from 'node:assert/strict';
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { chromiumOnSite } from '../harness/browsers.mjs';
import { FOLDER, availableServers, serversScratch, startHost } from '../harness/hosts.mjs';
import {
  BUDGETS,
  firstResponseBytes,
  firstVisitBytes,
  heapGrowth,
  megabytePaste,
  moduleFunctions,
} from '../measure/measure.mjs';
import { siteProgram } from '../program-block.mjs';

let chromium;
before(async () => (chromium = await chromiumOnSite(process.env.SITE)));
after(() => chromium?.close());

test(`the program's module is at most ${BUDGETS.moduleBytes} bytes`, (t) => {
  const module = siteProgram(process.env.SITE);
  const named = moduleFunctions(process.env.NAMED_PROGRAM);
  // The names are those of the module the page carries: the same code.
  const work = mkdtempSync(join(tmpdir(), 'drill-module-'));
  try {
    writeFileSync(join(work, 'drill.wasm'), module);
    assert.equal(named.code, moduleFunctions(join(work, 'drill.wasm')).code, 'the named copy is of another build');
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  const largest = named.functions
    .slice(0, 6)
    .map(({ name, bytes }) => `${name} ${bytes} B`)
    .join('; ');
  t.diagnostic(`${module.length} bytes; largest functions: ${largest}`);
  assert.ok(module.length <= BUDGETS.moduleBytes, `${module.length} bytes; largest functions: ${largest}`);
});

test(`the page's first response is at most ${BUDGETS.firstResponseBytes} bytes on the wire, headers included`, async (t) => {
  const sizes = { 'serve.mjs': await firstResponseBytes(`${chromium.site.url}index.html`) };
  for (const { name } of availableServers()) {
    const scratch = serversScratch();
    try {
      const root = join(scratch, 'root');
      const dir = join(scratch, 'configuration');
      mkdirSync(root);
      mkdirSync(dir, { mode: 0o755 });
      cpSync(process.env.SITE, join(root, FOLDER), { recursive: true });
      const host = await startHost(name, 'compression', { dir, root });
      try {
        sizes[name] = await firstResponseBytes(`${host.entry}index.html`);
      } finally {
        await host.stop();
      }
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  }
  t.diagnostic(
    Object.entries(sizes)
      .map(([server, bytes]) => `${server} ${bytes} B`)
      .join(', '),
  );
  for (const [server, bytes] of Object.entries(sizes)) {
    assert.ok(bytes <= BUDGETS.firstResponseBytes, `${server}: ${bytes} bytes`);
  }
});

test(`a first visit transfers at most ${BUDGETS.firstVisitBytes / 1000} KB, gzipped, each file once`, async (t) => {
  const { sent, answers } = await firstVisitBytes(chromium);
  t.diagnostic(`${(sent / 1000).toFixed(1)} KB: ${[...answers].map(([file, count]) => `${file} ${count}`).join(', ')}`);
  assert.ok(sent <= BUDGETS.firstVisitBytes, `${sent} bytes`);
  assert.deepEqual(
    [...answers].filter(([, count]) => count > 1),
    [],
    'no file is asked for twice',
  );
  assert.ok(answers.has('index.html') && answers.has('service-worker.js'), [...answers.keys()].join(', '));
});

test('a megabyte pasted at once ends the game at its 1000th answer', async (t) => {
  const { longest, atTheCap } = await megabytePaste(chromium);
  t.diagnostic(`longest main-thread task: ${longest > 0 ? `${longest.toFixed(0)} ms` : 'under 50 ms'} (not judged)`);
  assert.ok(atTheCap, 'the game ends at its 1000th answer, with no summary');
});

test(`the heap grows at most ${BUDGETS.heapBytesPerReplay} bytes per replay`, async (t) => {
  const growth = await heapGrowth(chromium);
  t.diagnostic(`${growth.objects.toFixed(1)} bytes of objects (compiled code: ${growth.code.toFixed(1)} bytes)`);
  assert.ok(growth.objects <= BUDGETS.heapBytesPerReplay, `${growth.objects.toFixed(1)} bytes`);
});
