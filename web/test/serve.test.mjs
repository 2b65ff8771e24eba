// The local server on its own: what it answers to requests a browser, or any
// page open in it, may send, and how it refuses to start.
//
//   node --test web/test/serve.test.mjs
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { request } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { networkAddresses, serve } from '../serve.mjs';

// A site, and beside it a secret the site links to.
let work;
let site;
let server;
before(async () => {
  work = mkdtempSync(join(tmpdir(), 'drill-serve-'));
  site = join(work, 'site');
  mkdirSync(join(site, 'sub'), { recursive: true });
  writeFileSync(join(site, 'index.html'), '<!doctype html><title>t</title>');
  writeFileSync(join(site, 'sub', 'a b.js'), 'export {};');
  writeFileSync(join(site, 'manifest.webmanifest'), '{}');
  writeFileSync(join(site, 'icon.svg'), '<svg/>');
  writeFileSync(join(site, 'icon.png'), 'png');
  writeFileSync(join(work, 'secret.txt'), 'secret');
  mkdirSync(join(work, 'outside'));
  writeFileSync(join(work, 'outside', 'index.html'), 'outside');
  symlinkSync(join(work, 'secret.txt'), join(site, 'secret.txt'));
  symlinkSync(join(work, 'outside'), join(site, 'linked'));
  symlinkSync(join(site, 'index.html'), join(site, 'inside.html'));
  // What a folder copied from a checkout may hold besides the site.
  mkdirSync(join(site, '.git'));
  writeFileSync(join(site, '.git', 'config'), '[remote]');
  writeFileSync(join(site, '.env'), 'SECRET=1');
  writeFileSync(join(site, 'sub', '.hidden'), 'hidden');
  server = await serve(site);
});
after(async () => {
  await server?.close();
  rmSync(work, { recursive: true, force: true });
});

// One request with the path exactly as given (no normalising on the way).
function get(path, { method = 'GET', headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const { hostname, port } = new URL(server.url);
    const sent = request({ hostname, port, path, method, headers }, (response) => {
      const parts = [];
      response.on('data', (part) => parts.push(part));
      response.on('end', () =>
        resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(parts).toString() }),
      );
    });
    sent.on('error', reject);
    sent.end();
  });
}

test('files inside the folder are served, with their type', async () => {
  const cases = [
    { path: '/', status: 200, type: 'text/html; charset=utf-8' },
    { path: '/index.html', status: 200, type: 'text/html; charset=utf-8' },
    { path: '/sub/a%20b.js', status: 200, type: 'text/javascript; charset=utf-8' },
    { path: '/inside.html', status: 200, type: 'text/html; charset=utf-8' }, // a link that stays inside
    { path: '/manifest.webmanifest', status: 200, type: 'application/manifest+json' },
    { path: '/icon.svg', status: 200, type: 'image/svg+xml' },
    { path: '/icon.png', status: 200, type: 'image/png' },
    { path: '/missing.js', status: 404 },
    { path: '/sub/', status: 404 }, // a folder without index.html
  ];
  for (const { path, status, type } of cases) {
    const got = await get(path);
    assert.equal(got.status, status, path);
    if (type) assert.equal(got.headers['content-type'], type, path);
  }
});

test('every answer is revalidated: no-cache (images after a minute), an ETag, and 304 when unchanged', async () => {
  for (const headers of [{}, { 'Accept-Encoding': 'gzip' }]) {
    const first = await get('/index.html', { headers });
    assert.equal(first.headers['cache-control'], 'no-cache');
    assert.match(first.headers.etag, /^W\/"[\w-]+"$/);
    const again = await get('/index.html', { headers: { ...headers, 'If-None-Match': first.headers.etag } });
    assert.equal(again.status, 304);
    assert.equal(again.body, '');
    const other = await get('/index.html', { headers: { ...headers, 'If-None-Match': 'W/"other"' } });
    assert.equal(other.status, 200);
  }
  const worker = await get('/sub/a%20b.js');
  assert.equal(worker.headers['cache-control'], 'no-cache');
  // A changed file gets a new tag.
  const icon = await get('/icon.svg');
  assert.equal(icon.headers['cache-control'], 'max-age=60');
  const before = icon.headers.etag;
  writeFileSync(join(site, 'icon.svg'), '<svg></svg>');
  const after = await get('/icon.svg', { headers: { 'If-None-Match': before } });
  assert.equal(after.status, 200);
  assert.notEqual(after.headers.etag, before);
});

test('a folder asked for without its slash is sent to it, query and all, and never off the site', async () => {
  for (const [path, location] of [
    ['/sub', '/sub/'],
    ['/sub?from=home', '/sub/?from=home'],
  ]) {
    const got = await get(path);
    assert.equal(got.status, 301, path);
    assert.equal(got.headers.location, location, path);
  }
  // Sent back as they decode, these would name another host ("//sub/",
  // and "/\\sub/", which browsers read as "//sub/").
  for (const path of ['/%2Fsub', '/%2fsub?x=1', '/%5Csub', '/%5csub/', '/sub%2F%2F', '/sub//']) {
    const got = await get(path);
    assert.equal(got.status, 404, path);
    assert.equal(got.headers.location, undefined, path);
  }
});

