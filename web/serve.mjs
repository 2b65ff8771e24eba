// Serves the built site, as any static host would: plain files, gzip when
// the browser asks for it, revalidation by ETag, and nothing outside the
// folder, whatever the request or the links inside the folder say, nor any
// file or folder whose name starts with a dot (.git, say). Files are sent
// as streams, compressed as they go: a large file asked for many times at
// once costs little memory and holds up no other request.
//
//   node web/serve.mjs build-web/site [PORT]             this machine only
//   node web/serve.mjs build-web/site [PORT] --network   also the local
//       network, for a tablet or phone on the same Wi-Fi: it prints the
//       address to type there (--all-addresses: every address it has)
//
// The tests and measurements use it too.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { networkInterfaces } from 'node:os';
import { createReadStream, readFileSync } from 'node:fs';
import { readFile, realpath, stat } from 'node:fs/promises';
import { extname, join, relative, sep } from 'node:path';
import { pipeline } from 'node:stream/promises';
import { pathToFileURL } from 'node:url';
import { createGzip, gzip } from 'node:zlib';

// On every answer: no sniffing of types. On a page: no other site's
// frame around it (which a meta tag cannot forbid), no address of the site
// sent to another (what the page loads follows the page's policy), and
// none of the device's features the game could be made to ask a child
// for. No Cross-Origin-Opener-Policy: the page holds nothing another
// window could take, and the new process that policy gives it cost its
// first load about 250 ms of blocked main thread on a phone (Lighthouse's
// total blocking time, 20-70 ms without it, 280-310 ms with it).
const SAFETY = { 'X-Content-Type-Options': 'nosniff' };
const PAGE_SAFETY = {
  'Content-Security-Policy': "frame-ancestors 'none'",
  'Referrer-Policy': 'no-referrer',
  'Permissions-Policy': 'camera=(), microphone=(), geolocation=(), display-capture=(), payment=(), usb=()',
};

const IMAGES = new Set(['.svg', '.png']);

// Files up to this size are kept, with their gzipped form, between
// requests, as the site's own files are; larger ones are read and
// compressed anew each time, as streams.
const KEPT_SIZE = 1 << 20;

// An error, with a line of text that says it: a browser shows an empty
// answer without a type as a broken page.
function refuse(response, status, text) {
  response.writeHead(status, { ...SAFETY, 'Content-Type': 'text/plain; charset=utf-8' }).end(`${text}\n`);
}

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

