#!/usr/bin/env node
// Command line of the stand-in: starts it with demo data on loopback and prints where it listens.
import { parseArgs } from 'node:util';
import { DEFAULTS, HOST, startStandin } from './server.js';
import { loadOrCreateSecret } from './secret-file.js';

const USAGE = `usage: node src/main.js [options]
  --https-port N        API, site pages, event stream, update manifest and relay WebSocket (default ${DEFAULTS.httpsPort}; env VARKOLIN_STANDIN_HTTPS_PORT; 0 = any free port)
  --udp-port N          relay UDP (default ${DEFAULTS.udpPort}; env VARKOLIN_STANDIN_UDP_PORT; 0 = any free port)
  --cert FILE --key FILE server certificate and key (default .cache/test-ca/server.{crt,key})
  --update-key FILE     minisign secret key that signs the update package (default .cache/test-minisign/minisign.key)
  --update-version V    offer an update of this version (default none; with only --update-package, 0.4.6)
  --update-package FILE offer this package (a tar of varkolin and varkolin-lan; default a small text file)
  --update-signed-version V  sign the package as this version instead of the offered one (tests of a mismatch)
  --update-declared-size N   declare this size of the package in the manifest instead of its own (tests)
  --refresh-in S        refreshIn of lobby tickets, seconds (default ${DEFAULTS.refreshInS})
  --ticket-lifetime S   lifetime of lobby tickets, seconds (default ${DEFAULTS.ticketLifetimeS})
  --keepalive-ms N      event stream comment interval (default ${DEFAULTS.keepaliveMs})
  --allow-origin O      one more CORS origin (repeatable)
  --secret-file FILE    keep the key that signs session tokens and tickets in FILE, made (owner-only) when missing,
                        so tokens stay good across starts (env VARKOLIN_STANDIN_SECRET_FILE; default a new key
                        at each start; env VARKOLIN_STANDIN_SECRET gives the key itself)
  --test                enable the /__test/ control API (env VARKOLIN_STANDIN_TEST=1)
  --exit-with-parent    exit when standard input closes (for test harnesses)
  -h, --help`;

function number(text, name, min, max) {
  const n = Number(text);
  if (!Number.isInteger(n) || n < min || n > max) {
    console.error(`varkolin-standin: ${name} must be an integer from ${min} to ${max}`);
    process.exit(2);
  }
  return n;
}

let args;
try {
  ({ values: args } = parseArgs({
    options: {
      'https-port': { type: 'string' },
      'udp-port': { type: 'string' },
      cert: { type: 'string' },
      key: { type: 'string' },
      'update-key': { type: 'string' },
      'update-version': { type: 'string' },
      'update-package': { type: 'string' },
      'update-signed-version': { type: 'string' },
      'update-declared-size': { type: 'string' },
      'refresh-in': { type: 'string' },
      'ticket-lifetime': { type: 'string' },
      'keepalive-ms': { type: 'string' },
      'allow-origin': { type: 'string', multiple: true },
      'secret-file': { type: 'string' },
      test: { type: 'boolean' },
      'exit-with-parent': { type: 'boolean' },
      help: { type: 'boolean', short: 'h' },
    },
  }));
} catch (err) {
  console.error(`varkolin-standin: ${err.message}\n${USAGE}`);
  process.exit(2);
}
if (args.help) {
  console.log(USAGE);
  process.exit(0);
}

const env = process.env;
const options = {
  httpsPort: number(args['https-port'] ?? env.VARKOLIN_STANDIN_HTTPS_PORT ?? DEFAULTS.httpsPort, 'https port', 0, 65535),
  udpPort: number(args['udp-port'] ?? env.VARKOLIN_STANDIN_UDP_PORT ?? DEFAULTS.udpPort, 'udp port', 0, 65535),
  certFile: args.cert ?? DEFAULTS.certFile,
  keyFile: args.key ?? DEFAULTS.keyFile,
  updateKeyFile: args['update-key'] ?? DEFAULTS.updateKeyFile,
  updateVersion: args['update-version'] ?? DEFAULTS.updateVersion,
  updatePackage: args['update-package'] ?? null,
  updateSignedVersion: args['update-signed-version'] ?? null,
  updateDeclaredSize:
    args['update-declared-size'] === undefined
      ? null
      : number(args['update-declared-size'], 'update-declared-size', 0, Number.MAX_SAFE_INTEGER),
  refreshInS: number(args['refresh-in'] ?? DEFAULTS.refreshInS, 'refresh-in', 1, 86400),
  ticketLifetimeS: number(args['ticket-lifetime'] ?? DEFAULTS.ticketLifetimeS, 'ticket-lifetime', 1, 86400),
  keepaliveMs: number(args['keepalive-ms'] ?? DEFAULTS.keepaliveMs, 'keepalive-ms', 10, 600000),
  extraOrigins: args['allow-origin'] ?? [],
  testMode: Boolean(args.test) || env.VARKOLIN_STANDIN_TEST === '1',
  secret: env.VARKOLIN_STANDIN_SECRET || null,
};
const secretFile = args['secret-file'] ?? env.VARKOLIN_STANDIN_SECRET_FILE ?? '';
if (!options.secret && secretFile !== '') {
  try {
    options.secret = loadOrCreateSecret(secretFile);
  } catch (err) {
    console.error(`varkolin-standin: the secret file: ${err.message}`);
    process.exit(1);
  }
}

let standin;
try {
  standin = await startStandin(options);
} catch (err) {
  console.error(`varkolin-standin: cannot start: ${err.message}`);
  process.exit(1);
}

const origin = `https://${standin.config.publicHost}:${standin.httpsPort()}`;
console.log(`varkolin-standin listening on ${HOST} (${options.testMode ? 'test mode' : 'demo data'})`);
console.log(`  api, site, events, update: ${origin}`);
console.log(`  relay websocket:           wss://${standin.config.publicHost}:${standin.httpsPort()}/relay`);
console.log(`  relay udp:                 ${HOST}:${standin.udpPort()}`);
if (standin.update) console.log(`  update manifest:           ${origin}/download/latest.json (version ${standin.update.version})`);
else console.log(`  update manifest:           off (${standin.updateError})`);
if (options.testMode) console.log(`  control api:               ${origin}/__test/`);

let closing = false;
async function shutdown() {
  if (closing) return;
  closing = true;
  await standin.close();
  process.exit(0);
}
process.on('SIGINT', shutdown);
process.on('SIGTERM', shutdown);
if (args['exit-with-parent']) {
  process.stdin.on('end', shutdown);
  process.stdin.on('close', shutdown);
  process.stdin.resume();
}