test('nothing whose name starts with a dot is served', async () => {
  for (const path of ['/.git/config', '/.git/', '/.env', '/sub/.hidden', '/%2egit/config']) {
    const got = await get(path);
    assert.equal(got.status, 404, path);
    assert.ok(!/remote|SECRET|hidden/.test(got.body), path);
  }
});

test('gzip only where the browser takes it, by name or *, with a quality above 0', async () => {
  const cases = [
    ['gzip', 'gzip'],
    ['gzip;q=0.5, br', 'gzip'],
    ['*', 'gzip'],
    ['gzip;q=0', undefined],
    ['GZIP; Q=0', undefined],
    ['*;q=0', undefined],
    ['identity', undefined],
    ['br, *;q=0, gzip;q=0.1', 'gzip'],
  ];
  for (const [accept, encoding] of cases) {
    assert.equal(
      (await get('/index.html', { headers: { 'Accept-Encoding': accept } })).headers['content-encoding'],
      encoding,
      accept,
    );
  }
});

test('If-None-Match: * is met by any file; a page forbids framing, referrers and unused features', async () => {
  assert.equal((await get('/index.html', { headers: { 'If-None-Match': '*' } })).status, 304);
  for (const path of ['/', '/index.html', '/inside.html']) {
    const { headers } = await get(path);
    assert.equal(headers['content-security-policy'], "frame-ancestors 'none'", path);
    for (const feature of ['camera', 'microphone', 'geolocation', 'usb']) {
      assert.match(headers['permissions-policy'], new RegExp(`(^|, )${feature}=\\(\\)(,|$)`), path);
    }
    assert.equal(headers['referrer-policy'], 'no-referrer', path);
  }
});

test('a server that runs all day keeps nothing of its closed connections', async () => {
  setFlagsFromString('--expose-gc');
  const collect = runInNewContext('gc');
  const CONNECTIONS = 5000;
  const heap = () => {
    collect();
    return process.memoryUsage().heapUsed;
  };
  const connect = async (count) => {
    for (let i = 0; i < count; i++) await get('/icon.svg', { headers: { Connection: 'close' } });
    for (let wait = 0; wait < 100 && server.connections() > 0; wait++)
      await new Promise((resolve) => setTimeout(resolve, 10));
    assert.equal(server.connections(), 0, 'every connection has closed');
  };
  await connect(1000); // what the first connections set up once, on both sides
  const before = heap();
  await connect(CONNECTIONS);
  const growth = heap() - before;
  // Connections kept cost about 1.9 KB each, 9.5 MB for these; what is
  // left is the client's and the collector's, under 100 bytes each.
  assert.ok(growth < CONNECTIONS * 500, `the heap grew by ${growth} bytes over ${CONNECTIONS} connections`);
});

test('the address to type on a tablet: the outward interface first, virtual ones last', () => {
  const interfaces = {
    lo: [{ address: '127.0.0.1', family: 'IPv4', internal: true }],
    docker0: [{ address: '172.17.0.1', family: 'IPv4', internal: false }],
    wlan0: [
      { address: 'fe80::1', family: 'IPv6', internal: false },
      { address: '192.168.1.20', family: 'IPv4', internal: false },
    ],
    eth1: [{ address: '10.0.0.5', family: 'IPv4', internal: false }],
  };
  assert.deepEqual(networkAddresses(8000, { interfaces, outward: 'wlan0' }), [
    'http://192.168.1.20:8000/',
    'http://10.0.0.5:8000/',
    'http://172.17.0.1:8000/',
  ]);
  assert.deepEqual(networkAddresses(8000, { interfaces, outward: undefined })[2], 'http://172.17.0.1:8000/');
});

test('on the local network too when asked, with the addresses to type', async () => {
  const open = await serve(site, 0, { network: true });
  try {
    const { port } = new URL(open.url);
    const got = await new Promise((resolve, reject) =>
      request({ hostname: '127.0.0.1', port, path: '/' }, (response) => resolve(response.statusCode))
        .on('error', reject)
        .end(),
    );
    assert.equal(got, 200);
    for (const address of networkAddresses(port)) assert.match(address, /^http:\/\/\d+\.\d+\.\d+\.\d+:\d+\/$/);
  } finally {
    await open.close();
  }
});

test('a bad escape gets 400, and the server goes on serving', async () => {
  for (const path of ['/%', '/100%', '/%E0%A4%A', '/%ZZ']) {
    assert.equal((await get(path)).status, 400, path);
  }
  assert.equal((await get('/')).status, 200);
});

