// The site, made from the page's sources in web/page/ and the program
// (drill.wasm):
//  - index.html, with its style sheet, the program and its scripts inside
//    it, so that a first visit asks for nothing but the page before the
//    first question, and the program compiles while the page is laid out.
//    esbuild makes the style sheet and the scripts: start.js, in the head,
//    and main.js with the modules it imports, bundled into one function
//    scope; each is minified. The program goes into a data block
//    (#program), in base64, before start.js. The page's
//    Content-Security-Policy allows exactly this style and these scripts,
//    by their SHA-256; a page opened as a file runs them too, and then
//    says how to open it;
//  - the icon ("2×3"), as SVG and as PNG of 192 and 512 pixels, drawn here
//    from one description, in the page's own colours (style.css's
//    variables), the same bytes whatever Node.js runs this;
//  - the web app manifest, in French, in the same colours;
//  - the service worker, minified by esbuild, given the site's files with
//    the SHA-256 of each and a build name made from them, so that a new
//    build replaces the cache and keeps nothing but its own files.
//
//   node web/make-site.mjs SITE-FOLDER PROGRAM [PAGE-FOLDER]
//
// PROGRAM: drill.wasm, as the page runs it; PAGE-FOLDER: the page's
// sources (default: page/ beside this file).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { constants as zlibConstants, deflateSync } from 'node:zlib';

const [site, programFile, source = new URL('page/', import.meta.url).pathname] = process.argv.slice(2);
if (!site || !programFile) {
  console.error('usage: node make-site.mjs SITE-FOLDER PROGRAM [PAGE-FOLDER]');
  process.exit(2);
}

// The page's colours, from style.css, the one place they are written.
const css = readFileSync(join(source, 'style.css'), 'utf8');
const colour = (name) => {
  const found = css.match(new RegExp(`--${name}:\\s*(#[0-9a-fA-F]{6})\\s*;`));
  if (!found) throw new Error(`style.css has no colour --${name}`);
  return found[1].toLowerCase();
};
const background = colour('background');
const accent = colour('accent');

// The icon: "2×3", a multiplication a child reads as one (a lone × reads
// as "close" or "wrong"), in a 100-unit square, inside the middle 80% that
// a maskable icon keeps. Everything is a rectangle, turned about its own
// centre by `turn` degrees: the digits are the bars of a seven-segment
// display, the sign two bars crossed.
const DIGIT = { width: 18, height: 32, bar: 5 };
const SEGMENTS = { 2: 'abged', 3: 'abgcd' };
function digit(value, x, y) {
  const { width: w, height: h, bar: t } = DIGIT;
  const half = h / 2 + t / 2;
  const at = {
    a: [x, y, w, t],
    b: [x + w - t, y, t, half],
    c: [x + w - t, y + h / 2 - t / 2, t, half],
    d: [x, y + h - t, w, t],
    e: [x, y + h / 2 - t / 2, t, half],
    f: [x, y, t, half],
    g: [x, y + h / 2 - t / 2, w, t],
  };
  return [...SEGMENTS[value]].map((segment) => at[segment]);
}
const SIGN = { length: 20, bar: 5 };
const top = 50 - DIGIT.height / 2;
const shapes = [
  ...digit(2, 15, top).map(([x, y, w, h]) => ({ x, y, w, h, turn: 0 })),
  ...[45, -45].map((turn) => ({ x: 50 - SIGN.length / 2, y: 50 - SIGN.bar / 2, w: SIGN.length, h: SIGN.bar, turn })),
  ...digit(3, 67, top).map(([x, y, w, h]) => ({ x, y, w, h, turn: 0 })),
];
const svg =
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">` +
  `<rect width="100" height="100" fill="${background}"/>` +
  `<g fill="${accent}">` +
  shapes
    .map(({ x, y, w, h, turn }) => {
      const turned = turn ? ` transform="rotate(${turn} ${x + w / 2} ${y + h / 2})"` : '';
      return `<rect x="${x}" y="${y}" width="${w}" height="${h}"${turned}/>`;
    })
    .join('') +
  `</g></svg>\n`;

// Whether a point (in units of the 100-unit square) is on the drawing.
const onSign = (px, py) =>
  shapes.some(({ x, y, w, h, turn }) => {
    const angle = (-turn * Math.PI) / 180;
    const dx = px - (x + w / 2);
    const dy = py - (y + h / 2);
    const u = dx * Math.cos(angle) - dy * Math.sin(angle);
    const v = dx * Math.sin(angle) + dy * Math.cos(angle);
    return Math.abs(u) <= w / 2 && Math.abs(v) <= h / 2;
  });

