// Serves the built site on this machine, as any static host would: plain
// files, gzip when the browser asks for it, and nothing outside the folder,
// whatever the request or the links inside the folder say.
//
//   node web/serve.mjs build-web/site [PORT]     then open the address shown
//
// The tests and measurements use it too.
import { createServer } from 'node:http';
import { readFile, realpath, stat } from 'node:fs/promises';
import { extname, join, sep } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
};

// Why a folder cannot be served, or undefined when it can.
async function unservable(folder) {
  try {
    await stat(join(folder, 'index.html'));
    return undefined;
  } catch {
    return `${folder} has no index.html: build the site first (bash web/build-site.sh)`;
  }
}

// The file a request path names, with every link resolved, or undefined
// when there is none inside `root` (itself resolved). A path that is not
// valid percent-encoding throws URIError.
async function fileFor(root, requestUrl) {
  const path = decodeURIComponent(new URL(requestUrl, 'http://localhost').pathname);
  if (path.includes('\0')) return undefined;
  let file;
  try {
    file = await realpath(join(root, path.endsWith('/') ? path + 'index.html' : path));
  } catch {
    return undefined;
  }
  if (!file.startsWith(root + sep)) return undefined;
  return (await stat(file)).isFile() ? file : undefined;
}

// Serves `folder` at `port` (any free one by default) on 127.0.0.1;
// resolves to { url, close() }. Rejects, with a message for people, when
// the folder has no index.html or the port is taken.
export async function serve(folder, port = 0) {
  const problem = await unservable(folder);
  if (problem) throw new Error(problem);
  const root = await realpath(folder);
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
  const answer = async (request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    let file;
    try {
      file = await fileFor(root, request.url);
    } catch {
      response.writeHead(400).end(); // not valid percent-encoding
      return;
    }
    if (!file) {
      response.writeHead(404).end();
      return;
    }
    let body = await readFile(file);
    const headers = { 'Content-Type': TYPES[extname(file)] ?? 'text/plain; charset=utf-8' };
    if (/\bgzip\b/.test(request.headers['accept-encoding'] ?? '')) {
      body = compressed(file, body);
      headers['Content-Encoding'] = 'gzip';
    }
    headers['Content-Length'] = body.length;
    response.writeHead(200, headers).end(request.method === 'HEAD' ? undefined : body);
  };
  const server = createServer((request, response) => {
    // Whatever goes wrong with one request, the server goes on serving.
    answer(request, response).catch(() => {
      if (!response.headersSent) response.writeHead(500);
      response.end();
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', (error) =>
      reject(error.code === 'EADDRINUSE' ? new Error(`port ${port} is already in use: choose another`) : error),
    );
    server.listen(port, '127.0.0.1', resolve);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const [folder = 'build-web/site', port = '8000'] = process.argv.slice(2);
  try {
    const { url } = await serve(folder, Number(port));
    console.log(`Serving ${folder} at ${url} (Ctrl-C stops)`);
  } catch (error) {
    console.error(`serve.mjs: ${error.message}`);
    process.exit(1);
  }
}
