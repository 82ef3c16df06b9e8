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
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {pathToFileURL} from 'node:url';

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
