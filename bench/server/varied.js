// Sends COUNT GraphQL POSTs over CONNECTIONS keep-alive connections, one request at a time
// each, taking the documents in turn from a list of varied ones (texts, aliases, variables).
// Prints one JSON line: answered, non-2xx, errors, seconds. Node's own modules only.
// Usage: node varied.js <url> <count> [connections]
const http = require('http');

const [url, countText, connectionsText] = process.argv.slice(2);
const count = Number(countText);
const connections = Number(connectionsText || 16);
const target = new URL(url);

const id = (n) => Buffer.from(String(n)).toString('base64');
// A thousand bodies, taken in turn: one in a hundred reads every folder (the big name among
// them, which the answer leaves out), one in a thousand answers with every folder's name.
const bodies = [];
const add = (query, variables) => bodies.push(JSON.stringify(variables ? { query, variables } : { query }));
for (let i = 0; i < 1000; ++i) {
  if (i === 500) add('{ folders { id name } }');
  else if (i % 100 === 0) add(`{ folders { id } f${i}: folders { color } }`);
  else if (i % 5 === 0) add('query M($id: ID!) { media(id: $id) { id name format length_sec } }', { id: id((i % 50) + 1) });
  else if (i % 5 === 1) add(`{ mediaList { id name } m${i}: mediaList { id } }`);
  else if (i % 5 === 2) add(`{ projects { id name } t${i}: transfer_mode }`);
  else if (i % 5 === 3) add(`{ groups { id name } instruments { id name } c${i % 37}: configs { name value } }`);
  else add(`query Q${i % 53} { transfer_mode mediaList { id } }`);
}

const agent = new http.Agent({ keepAlive: true, maxSockets: connections });
let sent = 0;
let answered = 0;
let non2xx = 0;
let errors = 0;
const started = process.hrtime.bigint();

function next() {
  if (sent >= count) return;
  const body = bodies[sent % bodies.length];
  ++sent;
  const req = http.request({
    agent, host: target.hostname, port: target.port, path: target.pathname, method: 'POST',
    headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
  }, (res) => {
    if (res.statusCode < 200 || res.statusCode >= 300) ++non2xx;
    res.on('data', () => {});
    res.on('end', () => { ++answered; finish(); });
  });
  req.on('error', () => { ++errors; ++answered; finish(); });
  req.end(body);
}

function finish() {
  if (answered >= count) {
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    console.log(JSON.stringify({ answered, non2xx, errors, seconds: Math.round(seconds * 10) / 10 }));
    agent.destroy();
    return;
  }
  next();
}

for (let i = 0; i < connections; ++i) next();
