// The site, made from the page's sources in web/page/ and the program
// (drill.wasm):
//  - index.html, with its style sheet, the program and its scripts inside
//    it, so that a first visit asks for nothing but the page before the
//    first question, and the program compiles while the page is laid out.
//    esbuild makes the style sheet and the scripts: start.js, in the head,
//    and main.js with the modules it imports, bundled into one function
//    scope; each is minified. The program goes into a data block
//    (#program), in hexadecimal, before start.js. The page's
//    Content-Security-Policy allows exactly this style and these scripts,
//    by their SHA-256; a page opened as a file runs them too, and then
//    says how to open it. page-template.mjs puts them in the page;
//  - the icon ("2×3", drawn in icon.mjs), as SVG and as PNG of 192 and
//    512 pixels, in the page's own colours (style.css's variables);
//  - the web app manifest, in French, in the same colours;
//  - the service worker, bundled and minified by esbuild, given the
//    site's files with the SHA-256 of each and a build name made from
//    them, so that a new build replaces the cache and keeps nothing but
//    its own files.
//
//   node web/make-site.mjs SITE-FOLDER PROGRAM [PAGE-FOLDER]
//   node web/make-site.mjs --list       the files it makes, one a line
//                                       (for web/CMakeLists.txt)
//
// PROGRAM: drill.wasm, as the page runs it; PAGE-FOLDER: the page's
// sources (default: page/ beside this file).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { iconColours, iconPng, iconSvg } from './icon.mjs';
import { filledPage } from './page-template.mjs';

// What is made here, besides the worker, each by a function, written once;
// the worker's list and the build's name come from the same contents.
const WORKER = 'service-worker.js';
const makers = {
  'icon-192.png': () => iconPng(192, colours),
  'icon-512.png': () => iconPng(512, colours),
  'icon.svg': () => iconSvg(colours),
  'index.html': () => builtPage(),
  'manifest.webmanifest': () => `${JSON.stringify(manifest, null, 2)}\n`,
};
if (process.argv[2] === '--list') {
  console.log([...Object.keys(makers), WORKER].join('\n'));
  process.exit(0);
}

const [site, programFile, source = new URL('page/', import.meta.url).pathname] = process.argv.slice(2);
if (!site || !programFile) {
  console.error('usage: node make-site.mjs SITE-FOLDER PROGRAM [PAGE-FOLDER]');
  process.exit(2);
}

// The page's colours and its icon, drawn in icon.mjs, from style.css.
const colours = iconColours(readFileSync(join(source, 'style.css'), 'utf8'));
const { background } = colours;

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

// Stops the build, naming the step, where a step made nothing: a tool
// that exits with success and writes nothing would give a page that
// never starts.
function made(step, output) {
  if (output.length === 0) {
    console.error(`make-site.mjs: ${step}: nothing was made`);
    process.exit(1);
  }
  return output;
}

// esbuild, as Debian ships it, on one of the page's files.
const esbuild = (file, ...options) =>
  made(
    `esbuild on ${file}`,
    execFileSync('esbuild', [join(source, file), '--minify', '--charset=utf8', '--log-level=warning', ...options], {
      encoding: 'utf8',
    }).trim(),
  );

// The program, as wasm-opt left it: a WebAssembly module, not an empty or
// missing file.
function program() {
  let bytes;
  try {
    bytes = readFileSync(programFile);
  } catch (error) {
    console.error(`make-site.mjs: the program ${programFile} (wasm-opt's output) cannot be read: ${error.message}`);
    process.exit(1);
  }
  made(`wasm-opt (${programFile})`, bytes);
  if (!bytes.subarray(0, 4).equals(Buffer.from('\0asm', 'latin1'))) {
    console.error(`make-site.mjs: the program ${programFile} (wasm-opt's output) is not a WebAssembly module`);
    process.exit(1);
  }
  return bytes;
}
const sha256 = (data) => createHash('sha256').update(data).digest();

// The page: its sources' index.html with its style sheet, the program and
// its scripts in it (page-template.mjs).
function builtPage() {
  return filledPage(readFileSync(join(source, 'index.html'), 'utf8'), {
    style: esbuild('style.css'),
    start: esbuild('start.js', '--bundle', '--format=iife'),
    main: esbuild('main.js', '--bundle', '--format=iife'),
    program: program(),
  });
}

const contents = Object.fromEntries(Object.entries(makers).map(([file, make]) => [file, made(file, make())]));
for (const [file, content] of Object.entries(contents)) writeFileSync(join(site, file), content);

// Every file of the site but the worker itself, in a fixed order, with
// its SHA-256; the build's name is made from them all. The PNG icons serve
// installing, which needs the network anyway: the worker leaves them out,
// and a first visit costs that much less. The page is kept under its
// folder's address, as it is opened.
const digests = Object.keys(contents)
  .sort()
  .map((file) => [file, sha256(contents[file]).toString('hex')]);
const build = sha256(digests.map(([file, digest]) => `${file}\0${digest}\0`).join(''))
  .toString('hex')
  .slice(0, 16);
const files = Object.fromEntries(
  digests
    .filter(([file]) => !file.endsWith('.png'))
    .map(([file, digest]) => [file === 'index.html' ? './' : file, digest]),
);
writeFileSync(
  join(site, WORKER),
  `${esbuild(WORKER, '--bundle', `--define:BUILD=${JSON.stringify(build)}`, `--define:FILES=${JSON.stringify(files)}`)}\n`,
);
console.log(`service worker: ${Object.keys(files).length} files, build ${build}`);
