// The page as the build fills it in: index.html, as it is served while
// working on it, is the template; its places are elements found by parsing
// it, not by its spelling, so that it is formatted like any other file.
// The style sheet's link becomes the style itself, start.js's script the
// program's data block and start.js itself, main.js's the bundled
// main.js; the page's Content-Security-Policy, read as directives, allows
// these by their SHA-256 and is written out again.
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import { programBlock } from './program-block.mjs';

const sha256 = (data) => createHash('sha256').update(data).digest();

// The places in index.html the build fills, each an element found by its
// tag and attributes: the policy's meta element, the style sheet's link,
// and the two scripts. Everything around them is kept byte for byte.
const PLACES = {
  policy: { tag: 'meta', attributes: { 'http-equiv': 'Content-Security-Policy' } },
  style: { tag: 'link', attributes: { rel: 'stylesheet', href: 'style.css' } },
  start: { tag: 'script', attributes: { src: 'start.js' } },
  main: { tag: 'script', attributes: { type: 'module', src: 'main.js' } },
};

// Each place's element in `page` (parsed by parse5, with where each node
// and attribute lies in the text); there must be exactly one of each.
export function placesIn(page) {
  // parse5 as Debian ships it: its CommonJS build, found through NODE_PATH
  // (the callers set it to /usr/share/nodejs, where Debian's own node
  // looks anyway).
  const { parse } = createRequire(import.meta.url)('parse5');
  const found = Object.fromEntries(Object.keys(PLACES).map((name) => [name, []]));
  found.comments = [];
  const visit = (node) => {
    if (node.nodeName === '#comment') found.comments.push(node);
    for (const [name, { tag, attributes }] of Object.entries(PLACES)) {
      const has = ([key, value]) => node.attrs.some((attribute) => attribute.name === key && attribute.value === value);
      if (node.tagName === tag && Object.entries(attributes).every(has)) found[name].push(node);
    }
    for (const child of node.childNodes ?? []) visit(child);
  };
  visit(parse(page, { sourceCodeLocationInfo: true }));
  for (const [name, { tag, attributes }] of Object.entries(PLACES)) {
    const nodes = found[name];
    const element = `<${tag} ${Object.entries(attributes)
      .map(([key, value]) => `${key}="${value}"`)
      .join(' ')}>`;
    if (nodes.length !== 1) throw new Error(`index.html must have one ${element}, not ${nodes.length}`);
  }
  return {
    ...Object.fromEntries(Object.keys(PLACES).map((name) => [name, found[name][0]])),
    comments: found.comments,
  };
}

// A Content-Security-Policy as its directives, each name with its sources
// in order; and back to text.
export const readPolicy = (text) =>
  new Map(
    text
      .split(';')
      .map((directive) => directive.trim().split(/\s+/))
      .filter(([name]) => name !== '')
      .map(([name, ...sources]) => [name, sources]),
  );
export const writePolicy = (policy) => [...policy].map(([name, sources]) => [name, ...sources].join(' ')).join('; ');

// The page (index.html's text) with its style sheet, the program and its
// scripts (their text; the program's bytes) in it, where it links them;
// the style and the scripts allowed by their hashes (and by nothing else:
// workers, the service worker, by the site's own address), the page's own
// policy otherwise unchanged.
export function filledPage(page, { style, start, main, program }) {
  const places = placesIn(page);

  const allowed = (text) => `'sha256-${sha256(text).toString('base64')}'`;
  const content = places.policy.attrs.find(({ name }) => name === 'content');
  if (!content) throw new Error('index.html: the Content-Security-Policy has no content');
  const policy = readPolicy(content.value);
  // The built page loads no script from a file but its service worker:
  // scripts narrow to the two it carries, and workers to the site's own.
  const scripts = policy.get('script-src') ?? [];
  const own = scripts.indexOf("'self'");
  scripts.splice(own === -1 ? 0 : own, own === -1 ? 0 : 1, allowed(start), allowed(main));
  policy.set('script-src', scripts);
  if (own !== -1 && !policy.has('worker-src')) policy.set('worker-src', ["'self'"]);
  policy.set('style-src', [allowed(style)]);

  // The line's indentation before an element, for what goes before it.
  const indentation = ({ startOffset }) => page.slice(page.lastIndexOf('\n', startOffset - 1) + 1, startOffset);
  const quoted = (text) => `"${text.replaceAll('&', '&amp;').replaceAll('"', '&quot;')}"`;
  const at = Object.fromEntries(Object.keys(PLACES).map((name) => [name, places[name].sourceCodeLocation]));
  // The comments are the sources' own: the built page goes without them,
  // and without the lines they took alone.
  const uncommented = places.comments.map(({ sourceCodeLocation: { startOffset, endOffset } }) => {
    const lineStart = page.lastIndexOf('\n', startOffset - 1) + 1;
    const nextBreak = page.indexOf('\n', endOffset);
    const lineEnd = nextBreak < 0 ? page.length : nextBreak;
    const alone = /^\s*$/.test(page.slice(lineStart, startOffset)) && /^\s*$/.test(page.slice(endOffset, lineEnd));
    return [alone ? { startOffset: lineStart, endOffset: lineEnd + 1 } : { startOffset, endOffset }, ''];
  });
  const edits = [
    [at.policy.attrs.content, `content=${quoted(writePolicy(policy))}`],
    [at.style, `<style>${style}</style>`],
    [at.start, `${programBlock(program)}\n${indentation(at.start)}<script>${start}</script>`],
    [at.main, `<script>${main}</script>`],
    ...uncommented,
  ].sort(([a], [b]) => b.startOffset - a.startOffset);
  let built = page;
  for (const [{ startOffset, endOffset }, text] of edits) {
    built = built.slice(0, startOffset) + text + built.slice(endOffset);
  }
  return built;
}
