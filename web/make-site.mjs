// The build's last step for the site: what is made from the rest.
//  - page.js, the page's modules in one file (fewer requests before the
//    first question): each module in the order of its imports, its import
//    lines and export keywords taken out, and lines that are only
//    comments dropped;
//  - the icon, as SVG and as PNG of 192 and 512 pixels, drawn here from one
//    description, in the page's own colours (style.css's variables);
//  - the web app manifest, in French, in the same colours;
//  - the service worker, with the list of the site's files and a cache
//    name made from their content, so that a new build replaces the cache.
//
//   node web/make-site.mjs SITE-FOLDER FILE...
//
// The FILEs are the site's other files, already in SITE-FOLDER (names
// relative to it): the worker keeps them and what is made here, and
// nothing else that may lie in the folder from an earlier build.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

const [site, ...siteFiles] = process.argv.slice(2);
if (!site || siteFiles.length === 0) {
  console.error('usage: node make-site.mjs SITE-FOLDER FILE...');
  process.exit(2);
}
const source = new URL('.', import.meta.url).pathname;

// The page's colours, from style.css, the one place they are written.
const css = readFileSync(join(source, 'style.css'), 'utf8');
const colour = (name) => {
  const found = css.match(new RegExp(`--${name}:\\s*(#[0-9a-fA-F]{6})\\s*;`));
  if (!found) throw new Error(`style.css has no colour --${name}`);
  return found[1].toLowerCase();
};
const background = colour('background');
const accent = colour('accent');

// The icon: a multiplication sign, two bars crossing at the centre of a
// square, in a 100-unit square.
const BAR_LENGTH = 56;
const BAR_WIDTH = 14;
const svg =
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">` +
  `<rect width="100" height="100" fill="${background}"/>` +
  `<g fill="${accent}" transform="rotate(45 50 50)">` +
  `<rect x="${50 - BAR_LENGTH / 2}" y="${50 - BAR_WIDTH / 2}" width="${BAR_LENGTH}" height="${BAR_WIDTH}"/>` +
  `<rect x="${50 - BAR_WIDTH / 2}" y="${50 - BAR_LENGTH / 2}" width="${BAR_WIDTH}" height="${BAR_LENGTH}"/>` +
  `</g></svg>\n`;

// Whether a point (in units of the 100-unit square) is on the sign.
const onSign = (x, y) => {
  const u = Math.abs((x - 50 + (y - 50)) / Math.SQRT2);
  const v = Math.abs((x - 50 - (y - 50)) / Math.SQRT2);
  const along = BAR_LENGTH / 2;
  const across = BAR_WIDTH / 2;
  return (u <= along && v <= across) || (u <= across && v <= along);
};

// The same drawing in `size` × `size` pixels, each pixel the mean of 4 × 4
// samples, as an RGB PNG.
function png(size) {
  const rgb = (hex) => [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
  const [from, to] = [rgb(background), rgb(accent)];
  const SAMPLES = 4;
  const rows = Buffer.alloc(size * (1 + 3 * size)); // each row: filter byte 0, then pixels
  for (let y = 0; y < size; y++) {
    const row = y * (1 + 3 * size);
    for (let x = 0; x < size; x++) {
      let covered = 0;
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          const px = ((x + (sx + 0.5) / SAMPLES) * 100) / size;
          const py = ((y + (sy + 0.5) / SAMPLES) * 100) / size;
          if (onSign(px, py)) covered++;
        }
      }
      const share = covered / (SAMPLES * SAMPLES);
      for (let c = 0; c < 3; c++) rows[row + 1 + 3 * x + c] = Math.round(from[c] + (to[c] - from[c]) * share);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB, deflate, no filter set, no interlace
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function chunk(type, data) {
  const typed = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  let crc = 0xffffffff;
  for (const byte of typed) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const check = Buffer.alloc(4);
  check.writeUInt32BE((crc ^ 0xffffffff) >>> 0);
  return Buffer.concat([length, typed, check]);
}

const manifest = {
  name: 'Tables de multiplication',
  short_name: 'Tables',
  description: 'Exercez vos tables de multiplication.',
  lang: 'fr',
  dir: 'ltr',
  start_url: './',
  scope: './',
  display: 'standalone',
  background_color: background,
  theme_color: background,
  icons: [
    { src: 'icon.svg', sizes: 'any', type: 'image/svg+xml' },
    { src: 'icon-192.png', sizes: '192x192', type: 'image/png', purpose: 'any maskable' },
    { src: 'icon-512.png', sizes: '512x512', type: 'image/png', purpose: 'any maskable' },
  ],
};

// The page's modules, each after those it imports; main.js last.
const MODULES = ['wasi.js', 'line-discipline.js', 'console-view.js', 'pad.js', 'main.js'];
const bundle = MODULES.map((module) =>
  readFileSync(join(source, module), 'utf8')
    .split('\n')
    .filter((line) => !/^\s*\/\//.test(line) && !/^import .* from '\.\/[\w-]+\.js';$/.test(line))
    .map((line) => line.replace(/^export /, '').trimStart())
    .filter((line) => line !== '')
    .join('\n'),
);
const imports = bundle.join('\n').match(/^import .*$/m);
if (imports) throw new Error(`page.js would keep an import: ${imports[0]}`);
writeFileSync(join(site, 'page.js'), `// The page's scripts, gathered by web/make-site.mjs from ${MODULES.join(', ')}.\n${bundle.join('\n')}\n`);

writeFileSync(join(site, 'icon.svg'), svg);
writeFileSync(join(site, 'icon-192.png'), png(192));
writeFileSync(join(site, 'icon-512.png'), png(512));
writeFileSync(join(site, 'manifest.webmanifest'), `${JSON.stringify(manifest, null, 2)}\n`);

// Every file of the site but the worker itself, in a fixed order; the
// page is kept under its folder's address, as it is opened.
const WORKER = 'service-worker.js';
const made = ['page.js', 'icon.svg', 'icon-192.png', 'icon-512.png', 'manifest.webmanifest'];
const kept = [...new Set([...siteFiles, ...made])].filter((file) => file !== WORKER).sort();
const hash = createHash('sha256');
for (const file of kept) hash.update(`${file}\0`).update(readFileSync(join(site, file))).update('\0');
const cacheName = `drill-${hash.digest('hex').slice(0, 16)}`;
// The PNG icons serve installing, which needs the network anyway; the
// worker leaves them out, and a first visit costs that much less.
const list = ['./', ...kept.filter((file) => file !== 'index.html' && !file.endsWith('.png'))];

const worker = readFileSync(join(source, WORKER), 'utf8')
  .replace(/^const CACHE = .*;$/m, `const CACHE = ${JSON.stringify(cacheName)};`)
  .replace(/^const FILES = .*;$/m, `const FILES = ${JSON.stringify(list)};`);
if (!worker.includes(cacheName)) throw new Error(`${WORKER} has no line "const CACHE = ...;" to fill in`);
writeFileSync(join(site, WORKER), worker);
console.log(`service worker: ${list.length} files, cache ${cacheName}`);
