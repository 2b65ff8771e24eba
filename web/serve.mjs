// Serves the built site, as any static host would: plain files, gzip when
// the browser asks for it, revalidation by ETag, and nothing outside the
// folder, whatever the request or the links inside the folder say.
//
//   node web/serve.mjs build-web/site [PORT]             this machine only
//   node web/serve.mjs build-web/site [PORT] --network   also the local
//       network, for a tablet or phone on the same Wi-Fi: it prints the
//       addresses to type there
//
// The tests and measurements use it too.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { networkInterfaces } from 'node:os';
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
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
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

// Serves `folder` at `port` (any free one by default) on 127.0.0.1, or on
// every address of this machine when `network` is true; resolves to
// { url, sent(), close() }, url being this machine's own address. Rejects, with a
// message for people, when the folder has no index.html or the port is
// taken.
export async function serve(folder, port = 0, { network = false } = {}) {
  const problem = await unservable(folder);
  if (problem) throw new Error(problem);
  const root = await realpath(folder);
  // Compressed and tagged once per file and content, as a static host
  // keeps them, not again on every request.
  const known = new Map();
  const describe = (file, body) => {
    const kept = known.get(file);
    if (kept?.body.equals(body)) return kept;
    // Weak: the same for the file and its gzipped form.
    const tag = `W/"${createHash('sha256').update(body).digest('base64url').slice(0, 22)}"`;
    const described = { body, tag, gzip: null };
    known.set(file, described);
    return described;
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
    const described = describe(file, await readFile(file));
    // Every answer is checked again before use (the file names carry no
    // version); an unchanged file costs a 304 and no body.
    const headers = {
      'Content-Type': TYPES[extname(file)] ?? 'text/plain; charset=utf-8',
      'Cache-Control': 'no-cache',
      ETag: described.tag,
      Vary: 'Accept-Encoding',
      'X-Content-Type-Options': 'nosniff',
    };
    if (request.headers['if-none-match']?.split(/\s*,\s*/).includes(described.tag)) {
      response.writeHead(304, headers).end();
      return;
    }
    let body = described.body;
    if (/\bgzip\b/.test(request.headers['accept-encoding'] ?? '')) {
      described.gzip ??= gzipSync(described.body, { level: 9 });
      body = described.gzip;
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
  // Every connection, for what has been sent in all (measurements).
  const sockets = new Set();
  server.on('connection', (socket) => sockets.add(socket));
  await new Promise((resolve, reject) => {
    server.once('error', (error) =>
      reject(error.code === 'EADDRINUSE' ? new Error(`port ${port} is already in use: choose another`) : error),
    );
    server.listen(port, network ? undefined : '127.0.0.1', resolve);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    // Bytes sent so far, headers included, over every connection.
    sent: () => [...sockets].reduce((sum, socket) => sum + socket.bytesWritten, 0),
    // Stops at once, kept-alive connections included, as a machine that
    // goes off the network would.
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}

// The addresses other devices on the local network can reach this one at.
export function networkAddresses(port) {
  return Object.values(networkInterfaces())
    .flat()
    .filter((address) => address && !address.internal && address.family === 'IPv4')
    .map((address) => `http://${address.address}:${port}/`);
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const options = process.argv.slice(2);
  const network = options.includes('--network');
  const [folder = 'build-web/site', port = '8000'] = options.filter((option) => option !== '--network');
  try {
    const { url } = await serve(folder, Number(port), { network });
    console.log(`Serving ${folder} at ${url} (Ctrl-C stops)`);
    if (network) {
      const addresses = networkAddresses(new URL(url).port);
      console.log(
        addresses.length > 0
          ? `On a tablet or phone on the same network, open:\n${addresses.map((a) => `  ${a}`).join('\n')}`
          : 'This machine has no address on a local network.',
      );
      console.log('(Offline play and installing need HTTPS, which a web host gives; this address does not.)');
    }
  } catch (error) {
    console.error(`serve.mjs: ${error.message}`);
    process.exit(1);
  }
}
