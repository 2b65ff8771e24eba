// The icon (icon.mjs) as files, for the desktop's menu and the Windows
// program: FOLDER/icon.svg, and FOLDER/icon-SIZE.png for each SIZE given.
//
//   node web/make-icons.mjs FOLDER SIZE...
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { iconPng, iconSvg } from './icon.mjs';

const [folder, ...sizes] = process.argv.slice(2);
if (!folder || !sizes.every((size) => /^[1-9][0-9]*$/.test(size) && Number(size) <= 1024)) {
  console.error('usage: node make-icons.mjs FOLDER SIZE... (each SIZE a number of pixels, 1 to 1024)');
  process.exit(2);
}
mkdirSync(folder, { recursive: true });
writeFileSync(join(folder, 'icon.svg'), iconSvg());
for (const size of sizes) writeFileSync(join(folder, `icon-${size}.png`), iconPng(Number(size)));
