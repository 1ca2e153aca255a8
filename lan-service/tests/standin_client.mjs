// What the diagnostics' end-to-end tests ask of the stand-in web service, from the command line:
//   node standin_client.mjs ORIGIN ticket USER LOBBY   prints the lobby ticket reply's data (JSON)
//   node standin_client.mjs ORIGIN relay JSON          sets the test relay's controls
//   node standin_client.mjs ORIGIN reset               demo data and relay back to the start
// The stand-in's test certificate authority comes in through NODE_EXTRA_CA_CERTS.
const [origin, what, ...rest] = process.argv.slice(2);

async function call(method, path, body, token) {
  const headers = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  const res = await fetch(origin + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const json = await res.json();
  if (json.status !== 'success') throw new Error(`${method} ${path}: ${res.status} ${JSON.stringify(json)}`);
  return json.data;
}

try {
  if (what === 'ticket') {
    const [user, lobby] = rest.map(Number);
    const { token } = await call('POST', '/__test/token', { userId: user });
    console.log(JSON.stringify(await call('POST', `/api/posts/${lobby}/lan/ticket`, undefined, token)));
  } else if (what === 'relay') {
    await call('POST', '/__test/relay', JSON.parse(rest[0]));
  } else if (what === 'reset') {
    await call('POST', '/__test/reset');
  } else {
    throw new Error(`unknown request ${what}`);
  }
} catch (err) {
  console.error(err.cause ? `${err.message}: ${err.cause.message ?? err.cause}` : err.message);
  process.exit(1);
}
