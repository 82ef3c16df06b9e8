// The JavaScript module's conversion of a whole source in memory, in Node:
// reads the source (the realistic one, from make_page_source), converts it
// with convert() for a number of rounds, and prints the median round's time
// and the source's bytes a second, as one JSON line.
//
//   node bench/javascript_perftest.mjs VANTLEPACK_MJS SOURCE [ROUNDS]
import {readFileSync} from 'node:fs';
import {pathToFileURL} from 'node:url';

const [modulePath, sourcePath, roundsText = '15'] = process.argv.slice(2);
if (!modulePath || !sourcePath) {
  console.error('usage: node javascript_perftest.mjs VANTLEPACK_MJS SOURCE [ROUNDS]');
  process.exit(2);
}
const {convert} = await import(pathToFileURL(modulePath));
const source = new Uint8Array(readFileSync(sourcePath));
const rounds = Number(roundsText);

// A first round that is not timed: the engine compiles the module's hot
// functions in full on it.
let records = convert(source);
const times = [];
for (let i = 0; i < rounds; ++i) {
  const start = process.hrtime.bigint();
  records = convert(source);
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
times.sort((a, b) => a - b);
const median = times[Math.floor(rounds / 2)];
console.log(JSON.stringify({
  source_bytes: source.length,
  record_bytes: records.length,
  median_ms: Number(median.toFixed(2)),
  bytes_per_second: Math.round(source.length / (median / 1000)),
}));