test('nothing outside the folder is served, through links or dots', async () => {
  for (const path of [
    '/secret.txt',
    '/linked/',
    '/linked/index.html',
    '/../secret.txt',
    '/%2e%2e/secret.txt',
    '/sub/..%2f..%2fsecret.txt',
    '/index.html%00.js',
  ]) {
    const got = await get(path);
    assert.equal(got.status, 404, path);
    assert.ok(!got.body.includes('secret') && !got.body.includes('outside'), path);
  }
});

test('HEAD answers as GET does, without the body', async () => {
  for (const headers of [{}, { 'Accept-Encoding': 'gzip' }]) {
    const whole = await get('/index.html', { headers });
    const head = await get('/index.html', { method: 'HEAD', headers });
    assert.equal(head.status, 200);
    assert.equal(head.body, '');
    for (const name of ['content-type', 'content-length', 'content-encoding']) {
      assert.equal(head.headers[name], whole.headers[name], name);
    }
  }
});

test('other methods are not allowed', async () => {
  const got = await get('/', { method: 'POST' });
  assert.equal(got.status, 405);
  assert.equal(got.headers.allow, 'GET, HEAD');
});

test('it refuses to start on a port in use, or on a folder without index.html', async () => {
  const port = new URL(server.url).port;
  await assert.rejects(serve(site, Number(port)), { message: `port ${port} is already in use: choose another` });
  await assert.rejects(serve(join(site, 'sub')), /has no index\.html: build the site first/);
  await assert.rejects(serve(join(work, 'nowhere')), /has no index\.html/);
});

// The server as a school runs it, in a process of its own, its resident
// memory read from /proc; resolves to { url, memory(), close() }.
async function serverProcess(folder) {
  const child = spawn(process.execPath, [new URL('../serve.mjs', import.meta.url).pathname, folder, '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (part) => {
      out += part;
      const found = /at (http:\/\/\S+)/.exec(out);
      if (found) resolve(found[1]);
    });
    child.on('exit', (code) => reject(new Error(`serve.mjs ended with ${code}: ${out}`)));
  });
  const status = (name) =>
    Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(readFileSync(`/proc/${child.pid}/status`, 'utf8'))[1]);
  return {
    url,
    memory: () => ({ now: status('VmRSS'), peak: status('VmHWM') }),
    close: () => new Promise((resolve) => child.once('exit', resolve).kill()),
  };
}

test('a large file asked for three times at once is streamed: memory stays flat, other requests go on', async () => {
  const SIZE = 50 << 20;
  const folder = join(work, 'large');
  mkdirSync(folder);
  writeFileSync(join(folder, 'index.html'), '<!doctype html><title>t</title>');
  // Random bytes, which gzip cannot make smaller: the most it can hold.
  writeFileSync(join(folder, 'large.bin'), randomBytes(SIZE));
  const running = await serverProcess(folder);
  try {
    const { hostname, port } = new URL(running.url);
    const fetchWhole = (path, encoding) =>
      new Promise((resolve, reject) => {
        request({ hostname, port, path, headers: { 'Accept-Encoding': encoding } }, (response) => {
          let length = 0;
          response.on('data', (part) => (length += part.length));
          response.on('end', () => resolve({ status: response.statusCode, length, headers: response.headers }));
        })
          .on('error', reject)
          .end();
      });
    // What serving sets up once, and what reading 50 MB through leaves
    // until it is collected (Node.js collects read buffers in arrears, up
    // to some tens of megabytes, however large the file).
    await fetchWhole('/index.html', 'gzip');
    await fetchWhole('/large.bin', 'identity');
    const before = running.memory().now;
    const large = [
      fetchWhole('/large.bin', 'gzip'),
      fetchWhole('/large.bin', 'gzip'),
      fetchWhole('/large.bin', 'identity'),
    ];
    // Small requests meanwhile are answered, and before the large ones end.
    let largeDone = false;
    Promise.all(large).then(() => (largeDone = true));
    for (let i = 0; i < 5; i++) assert.equal((await fetchWhole('/index.html', 'gzip')).status, 200);
    assert.ok(!largeDone, 'the small requests waited for the large ones');
    const got = await Promise.all(large);
    assert.equal(got[2].length, SIZE);
    assert.equal(got[2].headers['content-length'], String(SIZE));
    for (const { status, length, headers } of got.slice(0, 2)) {
      assert.equal(status, 200);
      assert.equal(headers['content-encoding'], 'gzip');
      assert.ok(length > SIZE, `the gzipped form of random bytes is a little larger, not ${length} bytes`);
    }
    // Held whole, the file and its gzipped form would cost 50 MB each
    // (260 MB was seen); streamed, a few megabytes.
    const growth = running.memory().peak - before;
    assert.ok(growth < 20 * 1024, `the server grew by ${growth} kB while sending three 50 MB answers`);
  } finally {
    await running.close();
  }
});
