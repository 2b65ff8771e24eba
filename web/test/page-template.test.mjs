// The page's template (page-template.mjs): its places are found however
// index.html is written (formatted, attributes in another order, a void
// element closed or not), its comments are left out, everything else is
// kept byte for byte, the
// policy allows exactly what was put in, and a page without a place, or
// with one twice, is refused.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { test } from 'node:test';
import { carriedProgram } from '../program-block.mjs';
import { filledPage, readPolicy, writePolicy } from '../page-template.mjs';

const PARTS = { style: 'p{}', start: 'go()', main: 'run()', program: Uint8Array.of(0, 97, 115, 109) };
const hash = (text) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
const POLICY = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; object-src 'none'";
const page = (head, body = '<script type="module" src="main.js"></script>') =>
  `<!doctype html>\n<html>\n<head>\n${head}\n</head>\n<body>\n  <p>Texte &amp; "suite"</p>\n  ${body}\n</body>\n</html>\n`;
const HEAD = [
  `  <meta http-equiv="Content-Security-Policy" content="${POLICY}">`,
  '  <link rel="stylesheet" href="style.css">',
  '  <script src="start.js"></script>',
].join('\n');

test('the places are filled however the page is written, and nothing else changes', () => {
  const FILLED = [
    `  <meta http-equiv="Content-Security-Policy" content="default-src 'self'; script-src ${hash('go()')} ${hash('run()')} 'wasm-unsafe-eval'; style-src ${hash('p{}')}; object-src 'none'; worker-src 'self'">`,
    '  <style>p{}</style>',
    '  <script id="program" type="application/wasm" data-encoding="hex">0061736d</script>',
    '  <script>go()</script>',
  ].join('\n');
  const variants = {
    'as written': [page(HEAD), page(FILLED, '<script>run()</script>')],
    formatted: [
      page(
        [
          '    <meta',
          '      http-equiv="Content-Security-Policy"',
          `      content="${POLICY}"`,
          '    />',
          '    <link href="style.css" rel="stylesheet" />',
          '    <script src="start.js"></script>',
        ].join('\n'),
      ),
      page(
        [
          `    <meta\n      http-equiv="Content-Security-Policy"\n      ${FILLED.split('\n')[0].match(/content=".*"/)[0]}\n    />`,
          '    <style>p{}</style>',
          '    <script id="program" type="application/wasm" data-encoding="hex">0061736d</script>',
          '    <script>go()</script>',
        ].join('\n'),
        '<script>run()</script>',
      ),
    ],
  };
  // The sources' comments are left out, with the lines they took alone.
  variants['with comments'] = [
    page(
      `  <!-- What the build puts in:\n       the style, the scripts. -->\n${HEAD}`,
      '<!-- x --><script type="module" src="main.js"></script>',
    ),
    page(FILLED, '<script>run()</script>'),
  ];
  for (const [name, [template, expected]] of Object.entries(variants)) {
    const built = filledPage(template, PARTS);
    assert.equal(built, expected, name);
    assert.deepEqual(carriedProgram(built), Buffer.from(PARTS.program), name);
  }
});

test('a page without one of its places, or with one twice, is refused', () => {
  const cases = [
    [page(HEAD.replace('href="style.css"', 'href="other.css"')), /one <link rel="stylesheet" href="style.css">, not 0/],
    [page(`${HEAD}\n  <script src="start.js"></script>`), /one <script src="start.js">, not 2/],
    [page(HEAD, ''), /one <script type="module" src="main.js">, not 0/],
    [page(HEAD.replace(/ content="[^"]*"/, '')), /has no content/],
  ];
  for (const [template, error] of cases) assert.throws(() => filledPage(template, PARTS), error);
});

test('a policy is read as directives and written out again', () => {
  for (const [text, written] of [
    [POLICY, POLICY],
    ["script-src 'self'  'unsafe-eval' ;  img-src *;", "script-src 'self' 'unsafe-eval'; img-src *"],
    ['', ''],
  ]) {
    assert.equal(writePolicy(readPolicy(text)), written);
  }
  assert.deepEqual(
    [...readPolicy("script-src 'self' 'unsafe-eval'; img-src *")],
    [
      ['script-src', ["'self'", "'unsafe-eval'"]],
      ['img-src', ['*']],
    ],
  );
});
