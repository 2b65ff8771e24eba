// Debian's web servers, as schools and hosting services run them: each
// started here, in the foreground, on a loopback port, with a
// configuration written into a scratch folder; never as a service of the
// machine. The site is served in a sub-folder, as a school copies it
// beside its other pages, and each server is tried as installed and with
// what hosts commonly add.
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { request } from 'node:http';
import { dirname, join } from 'node:path';
import { freePort } from './engines.mjs';

// The sub-folder the site is copied to.
export const FOLDER = 'tables';

// What a host adds, each by a name the tests use.
export const SETTINGS = {
  default: 'as installed',
  'no-slash': 'the folder asked for without its slash',
  'folder-to-index': 'the folder redirected to index.html',
  'index-to-folder': 'index.html redirected to the folder',
  'long-cache': 'every file cached for a year',
  compression: 'compression',
  injected: "a script of the host's put into pages",
};
export const INJECTED = '<script>console.log(42)</script>';

const TYPES = {
  html: 'text/html',
  js: 'text/javascript',
  css: 'text/css',
  wasm: 'application/wasm',
  webmanifest: 'application/manifest+json',
  svg: 'image/svg+xml',
  png: 'image/png',
  txt: 'text/plain',
};
const COMPRESSED = Object.values(TYPES).filter((type) => type !== 'image/png');
const YEAR = 'max-age=31536000';
const asRoot = process.getuid?.() === 0;

// Each server: its program, its arguments, and its configuration for a
// setting (undefined where the server has no such feature).
const SERVERS = {
  nginx: {
    program: '/usr/sbin/nginx',
    args: (dir) => ['-e', join(dir, 'error.log'), '-p', dir, '-c', join(dir, 'server.conf')],
    settings: {
      default: '',
      'no-slash': '',
      'folder-to-index': `location = /${FOLDER}/ { return 302 /${FOLDER}/index.html$is_args$args; }`,
      // Only as asked for: the folder's own index is index.html inside.
      'index-to-folder': `if ($request_uri ~ "^/${FOLDER}/index\\.html") { return 301 /${FOLDER}/$is_args$args; }`,
      'long-cache': `add_header Cache-Control "${YEAR}";`,
      compression: `gzip on; gzip_types ${COMPRESSED.join(' ')};`,
      injected: `sub_filter '</body>' '${INJECTED}</body>'; sub_filter_once on;`,
    },
    config: (dir, port, root, extra) => `
daemon off;
worker_processes 1;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log;
${asRoot ? 'user nobody nogroup;' : ''}
events { worker_connections 64; }
http {
  types { ${Object.entries(TYPES)
    .map(([extension, type]) => `${type} ${extension};`)
    .join(' ')} }
  default_type application/octet-stream;
  access_log off;
  client_body_temp_path ${dir}/body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
  server {
    listen 127.0.0.1:${port};
    root ${root};
    index index.html;
    ${extra}
  }
}
`,
  },
  apache2: {
    program: '/usr/sbin/apache2',
    args: (dir) => ['-d', dir, '-f', join(dir, 'server.conf'), '-DFOREGROUND'],
    settings: {
      default: '',
      'no-slash': '',
      'folder-to-index': `RedirectMatch 302 ^/${FOLDER}/$ /${FOLDER}/index.html`,
      'index-to-folder': [
        'RewriteEngine On',
        `RewriteCond %{THE_REQUEST} "^\\S+ /${FOLDER}/index\\.html"`,
        `RewriteRule "^/${FOLDER}/index\\.html$" "/${FOLDER}/" [R=301,L]`,
      ].join('\n'),
      'long-cache': `Header set Cache-Control "${YEAR}"`,
      compression: `AddOutputFilterByType DEFLATE ${COMPRESSED.join(' ')}`,
      injected: ['AddOutputFilterByType SUBSTITUTE text/html', `Substitute "s|</body>|${INJECTED}</body>|"`].join('\n'),
    },
    config: (dir, port, root, extra) => `
ServerName 127.0.0.1
Listen 127.0.0.1:${port}
DefaultRuntimeDir ${dir}
PidFile ${dir}/apache2.pid
Mutex file:${dir} default
ErrorLog ${dir}/error.log
LogLevel warn
${asRoot ? 'User nobody\nGroup nogroup' : ''}
${['mpm_event', 'authz_core', 'dir', 'mime', 'alias', 'rewrite', 'headers', 'filter', 'deflate', 'substitute']
  .map((name) => `LoadModule ${name}_module /usr/lib/apache2/modules/mod_${name}.so`)
  .join('\n')}
TypesConfig /dev/null
${Object.entries(TYPES)
  .map(([extension, type]) => `AddType ${type} .${extension}`)
  .join('\n')}
DocumentRoot ${root}
<Directory ${root}>
  Require all granted
</Directory>
DirectoryIndex index.html
${extra}
`,
  },
  lighttpd: {
    program: '/usr/sbin/lighttpd',
    args: (dir) => ['-D', '-f', join(dir, 'server.conf')],
    settings: {
      default: '',
      'no-slash': '',
      'folder-to-index': `url.redirect = ("^/${FOLDER}/(\\?.*)?$" => "/${FOLDER}/index.html$1")\nurl.redirect-code = 302`,
      'index-to-folder': `url.redirect = ("^/${FOLDER}/index\\.html(\\?.*)?$" => "/${FOLDER}/$1")\nurl.redirect-code = 301`,
      'long-cache': `setenv.add-response-header = ("Cache-Control" => "${YEAR}")`,
      compression: `deflate.mimetypes = (${COMPRESSED.map((type) => `"${type}"`).join(', ')})\ndeflate.allowed-encodings = ("gzip")`,
      // lighttpd has no module that rewrites what it sends.
      injected: undefined,
    },
    config: (dir, port, root, extra) => `
server.document-root = "${root}"
server.bind = "127.0.0.1"
server.port = ${port}
# Its errors on its standard error: it opens a log only once it runs as
# nobody, who may not write here.
${asRoot ? 'server.username = "nobody"\nserver.groupname = "nogroup"' : ''}
server.modules += ("mod_redirect", "mod_setenv", "mod_deflate")
index-file.names = ("index.html")
mimetype.assign = (${Object.entries(TYPES)
      .map(([extension, type]) => `".${extension}" => "${type}"`)
      .join(', ')})
${extra}
`,
  },
};