// The same drawing in `size` × `size` pixels, each pixel the mean of 4 × 4
// samples, as a PNG whose palette holds the 17 shades from background to
// accent: a pixel's index is how many of its samples fall on the drawing.
// Indices repeat in runs, which zlib's run-length strategy packs well; it
// also packs them into the same bytes whatever zlib the build's Node.js
// carries, unlike the default strategy, whose matches vary between zlib's
// versions and forks.
const SAMPLES = 4;
function png(size) {
  const rgb = (hex) => [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
  const [from, to] = [rgb(background), rgb(accent)];
  const shades = SAMPLES * SAMPLES + 1;
  const palette = Buffer.alloc(3 * shades);
  for (let covered = 0; covered < shades; covered++) {
    const share = covered / (shades - 1);
    for (let c = 0; c < 3; c++) palette[3 * covered + c] = Math.round(from[c] + (to[c] - from[c]) * share);
  }
  const rows = Buffer.alloc(size * (1 + size)); // each row: filter byte 0, then indices
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let covered = 0;
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          const px = ((x + (sx + 0.5) / SAMPLES) * 100) / size;
          const py = ((y + (sy + 0.5) / SAMPLES) * 100) / size;
          if (onSign(px, py)) covered++;
        }
      }
      rows[y * (1 + size) + 1 + x] = covered;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 3, 0, 0, 0], 8); // 8 bits, palette, deflate, no filter set, no interlace
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('PLTE', palette),
    chunk('IDAT', deflateSync(rows, { level: 9, strategy: zlibConstants.Z_RLE })),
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

// esbuild, as Debian ships it, on one of the page's files.
const esbuild = (file, ...options) =>
  execFileSync('esbuild', [join(source, file), '--minify', '--charset=utf8', '--log-level=warning', ...options], {
    encoding: 'utf8',
  }).trim();
const sha256 = (data) => createHash('sha256').update(data).digest();

// The page: its style sheet, the program and its scripts in it, where the
// sources link them; the style and the scripts allowed by their hashes.
const STYLE_LINK = '<link rel="stylesheet" href="style.css">';
const START = '<script src="start.js"></script>';
const MAIN = '<script type="module" src="main.js"></script>';
const style = esbuild('style.css');
const start = esbuild('start.js', '--bundle', '--format=iife');
const main = esbuild('main.js', '--bundle', '--format=iife');
const program = readFileSync(programFile).toString('base64');
let page = readFileSync(join(source, 'index.html'), 'utf8');
for (const needed of [STYLE_LINK, START, MAIN, "script-src 'self'", "style-src 'self'"]) {
  if (page.split(needed).length !== 2) throw new Error(`index.html must hold ${needed} once`);
}
const allowed = (text) => `'sha256-${sha256(text).toString('base64')}'`;
page = page
  .replace(STYLE_LINK, () => `<style>${style}</style>`)
  .replace(
    START,
    () =>
      `<script id="program" type="application/wasm" data-encoding="base64">${program}</script>\n` +
      `  <script>${start}</script>`,
  )
  .replace(MAIN, () => `<script>${main}</script>`)
  .replace("script-src 'self'", () => `script-src 'self' ${allowed(start)} ${allowed(main)}`)
  .replace("style-src 'self'", () => `style-src ${allowed(style)}`);

// What is made here, besides the worker, written once; the worker's list
// and the build's name come from the same contents.
const made = {
  'icon-192.png': png(192),
  'icon-512.png': png(512),
  'icon.svg': svg,
  'index.html': page,
  'manifest.webmanifest': `${JSON.stringify(manifest, null, 2)}\n`,
};
for (const [file, content] of Object.entries(made)) writeFileSync(join(site, file), content);

// Every file of the site but the worker itself, in a fixed order, with
// its SHA-256; the build's name is made from them all. The PNG icons serve
// installing, which needs the network anyway: the worker leaves them out,
// and a first visit costs that much less. The page is kept under its
// folder's address, as it is opened.
const digests = Object.keys(made)
  .sort()
  .map((file) => [file, sha256(made[file]).toString('hex')]);
const build = sha256(digests.map(([file, digest]) => `${file}\0${digest}\0`).join(''))
  .toString('hex')
  .slice(0, 16);
const files = Object.fromEntries(
  digests
    .filter(([file]) => !file.endsWith('.png'))
    .map(([file, digest]) => [file === 'index.html' ? './' : file, digest]),
);
const WORKER = 'service-worker.js';
writeFileSync(
  join(site, WORKER),
  `${esbuild(WORKER, `--define:BUILD=${JSON.stringify(build)}`, `--define:FILES=${JSON.stringify(files)}`)}\n`,
);
console.log(`service worker: ${Object.keys(files).length} files, build ${build}`);
