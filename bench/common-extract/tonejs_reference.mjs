// Reference timing: parse the same generated karaoke MIDI file with @tonejs/midi.
// Usage: node tonejs_reference.mjs <file.mid> [iterations]
// compare.sh installs @tonejs/midi here (package.json) and runs this next to extract_bench;
// NODE_PATH may name another node_modules folder that holds it.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(process.env.NODE_PATH ? process.env.NODE_PATH + '/' : import.meta.url);
const { Midi } = require('@tonejs/midi');

const file = process.argv[2];
const iterations = Number(process.argv[3] || 200);
const bytes = readFileSync(file);

// Warm up the JIT before measuring.
for (let i = 0; i < 50; ++i) new Midi(bytes);

let events = 0;
const start = process.hrtime.bigint();
for (let i = 0; i < iterations; ++i) {
  const midi = new Midi(bytes);
  events += midi.tracks.reduce((n, t) => n + t.notes.length, 0);
}
const ms = Number(process.hrtime.bigint() - start) / 1e6 / iterations;
console.log(JSON.stringify({ file, bytes: bytes.length, iterations, ms_per_parse: ms, notes: events / iterations }));
