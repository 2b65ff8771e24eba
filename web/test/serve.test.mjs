// The local server on its own: what it answers to requests a browser, or any
// page open in it, may send, and how it refuses to start.
//
//   node --test web/test/serve.test.mjs
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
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
    { path: '/sub', status: 404 }, // a folder is no file
  ];
  for (const { path, status, type } of cases) {
    const got = await get(path);
    assert.equal(got.status, status, path);
    if (type) assert.equal(got.headers['content-type'], type, path);
  }
});

test('every answer is revalidated: no-cache, an ETag, and 304 when unchanged', async () => {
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
  const before = (await get('/icon.svg')).headers.etag;
  writeFileSync(join(site, 'icon.svg'), '<svg></svg>');
  const after = await get('/icon.svg', { headers: { 'If-None-Match': before } });
  assert.equal(after.status, 200);
  assert.notEqual(after.headers.etag, before);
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
  for (const path of ['/secret.txt', '/linked/', '/linked/index.html', '/../secret.txt', '/%2e%2e/secret.txt',
    '/sub/..%2f..%2fsecret.txt', '/index.html%00.js']) {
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
