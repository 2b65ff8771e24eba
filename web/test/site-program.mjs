// The program a built site carries: the WebAssembly module in the page's
// data block #program (base64), as the page itself runs it.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

export function siteProgram(site) {
  const page = readFileSync(join(site, 'index.html'), 'utf8');
  const carried = page.match(
    /<script id="program" type="application\/wasm" data-encoding="base64">([A-Za-z0-9+/=]+)<\/script>/,
  );
  if (!carried) throw new Error(`${site}/index.html carries no program`);
  return Buffer.from(carried[1], 'base64');
}
