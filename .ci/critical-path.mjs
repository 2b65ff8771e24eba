// After a run of .ci/run: each stage's start and time, what it said in
// closing (its counts), and the run's critical path, the chain of stages
// that decided when the run ended: from the last stage to end, back
// through the stage it needed that ended last, with the time each one
// waited for a core once what it needed was done. The graph is CTest's
// own (ctest --show-only=json-v1); the times are those .ci/run --alone
// wrote in build-ci/times/.
//
//   node .ci/critical-path.mjs BUILD-CI-FOLDER RUN-START GRAPH-START
// (the run's start and the graph's, after setup, in seconds since 1970)
//
// Its last line counts the stages that passed and failed.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const [folder, runStart, graphStart] = process.argv.slice(2).map((value, index) => (index ? Number(value) : value));
const graph = JSON.parse(
  execFileSync('ctest', ['--test-dir', folder, '--show-only=json-v1'], {
    encoding: 'utf8',
  }),
);
const property = (test, name) => test.properties?.find((entry) => entry.name === name)?.value ?? [];

const stages = new Map();
for (const test of graph.tests) {
  const times = join(folder, 'times', test.name);
  if (!existsSync(times)) continue;
  const [start, end, status] = readFileSync(times, 'utf8').trim().split(' ').map(Number);
  const log = join(folder, 'logs', `${test.name}.log`);
  const closing = existsSync(log)
    ? readFileSync(log, 'utf8')
        .split('\n')
        .filter((line) => /^\d+% tests passed|: \d+ passed, \d+ failed$|^=== every stage passed/.test(line))
    : [];
  stages.set(test.name, {
    start,
    end,
    status,
    needs: property(test, 'FIXTURES_REQUIRED'),
    closing,
  });
}
if (!stages.size) process.exit(0);

const seconds = (value) => `${value.toFixed(0)} s`;
console.log('\n=== stages, from the start of the run (setup included)');
for (const [name, stage] of [...stages].sort(([, a], [, b]) => a.start - b.start)) {
  const when = `${seconds(stage.start - runStart).padStart(6)} +${seconds(stage.end - stage.start).padStart(6)}`;
  console.log(`${when}  ${name}${stage.closing.length ? `: ${stage.closing.join('; ')}` : ''}`);
}

let [name, stage] = [...stages].reduce((last, entry) => (entry[1].end > last[1].end ? entry : last));
const end = stage.end;
const path = [];
for (;;) {
  const needs = stage.needs.filter((need) => stages.has(need));
  const before = needs.length
    ? needs.map((need) => [need, stages.get(need)]).reduce((last, entry) => (entry[1].end > last[1].end ? entry : last))
    : null;
  const ready = before ? before[1].end : graphStart;
  path.unshift(
    `${name} ${seconds(stage.end - stage.start)}${stage.start - ready >= 1 ? ` (after ${seconds(stage.start - ready)} waiting)` : ''}`,
  );
  if (!before) break;
  [name, stage] = before;
}
console.log(`=== critical path: setup ${seconds(graphStart - runStart)}, ${path.join(', ')}`);
console.log(`=== the whole run: ${seconds(end - runStart)}`);
// A stage CTest did not run, since one it needs failed, counts as skipped:
// CTest lists it among the failed ones (LastTestsFailed.log, "N:NAME"), with
// no times of its own. A stage that was not asked for is not counted.
const failed = [...stages.values()].filter((entry) => entry.status !== 0).length;
const failedLog = join(folder, 'Testing', 'Temporary', 'LastTestsFailed.log');
const skipped = existsSync(failedLog)
  ? readFileSync(failedLog, 'utf8')
      .split('\n')
      .map((line) => line.split(':')[1])
      .filter((name) => name && !stages.has(name)).length
  : 0;
console.log(`stages: ${stages.size - failed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}`);
