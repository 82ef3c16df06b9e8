// The JavaScript module against the programs: its conversions are
// vantlepack's records, byte for byte, on the generator's sources and on
// random and hostile ones; its pages make records that read back and texts
// that convert into them; and every error comes as the library's value.
//
// Run by ctest (javascript_tests), which sets the environment:
//   VANTLEPACK_JS                   the built vantlepack.mjs
//   VANTLEPACK, VANTLESHOW          the built programs
//   MAKE_PAGE_SOURCE                the page source generator
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync, statSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {pathToFileURL} from 'node:url';
import {Worker} from 'node:worker_threads';

import {random, randomPage, randomSource} from './random.mjs';

function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through ctest`);
  return value;
}

const v = await import(pathToFileURL(setting('VANTLEPACK_JS')));
const vantlepack = setting('VANTLEPACK');
const vantleshow = setting('VANTLESHOW');
const makePageSource = setting('MAKE_PAGE_SOURCE');

const work = mkdtempSync(join(tmpdir(), 'vantlepack-js-'));
process.on('exit', () => rmSync(work, {recursive: true, force: true}));

const ERROR = {
  ARGUMENT: -1, TRUNCATED: -2, DAMAGED: -3, UNREADABLE: -4, NO_SOURCE: -8,
};

// vantlepack's records of a source, from a file of its own.
function programRecords(source, name = 'page') {
  const file = join(work, `${name}.txt`);
  writeFileSync(file, source);
  const run = spawnSync(vantlepack, [file], {cwd: work, maxBuffer: 1 << 28});
  assert.equal(run.status, 0, run.stderr.toString());
  return new Uint8Array(readFileSync(join(work, `${name}.bin`)));
}

function generatedSource(seed) {
  const file = join(work, `generated-${seed}.txt`);
  const run = spawnSync(makePageSource, [String(seed), '1', file]);
  assert.equal(run.status, 0, run.stdout.toString());
  return new Uint8Array(readFileSync(file));
}

function assertThrowsCode(f, code) {
  assert.throws(f, (e) => {
    assert.ok(e instanceof v.VantlepackError, `${e} is a VantlepackError`);
    assert.ok(e instanceof Error);
    assert.equal(e.code, code);
    assert.equal(e.name, 'VantlepackError');
    assert.ok(e.message.length > 0);
    return true;
  });
}

const bytes = (text) => new TextEncoder().encode(text);

test('the module beside the script stays under 64 KiB', () => {
  const wasm = new URL('vantlepack.wasm', pathToFileURL(setting('VANTLEPACK_JS')));
  assert.ok(statSync(wasm).size < 64 * 1024, `${statSync(wasm).size} bytes`);
});

test('the version is the programs\'', () => {
  const shown = spawnSync(vantleshow, ['--version']).stdout.toString();
  assert.match(v.version, /^\d+\.\d+\.\d+$/);
  assert.equal(shown, `vantleshow (vantlepack) ${v.version}\n`);
});

test('convert gives vantlepack\'s records of the generator\'s sources', () => {
  for (const seed of [1, 2]) {
    const source = generatedSource(seed);
    assert.deepEqual(v.convert(source), programRecords(source, `generated-${seed}`));
  }
});

test('convert gives vantlepack\'s records of random and hostile sources', () => {
  const rng = random(25);
  for (let i = 0; i < 150; ++i) {
    const source = randomSource(rng);
    assert.deepEqual(v.convert(source), programRecords(source), `source ${i}`);
  }
  assert.deepEqual(v.convert(new Uint8Array()), new Uint8Array());
  // A source that does not begin the module's memory is still read whole.
  const view = new Uint8Array([0, 0, ...bytes('menu\nHello\n')]).subarray(2);
  assert.deepEqual(v.convert(view), programRecords(view));
});

test('a page\'s record reads back to it, and its source text converts into it', () => {
  const rng = random(7);
  const seen = {readable: 0, unreadable: 0, empty: 0, noSource: 0};
  for (let i = 0; i < 3000; ++i) {
    const page = randomPage(rng);
    let record;
    try {
      record = v.encodePage(page.name, page.rows);
    } catch (e) {
      // A page that a reader would take for another has no text either.
      assert.equal(e.code, ERROR.UNREADABLE, `page ${i}`);
      assertThrowsCode(() => v.writeSource(page), ERROR.NO_SOURCE);
      ++seen.unreadable;
      continue;
    }
    const padded = page.rows.map((row) => {
      const cells = new Uint8Array(39).fill(0x20);
      cells.set(row);
      return cells;
    });
    while (padded.length < 24) padded.push(new Uint8Array(39).fill(0x20));
    if (record.length === 0) {
      assert.equal(page.name.length, 0);
      assert.ok(padded.every((row) => row.every((c) => c === 0x20)));
      assert.deepEqual(v.writeSource(page), new Uint8Array());
      ++seen.empty;
      continue;
    }
    ++seen.readable;
    const back = v.decodeRecord(record);
    assert.deepEqual(back, {name: page.name, rows: padded, length: record.length});
    // Bytes after the record are the next one's, not its own.
    const followed = new Uint8Array([...record, 0x04, 0x00, 0x41, 0xff]);
    assert.equal(v.decodeRecord(followed).length, record.length);
    let text;
    try {
      text = v.writeSource(back);
    } catch (e) {
      assert.equal(e.code, ERROR.NO_SOURCE, `page ${i}`);
      ++seen.noSource;
      continue;
    }
    assert.deepEqual(v.convert(text), record, `page ${i}`);
    assert.deepEqual(v.encodePage(back.name, back.rows), record);
  }
  // Each kind of page came often enough to tell.
  for (const [kind, least] of Object.entries({readable: 1000, unreadable: 100, empty: 5,
    noSource: 50})) {
    assert.ok(seen[kind] >= least, `${seen[kind]} ${kind} pages of 3000`);
  }
});

test('every error of the page functions comes as the library\'s value', () => {
  const row = (n, c = 0x41) => new Uint8Array(n).fill(c);
  const name = bytes('menu');
  const cases = [
    ['a name of 42 bytes', () => v.encodePage(row(42), []), ERROR.ARGUMENT],
    ['25 rows', () => v.encodePage(name, Array(25).fill(row(1))), ERROR.ARGUMENT],
    ['a row of 40 cells', () => v.encodePage(name, [row(40)]), ERROR.ARGUMENT],
    ['a cell of 0x90', () => v.encodePage(name, [row(1, 0x90)]), ERROR.UNREADABLE],
    ['a name byte of 0xC1', () => v.encodePage(new Uint8Array([0x41, 0xc1, 0x41]), []),
      ERROR.UNREADABLE],
    ['a source\'s name of 42 bytes', () => v.writeSource({name: row(42), rows: []}),
      ERROR.ARGUMENT],
    ['a source\'s row of 40 cells', () => v.writeSource({name, rows: [row(40)]}),
      ERROR.ARGUMENT],
    ['a row that begins with a backtick', () => v.writeSource({name, rows: [row(3, 0x60)]}),
      ERROR.NO_SOURCE],
    ['a cell holding a line feed', () => v.writeSource({name, rows: [row(1, 0x0a)]}),
      ERROR.NO_SOURCE],
    ['a blank in a name', () => v.writeSource({name: bytes('a b'), rows: []}), ERROR.NO_SOURCE],
    ['no bytes', () => v.decodeRecord(new Uint8Array()), ERROR.TRUNCATED],
    ['one byte', () => v.decodeRecord(new Uint8Array([12])), ERROR.TRUNCATED],
    ['a record cut short', () => v.decodeRecord(new Uint8Array([6, 0, 0x41, 0xc2])),
      ERROR.TRUNCATED],
    ['a length of 3', () => v.decodeRecord(new Uint8Array([3, 0, 0xff])), ERROR.DAMAGED],
    ['a length of 981', () => v.decodeRecord(new Uint8Array([0xd5, 0x03, 0xff])),
      ERROR.DAMAGED],
    ['no end byte', () => v.decodeRecord(new Uint8Array([5, 0, 0xc1, 0x41, 0x41])),
      ERROR.DAMAGED],
    ['an end byte inside the body', () => v.decodeRecord(new Uint8Array([6, 0, 0xc1, 0xff,
      0x41, 0xff])), ERROR.DAMAGED],
  ];
  for (const [what, f, code] of cases) {
    assert.doesNotThrow(() => assertThrowsCode(f, code), what);
  }
  // A size out of range is named after the library's text.
  const argument = 'a null pointer or a size out of range';
  for (const [f, detail] of [
    [() => v.encodePage(row(42), []), 'a name of 42 bytes, above 41'],
    [() => v.writeSource({name, rows: Array(25).fill(row(1))}), '25 rows, above 24'],
    [() => v.encodePage(name, [row(1), row(40)]), 'row 2 of 40 bytes, above 39'],
  ]) {
    assert.throws(f, {message: `${argument}: ${detail}`});
  }
  // The limits themselves are taken.
  assert.ok(v.encodePage(row(41), Array(24).fill(row(39))).length > 900);
  // Arguments of the wrong kind are a caller's mistake, not the library's.
  for (const f of [() => v.convert('menu\n'), () => v.decodeRecord([4, 0, 0xc1, 0xff]),
    () => v.encodePage(name, [bytes('a'), 'b']), () => v.encodePage('menu', []),
    () => v.writeSource(null)]) {
    assert.throws(f, TypeError);
  }
});

test('the error texts are the library\'s', () => {
  assert.throws(() => v.decodeRecord(new Uint8Array([1])),
      {message: 'the bytes end before the record does'});
  assert.throws(() => v.decodeRecord(new Uint8Array([1, 0, 0xff])),
      {message: 'the bytes are no page record'});
});

// vantleshow's JSON findings of a file, one object a line.
function programFindings(file) {
  const run = spawnSync(vantleshow, ['--check', '--format=json', file],
      {cwd: work, maxBuffer: 1 << 28});
  assert.ok(run.status === 0 || run.status === 1, run.stderr.toString());
  return run.stdout.toString().split('\n').filter((l) => l !== '').map((l) => JSON.parse(l));
}

// Our findings against the program's: the same objects, keys in the same
// order, but for the program's exact hex of a name that is not UTF-8.
function assertSameFindings(ours, theirs, what) {
  const shared = theirs.map((f) => Object.fromEntries(
      Object.entries(f).filter(([key]) => !key.endsWith('_hex'))));
  assert.deepEqual(ours, shared, what);
  ours.forEach((f, i) => assert.deepEqual(Object.keys(f), Object.keys(shared[i]), what));
}

// The findings as JSON come with vantleshow's named findings.
const jsonFindings = spawnSync(vantleshow, ['--check', '--format=json', '-'], {input: ''})
    .status === 0;

test('check gives vantleshow\'s findings of the generator\'s and of random sources',
    {skip: !jsonFindings && 'this vantleshow has no --format=json'}, () => {
  const sources = [generatedSource(3)];
  const rng = random(24);
  for (let i = 0; i < 150; ++i) sources.push(randomSource(rng));
  let found = 0;
  sources.forEach((source, i) => {
    writeFileSync(join(work, 'checked.txt'), source);
    const findings = v.check(source, {file: 'checked.txt'});
    assertSameFindings(findings, programFindings('checked.txt'), `source ${i}`);
    found += findings.length;
  });
  assert.ok(found > 100, `${found} findings`);
  assert.equal(v.check(bytes('menu\nHello\n'))[0], undefined);
  const [first] = v.check(bytes('menu\n\t\n'));
  assert.equal(first.file, '-');
  assert.throws(() => v.check('menu\n'), TypeError);
  assert.throws(() => v.check(bytes('menu\n'), {file: 3}), TypeError);
});

// What vantleshow tells of a record file: the pages it lists, and the
// damage that its check reports, as "FILE: offset N: TEXT".
function programWalk(data) {
  writeFileSync(join(work, 'walked.bin'), data);
  const list = spawnSync(vantleshow, ['--list', 'walked.bin'], {cwd: work});
  const pages = [];
  for (const line of list.stdout.toString('latin1').split('\n')) {
    const m = / offset +(\d+) +(\d+) bytes$/.exec(line);
    if (m) pages.push({offset: Number(m[1]), length: Number(m[2])});
  }
  const checked = spawnSync(vantleshow, ['--check', 'walked.bin'], {cwd: work});
  const faults = [];
  for (const line of checked.stderr.toString().split('\n')) {
    const m = /^walked\.bin: offset (\d+): (.*)$/.exec(line);
    if (m) faults.push({offset: Number(m[1]), fault: m[2]});
  }
  return {pages, faults};
}

test('iterRecords walks a record file as vantleshow does, damage and all', () => {
  const rng = random(26);
  let damaged = 0;
  for (let i = 0; i < 120; ++i) {
    let data = v.convert(randomSource(rng));
    // Damage: bytes changed, a record cut short, or bytes of no record.
    if (data.length > 0 && rng.chance(0.7)) {
      data = data.slice();
      for (let n = 1 + rng.below(3); n > 0; --n) {
        data[rng.below(data.length)] = rng.pick([0x00, 0x03, 0xff, 0xd5, rng.below(256)]);
      }
    }
    if (rng.chance(0.3)) data = data.subarray(0, rng.below(data.length + 1));
    const walked = [...v.iterRecords(data)];
    const theirs = programWalk(data);
    const sound = walked.filter((r) => r.page !== null);
    const lost = walked.filter((r) => r.page === null);
    assert.deepEqual(sound.map(({offset, length}) => ({offset, length})), theirs.pages, `file ${i}`);
    assert.deepEqual(lost.map(({offset, fault}) => ({offset, fault})), theirs.faults, `file ${i}`);
    for (const r of sound) {
      assert.equal(r.fault, null);
      assert.equal(r.faultCode, 0);
      assert.deepEqual(r.page, v.decodeRecord(data.subarray(r.offset)));
    }
    for (const r of lost) {
      assert.ok(r.faultCode < 0 && typeof r.fault === 'string' && r.fault.length > 0);
    }
    damaged += lost.length;
  }
  assert.ok(damaged > 30, `${damaged} damaged records`);
  assert.deepEqual([...v.iterRecords(new Uint8Array())], []);
  assert.throws(() => v.iterRecords([4, 0, 0xc1, 0xff]), TypeError);
});

test('iterRecords tells each fault by its value, and stops at a broken frame', () => {
  const sound = v.encodePage(bytes('A'), [bytes('hi')]);
  const walk = (...parts) => [...v.iterRecords(new Uint8Array(parts.flat()))]
      .map(({offset, length, faultCode}) => [offset, length, faultCode]);
  const n = sound.length;
  const cases = [
    // An end byte inside a sound frame is stepped past.
    [[[...sound], [6, 0, 0xc1, 0xff, 0x41, 0xff], [...sound]],
      [[0, n, 0], [n, 6, -13], [n + 6, n, 0]]],
    // A length out of range, or no end byte where it says, ends the walk.
    [[[...sound], [3, 0, 0xff], [...sound]], [[0, n, 0], [n, 3, -10]]],
    [[[0xd5, 0x03, 0xff], [...sound]], [[0, 981, -11]]],
    [[[5, 0, 0xc1, 0x41, 0x41], [...sound]], [[0, 5, -12]]],
    // The end of the data within a record, or within its length.
    [[[...sound], [...sound].slice(0, n - 1)], [[0, n, 0], [n, n, -2]]],
    [[[...sound], [4]], [[0, n, 0], [n, 0, -2]]],
  ];
  for (const [parts, expected] of cases) assert.deepEqual(walk(...parts), expected);
});

test('a walk left early gives its copy back', () => {
  const data = v.convert(generatedSource(4));
  // Walks of a file of about 750 KiB, each left at its first record, would
  // fill the module's 2 GiB if their copies were kept.
  for (let i = 0; i < 4000; ++i) {
    for (const r of v.iterRecords(data)) {
      assert.equal(r.offset, 0);
      break;
    }
  }
});

test('writeSource writes what vantleshow --source writes of the same records', () => {
  const rng = random(11);
  const records = [];
  const texts = [];
  while (records.length < 300) {
    const page = randomPage(rng);
    try {
      const record = v.encodePage(page.name, page.rows);
      if (record.length === 0) continue;
      const text = v.writeSource(v.decodeRecord(record));
      records.push(...record);
      texts.push(...text);
    } catch {
      // A page with no record, or no text, is not in the file.
    }
  }
  writeFileSync(join(work, 'written.bin'), new Uint8Array(records));
  const shown = spawnSync(vantleshow, ['--source', 'written.bin'], {cwd: work, maxBuffer: 1 << 26});
  assert.equal(shown.status, 0, shown.stderr.toString());
  assert.deepEqual(new Uint8Array(shown.stdout), new Uint8Array(texts));
});

test('workers that import the module each convert as vantlepack does', async () => {
  const sources = [generatedSource(5), generatedSource(6)];
  const url = pathToFileURL(setting('VANTLEPACK_JS')).href;
  const converted = await Promise.all(sources.map((source) => new Promise((resolve, reject) => {
    const worker = new Worker(`
      const {parentPort, workerData} = require('node:worker_threads');
      import(workerData.url).then((v) => {
        const out = [];
        for (let i = 0; i < 5; ++i) out.push(v.convert(workerData.source));
        parentPort.postMessage(out);
      });`, {eval: true, workerData: {url, source}});
    worker.once('message', resolve);
    worker.once('error', reject);
  })));
  converted.forEach((rounds, i) => {
    const expected = programRecords(sources[i], `worker-${i}`);
    for (const records of rounds) assert.deepEqual(records, expected);
  });
});
