// The program's data block in the built page: the WebAssembly module in
// hexadecimal, in a script element the browser does not run (#program),
// read by start.js. Hexadecimal rather than base64: in the gzipped page it
// costs about 4,050 bytes against base64's 4,780 for today's 7 KB module,
// since gzip finds the module's repeats again in its digits, which base64's
// three-byte groups shift; and it decodes as fast (Uint8Array.fromHex, or
// a loop where that is missing). This module writes it for make-site.mjs,
// and reads it back for the tests, the measures and the checks of a fresh
// machine.
//
//   node web/program-block.mjs PAGE    prints the size of the program PAGE
//                                      carries; exits 1 when it carries none
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const OPEN = '<script id="program" type="application/wasm" data-encoding="hex">';
const CLOSE = '</script>';

// The block that carries `program` (bytes).
export const programBlock = (program) => `${OPEN}${Buffer.from(program).toString('hex')}${CLOSE}`;

// The program a page (its text) carries, as bytes; null when it carries
// none.
export function carriedProgram(page) {
  const at = page.indexOf(OPEN);
  if (at < 0) return null;
  const start = at + OPEN.length;
  const end = page.indexOf(CLOSE, start);
  if (end < 0) return null;
  const hex = page.slice(start, end);
  return /^(?:[0-9a-f]{2})+$/.test(hex) ? Buffer.from(hex, 'hex') : null;
}

// The program a built site (its folder) carries.
export function siteProgram(site) {
  const program = carriedProgram(readFileSync(join(site, 'index.html'), 'utf8'));
  if (program === null) throw new Error(`${site}/index.html carries no program`);
  return program;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const page = process.argv[2];
  const program = page ? carriedProgram(readFileSync(page, 'utf8')) : null;
  if (program === null) {
    console.error(page ? `${page} carries no program` : 'usage: node program-block.mjs PAGE');
    process.exit(page ? 1 : 2);
  }
  console.log(`${program.length} bytes`);
}
