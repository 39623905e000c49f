// One autocannon run: 16 connections, one request at a time each, 10 s. Prints req/s and p99.
//
// The latencies are taken here, not from autocannon's own figures: when a server ends a
// keep-alive connection ("Connection: close", as cpp-httplib does after 5 requests), autocannon
// writes one more request into the closing socket and keeps its start time queued after
// reconnecting, so every later answer on that client is timed from an older request (its p99
// grows with the run's length). Here the request written after a closing answer is not timed.
const autocannon = require('autocannon');
const [url, body, seconds] = process.argv.slice(2);

const latencies = [];
const setupClient = (client) => {
  const started = [];
  let closing = false;
  client.on('headers', (info) => { closing = info.shouldKeepAlive === false; });
  client.on('request', () => {
    if (closing) {
      closing = false; // written into the closing connection: never answered
      return;
    }
    started.push(process.hrtime.bigint());
  });
  client.on('response', () => {
    const start = started.shift();
    if (start !== undefined) latencies.push(Number(process.hrtime.bigint() - start) / 1e6);
  });
};

autocannon({
  url, method: 'POST', body, headers: { 'Content-Type': 'application/json' },
  connections: 16, pipelining: 1, duration: Number(seconds || 10), setupClient,
}, (err, result) => {
  if (err) { console.error(err); process.exit(1); }
  latencies.sort((a, b) => a - b);
  const p99 = latencies.length ? latencies[Math.min(latencies.length - 1, Math.ceil(latencies.length * 0.99) - 1)] : 0;
  console.log(JSON.stringify({ rps: result.requests.average, p99: Math.round(p99 * 100) / 100, errors: result.errors, non2xx: result.non2xx }));
});
