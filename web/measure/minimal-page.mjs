// The limit of the page's design, for measures side by side with it:
// minimal pages that run the site's own program with five WASI functions
// and write its words into a <pre>, up to its first read, with no style,
// no worker and nothing else. One carries the program as the site does,
// inline in hexadecimal; the other fetches it as drill.wasm.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { siteProgram } from '../program-block.mjs';

const MINIMAL = `<!doctype html>
<html lang="fr">
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tables de multiplication</title>
<pre id="out" elementtiming="dialogue"></pre>
<script>
const out = document.getElementById('out');
const decoder = new TextDecoder();
const STOP = new Error('stop');
let memory;
const wasi = {
  clock_time_get(id, precision, at) {
    new DataView(memory.buffer).setBigUint64(at, BigInt(Date.now()) * 1000000n, true);
    return 0;
  },
  fd_write(fd, iovs, count, written) {
    const view = new DataView(memory.buffer);
    let text = '';
    let total = 0;
    for (let i = 0; i < count; i++) {
      const at = view.getUint32(iovs + 8 * i, true);
      const length = view.getUint32(iovs + 8 * i + 4, true);
      text += decoder.decode(new Uint8Array(memory.buffer, at, length), { stream: true });
      total += length;
    }
    out.textContent += text;
    view.setUint32(written, total, true);
    return 0;
  },
  fd_read() { throw STOP; },
  proc_exit() { throw STOP; },
  poll_oneoff: () => 0,
};
PROGRAM.then((module) => WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi })).then((instance) => {
  memory = instance.exports.memory;
  try {
    instance.exports._start();
  } catch (error) {
    if (error !== STOP) throw error;
  }
});
</script>
</html>
`;

// Writes the minimal pages for the program `site` carries into folders of
// `work`; gives [{ name, folder }], the inline one first.
export function writeMinimalPages(site, work) {
  const program = siteProgram(site);
  // The program inline, compiled from its head as the site's start.js
  // does; or fetched.
  const INLINE =
    `<script id="program" type="application/wasm">${program.toString('hex')}</script>\n` +
    `<script>const PROGRAM = WebAssembly.compile(Uint8Array.fromHex(document.getElementById('program').textContent));</script>\n`;
  const FETCHED = `<script>const PROGRAM = WebAssembly.compileStreaming(fetch('drill.wasm'));</script>\n`;
  return [
    ['minimal page, program inline', INLINE],
    ['minimal page, program fetched', FETCHED],
  ].map(([name, head]) => {
    const folder = join(work, name.replace(/\W+/g, '-'));
    mkdirSync(folder);
    writeFileSync(join(folder, 'drill.wasm'), program);
    writeFileSync(join(folder, 'index.html'), MINIMAL.replace('<title>', `${head}<title>`));
    return { name, folder };
  });
}
