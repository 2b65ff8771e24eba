// The drill's icon, drawn once: "2×3", a multiplication a child reads as
// one (a lone × reads as "close" or "wrong"), in the page's own colours
// (style.css's variables). The page, the desktop's menu and the Windows
// program all take it from here, as SVG or as PNG of any size, with the
// same bytes whatever Node.js runs this.
import { readFileSync } from 'node:fs';
import { constants as zlibConstants, deflateSync } from 'node:zlib';

const STYLE = new URL('page/style.css', import.meta.url);

// The icon's two colours, `background` and `accent`, from a style sheet
// (by default the page's), the one place they are written.
export function iconColours(css = readFileSync(STYLE, 'utf8')) {
  const colour = (name) => {
    const found = css.match(new RegExp(`--${name}:\\s*(#[0-9a-fA-F]{6})\\s*;`));
    if (!found) throw new Error(`style.css has no colour --${name}`);
    return found[1].toLowerCase();
  };
  return { background: colour('background'), accent: colour('accent') };
}

// The drawing, in a 100-unit square, inside the middle 80% that a maskable
// icon keeps. Everything is a rectangle, turned about its own centre by
// `turn` degrees: the digits are the bars of a seven-segment display, the
// sign two bars crossed.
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

// The icon as an SVG document.
export function iconSvg({ background, accent } = iconColours()) {
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">` +
    `<rect width="100" height="100" fill="${background}"/>` +
    `<g fill="${accent}">` +
    shapes
      .map(({ x, y, w, h, turn }) => {
        const turned = turn ? ` transform="rotate(${turn} ${x + w / 2} ${y + h / 2})"` : '';
        return `<rect x="${x}" y="${y}" width="${w}" height="${h}"${turned}/>`;
      })
      .join('') +
    `</g></svg>\n`
  );
}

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
export function iconPng(size, { background, accent } = iconColours()) {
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