// What a request path names inside `root` (itself resolved), every link
// resolved: { file, size }, { folder } for a folder asked for without its
// final slash, or undefined for nothing that may be served. A path that
// is not valid percent-encoding throws URIError. A path with an empty
// part or a backslash names nothing: sent back as the folder's address,
// "//name/" or "/\name/", it would lead the browser to another host.
async function lookUp(root, requestUrl) {
  const path = decodeURIComponent(new URL(requestUrl, 'http://localhost').pathname);
  if (/[\0\\]|\/\//.test(path) || path.split('/').some((part) => part.startsWith('.'))) return undefined;
  let found;
  try {
    found = await realpath(join(root, path.endsWith('/') ? path + 'index.html' : path));
  } catch {
    return undefined;
  }
  if (!found.startsWith(root + sep)) return undefined;
  const kind = await stat(found);
  if (kind.isFile()) return { file: found, size: kind.size, version: `${kind.ino}-${kind.mtimeMs}-${kind.size}` };
  return kind.isDirectory() ? { folder: path } : undefined;
}

// Whether an Accept-Encoding header takes gzip: named, or under *, with a
// quality above 0.
function takesGzip(header = '') {
  const quality = {};
  for (const part of header.split(',')) {
    const [name, ...parameters] = part.trim().toLowerCase().split(';');
    const q = parameters.map((p) => p.trim()).find((p) => p.startsWith('q='));
    quality[name] = q ? Number(q.slice(2)) : 1;
  }
  return (quality.gzip ?? quality['*'] ?? 0) > 0;
}

// Serves `folder` at `port` (any free one by default) on 127.0.0.1, or on
// every address of this machine when `network` is true; resolves to
// { url, sent(), answers(), connections(), close() }, url being this
// machine's own address. Rejects, with a message for people, when the
// folder has no index.html or the port is taken.
export async function serve(folder, port = 0, { network = false } = {}) {
  const problem = await unservable(folder);
  if (problem) throw new Error(problem);
  const root = await realpath(folder);
  // Each file's tag, from its content, and for a small file the content
  // and its gzipped form, made once per version of the file (its inode,
  // time and size), not again on every request. The tag is weak: the same
  // for the file and its gzipped form.
  const known = new Map();
  // How many times each file was answered (measurements): one count per
  // file of the folder, however long the server runs.
  const answered = new Map();
  const tagOf = (hash) => `W/"${hash.digest('base64url').slice(0, 22)}"`;
  const describe = async ({ file, size, version }) => {
    const kept = known.get(file);
    if (kept?.version === version) return kept;
    let described;
    if (size <= KEPT_SIZE) {
      const body = await readFile(file);
      described = { version, body, tag: tagOf(createHash('sha256').update(body)), gzip: null };
    } else {
      const hash = createHash('sha256');
      await pipeline(createReadStream(file), hash);
      described = { version, body: null, tag: tagOf(hash) };
    }
    known.set(file, described);
    return described;
  };
  const answer = async (request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    let found;
    try {
      found = await lookUp(root, request.url);
    } catch {
      refuse(response, 400, 'Bad request'); // not valid percent-encoding
      return;
    }
    if (found?.folder) {
      const { search } = new URL(request.url, 'http://localhost');
      response.writeHead(301, { ...SAFETY, Location: `${encodeURI(found.folder)}/${search}` }).end();
      return;
    }
    if (!found) {
      refuse(response, 404, 'Not found');
      return;
    }
    const { file } = found;
    answered.set(file, (answered.get(file) ?? 0) + 1);
    const described = await describe(found);
    // Every answer is checked again before use (the file names carry no
    // version); an unchanged file costs a 304 and no body. Images, which
    // only the browser's own frame shows, may serve for a minute first:
    // Chromium looks at the manifest's icon just after the page's own,
    // and need not ask for it twice.
    const headers = {
      'Content-Type': TYPES[extname(file)] ?? 'text/plain; charset=utf-8',
      'Cache-Control': IMAGES.has(extname(file)) ? 'max-age=60' : 'no-cache',
      ETag: described.tag,
      Vary: 'Accept-Encoding',
      ...SAFETY,
      ...(extname(file) === '.html' ? PAGE_SAFETY : {}),
    };
    const wanted = request.headers['if-none-match']?.split(/\s*,\s*/) ?? [];
    if (wanted.includes(described.tag) || wanted.includes('*')) {
      response.writeHead(304, headers).end();
      return;
    }
    const compressed = takesGzip(request.headers['accept-encoding']);
    if (compressed) headers['Content-Encoding'] = 'gzip';
    if (described.body) {
      let body = described.body;
      if (compressed) {
        described.gzip ??= await new Promise((resolve, reject) =>
          gzip(described.body, { level: 9 }, (error, done) => (error ? reject(error) : resolve(done))),
        );
        body = described.gzip;
      }
      headers['Content-Length'] = body.length;
      response.writeHead(200, headers).end(request.method === 'HEAD' ? undefined : body);
      return;
    }
    // A large file: its length is known only when it is sent as it is.
    if (!compressed) headers['Content-Length'] = found.size;
    response.writeHead(200, headers);
    if (request.method === 'HEAD') {
      response.end();
      return;
    }
    const stages = [createReadStream(file), ...(compressed ? [createGzip()] : []), response];
    // A visitor who goes away ends the stream; nothing more to answer.
    await pipeline(stages).catch(() => {});
  };
  const server = createServer((request, response) => {
    // Whatever goes wrong with one request, the server goes on serving.
    answer(request, response).catch(() => {
      if (!response.headersSent) response.writeHead(500);
      response.end();
    });
  });
  // What has been sent in all (measurements): the open connections, and
  // what the closed ones sent, counted as they close, so that a server
  // that runs all day keeps nothing of them.
  const sockets = new Set();
  let sentByClosed = 0;
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => {
      sentByClosed += socket.bytesWritten;
      sockets.delete(socket);
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', (error) =>
      reject(error.code === 'EADDRINUSE' ? new Error(`port ${port} is already in use: choose another`) : error),
    );
    server.listen(port, network ? '0.0.0.0' : '127.0.0.1', resolve);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    // Bytes sent so far, headers included, over every connection.
    sent: () => [...sockets].reduce((sum, socket) => sum + socket.bytesWritten, sentByClosed),
    // How many times each file has been answered, by its path in the
    // folder.
    answers: () => new Map([...answered].map(([file, count]) => [relative(root, file), count])),
    // The connections open now.
    connections: () => sockets.size,
    // Stops at once, kept-alive connections included, as a machine that
    // goes off the network would.
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}

// The addresses other devices on the local network can reach this one at,
// IPv4, the one of the interface that leads out (the default route's, on
// Linux) first; then those of interfaces that are no bridge or virtual
// machine's, then the rest.
export function networkAddresses(port, { interfaces = networkInterfaces(), outward = defaultRouteInterface() } = {}) {
  const VIRTUAL = /^(docker|br-|virbr|veth|vmnet|vboxnet|tun|tap|lxc|lxd|podman|cni|flannel|zt)/;
  const rank = (name) => (name === outward ? 0 : VIRTUAL.test(name) ? 2 : 1);
  return Object.entries(interfaces)
    .flatMap(([name, addresses]) =>
      (addresses ?? []).filter((a) => !a.internal && a.family === 'IPv4').map((a) => ({ name, address: a.address })),
    )
    .sort((a, b) => rank(a.name) - rank(b.name))
    .map(({ address }) => `http://${address}:${port}/`);
}

// The interface of the default route (Linux's /proc/net/route), or
// undefined where there is no such file.
function defaultRouteInterface() {
  try {
    const routes = readFileSync('/proc/net/route', 'utf8').split('\n').slice(1);
    return routes.map((line) => line.split('\t')).find((fields) => fields[1] === '00000000')?.[0];
  } catch {
    return undefined;
  }
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const options = process.argv.slice(2);
  const network = options.includes('--network');
  const allAddresses = options.includes('--all-addresses');
  const [folder = 'build-web/site', port = '8000'] = options.filter((option) => !option.startsWith('--'));
  try {
    const { url } = await serve(folder, Number(port), { network });
    console.log(`Serving ${folder} at ${url} (Ctrl-C stops)`);
    if (network) {
      const [first, ...others] = networkAddresses(new URL(url).port);
      if (!first) {
        console.log('This machine has no address on a local network.');
      } else {
        console.log(`On a tablet or phone on the same Wi-Fi, open:\n\n    ${first}\n`);
        if (allAddresses) for (const other of others) console.log(`  or ${other}`);
        else if (others.length > 0)
          console.log(`(${others.length} other address(es) of this machine: --all-addresses shows them.)`);
      }
      console.log('(Offline play and installing need HTTPS, which a web host gives; this address does not.)');
    }
  } catch (error) {
    console.error(`serve.mjs: ${error.message}`);
    process.exit(1);
  }
}