// The servers this machine has, and the settings each offers.
export function availableServers() {
  return Object.entries(SERVERS)
    .filter(([, { program }]) => spawnSync(program, ['-v']).status !== null)
    .map(([name, { settings }]) => ({
      name,
      settings: Object.keys(SETTINGS).filter((setting) => settings[setting] !== undefined),
    }));
}

// Whether something answers HTTP at `port`.
const answers = (port) =>
  new Promise((resolve) =>
    request({ host: '127.0.0.1', port, path: '/', timeout: 1000 }, (response) => {
      response.resume();
      resolve(true);
    })
      .on('error', () => resolve(false))
      .on('timeout', function () {
        this.destroy();
        resolve(false);
      })
      .end(),
  );

// A scratch folder the servers can read as the user they run as when
// started as root (nobody): in the temporary folder when every folder on
// the way lets others through, else in /tmp (a CI run's own temporary
// folder may be private to its user). The caller removes it.
export function serversScratch() {
  let base = tmpdir();
  for (let folder = base; folder !== dirname(folder); folder = dirname(folder)) {
    if ((statSync(folder).mode & 0o001) === 0) base = '/tmp';
  }
  const scratch = mkdtempSync(join(base, 'drill-hosts-'));
  chmodSync(scratch, 0o755);
  return scratch;
}

// Starts `name` with `setting` on `root` (a folder that holds FOLDER),
// its configuration and logs in `dir` (both readable by the user a
// server runs as when started as root). Resolves to { url, entry, stop(),
// start() }: url the server's root, entry the address a school would give
// (the folder, with its slash but for 'no-slash').
export async function startHost(name, setting, { dir, root }) {
  const server = SERVERS[name];
  const port = await freePort();
  writeFileSync(join(dir, 'server.conf'), server.config(dir, port, root, server.settings[setting]));
  let child = null;
  const start = async () => {
    child = spawn(server.program, server.args(dir), { stdio: ['ignore', 'ignore', 'pipe'] });
    let output = '';
    child.stderr.on('data', (part) => (output += part));
    const deadline = Date.now() + 15000;
    while (!(await answers(port))) {
      if (child.exitCode !== null || Date.now() > deadline) {
        const log = (() => {
          try {
            return readFileSync(join(dir, 'error.log'), 'utf8');
          } catch {
            return '';
          }
        })();
        child.kill();
        throw new Error(`${name} (${setting}) did not start: ${output}${log}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  const stop = async () => {
    if (child === null || child.exitCode !== null) return;
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await ended;
    // Its workers go with the master; wait until nothing answers.
    const deadline = Date.now() + 10000;
    while (await answers(port)) {
      if (Date.now() > deadline) throw new Error(`${name} still answers on ${port} after it was stopped`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  await start();
  const url = `http://127.0.0.1:${port}/`;
  return { url, entry: `${url}${FOLDER}${setting === 'no-slash' ? '' : '/'}`, start, stop };
}
