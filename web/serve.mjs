// Serves the built site on this machine, as any static host would: plain
// files, gzip when the browser asks for it, nothing outside the folder.
//
//   node web/serve.mjs build-web/site [PORT]     then open the address shown
//
// The tests and measurements use it too.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
};

// Serves `folder` on 127.0.0.1 at `port` (any free one by default);
// resolves to { url, close() }.
export async function serve(folder, port = 0) {
  const root = normalize(folder + sep);
  // Compressed once per file and content, as a static host keeps it, not
  // again on every request.
  const gzipped = new Map();
  const compressed = (file, body) => {
    const kept = gzipped.get(file);
    if (kept?.body.equals(body)) return kept.gzip;
    const gzip = gzipSync(body, { level: 9 });
    gzipped.set(file, { body, gzip });
    return gzip;
  };
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
    if (request.method !== 'GET' || !file.startsWith(root)) {
      response.writeHead(404).end();
      return;
    }
    let body;
    try {
      body = await readFile(file);
    } catch {
      response.writeHead(404).end();
      return;
    }
    const headers = { 'Content-Type': TYPES[extname(file)] ?? 'text/plain; charset=utf-8' };
    if (/\bgzip\b/.test(request.headers['accept-encoding'] ?? '')) {
      body = compressed(file, body);
      headers['Content-Encoding'] = 'gzip';
    }
    response.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const [folder = 'build-web/site', port = '8000'] = process.argv.slice(2);
  const { url } = await serve(folder, Number(port));
  console.log(`Serving ${folder} at ${url} (Ctrl-C stops)`);
}
