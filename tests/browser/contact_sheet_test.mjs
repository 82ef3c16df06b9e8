// vantleshow's contact sheet in a real browser: headless Chromium, driven by
// puppeteer-core, opens the sheets of the bundled example (its source and its
// records) and of a hostile record file, and checks what a reader would see:
// each page's 24 rows as 24 lines of one width holding the page's cells, no
// script run, nothing fetched, and a document that tidy finds no error in.
//
// The expected cells come from the decoder below, written from the record
// format alone, never from vantleshow's own output: for the source, from the
// records that vantlepack makes of it, which are what the sheet shows.
//
// Run by the browser_test target, which sets the environment:
//   VANTLESHOW, VANTLEPACK   the built programs
//   VANTLEPACK_EXAMPLES      the folder of the bundled example
//   VANTLEPACK_BROWSER_WORK  a folder of the build's own, emptied first, for
//                            the documents, the screenshots and the profile
//   VANTLEPACK_NODE_MODULES  the folder that `npm ci` installed into
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {accessSync, constants, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync,
  writeFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {delimiter, join} from 'node:path';
import {pathToFileURL} from 'node:url';

function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the browser_test target`);
  return value;
}

const vantleshow = setting('VANTLESHOW');
const vantlepack = setting('VANTLEPACK');
const examples = setting('VANTLEPACK_EXAMPLES');
const work = setting('VANTLEPACK_BROWSER_WORK');
const puppeteer = createRequire(join(setting('VANTLEPACK_NODE_MODULES'), 'package.json'))(
    'puppeteer-core');

const rows = 24;
const columns = 39;
const cells = rows * columns;
const mark = '\u00B7';
// The window of the screenshots, the README's among them.
const viewport = {width: 1200, height: 800, deviceScaleFactor: 1};

// Debian's Chromium, as found on the PATH: puppeteer-core brings no browser.
function chromium() {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    const path = join(dir || '.', 'chromium');
    try {
      accessSync(path, constants.X_OK);
      return path;
    } catch {
      // not in this folder
    }
  }
  throw new Error('chromium is not on the PATH (Debian package chromium)');
}

// The pages of a record file as any reader must take them, in file order:
// {number, name, cells} for a page, each a list of bytes, or {number, lost}
// for a damaged record. The name ends at the first byte with bit 7 set among
// the 41 after the length (and before the end byte), that bit cleared; with
// none, it is empty. The body is run bytes (0x81 to 0xFE, that many blanks)
// and literals (any other byte but 0xFF, one cell each) up to the end byte.
// A record whose frame is sound (a length from 4 to 980, all of it there,
// its last byte 0xFF) but whose body is wrong is lost alone; a broken frame
// loses it and ends the file.
function decode_records(bytes) {
  const pages = [];
  for (let at = 0, number = 1; at < bytes.length; ++number) {
    const length = at + 1 < bytes.length ? bytes[at] | (bytes[at + 1] << 8) : 0;
    if (length < 4 || length > 980 || at + length > bytes.length ||
        bytes[at + length - 1] !== 0xff) {
      pages.push({number, lost: true});
      break;
    }
    const end = at + length - 1;
    let name = [];
    let body = at + 2;
    for (let i = at + 2; i <= Math.min(end - 1, at + 42); ++i) {
      if (bytes[i] & 0x80) {
        name = [...bytes.subarray(at + 2, i + 1)];
        name[name.length - 1] &= 0x7f;
        body = i + 1;
        break;
      }
    }
    const page = new Array(cells).fill(0x20);
    let cell = 0;
    let damaged = false;
    for (let i = body; i < end && !damaged; ++i) {
      const b = bytes[i];
      if (b === 0xff) {
        damaged = true;
      } else if (b > 0x80) {
        cell += b - 0x80;
        damaged = cell > cells;
      } else if (cell === cells) {
        damaged = true;
      } else {
        page[cell++] = b;
      }
    }
    pages.push(damaged ? {number, lost: true} : {number, name, cells: page});
    at += length;
  }
  return pages;
}

const printable = (b) => b >= 0x20 && b <= 0x7e;
const hex = (b) => b.toString(16).toUpperCase().padStart(2, '0');

// A row as the sheet must show it: printable ASCII as itself, any other
// byte as the mark.
function expected_row(page, row) {
  return page.cells.slice(row * columns, (row + 1) * columns)
      .map((b) => (printable(b) ? String.fromCharCode(b) : mark)).join('');
}

// A name as the caption must show it, escaped as every name from outside is.
function expected_name(bytes) {
  return bytes.map((b) => (b === 0x5c ? '\\\\' : printable(b) ? String.fromCharCode(b) :
                                                                 `\\x${hex(b)}`)).join('');
}

function run(program, args, cwd) {
  const r = spawnSync(program, args, {cwd, maxBuffer: 1 << 26});
  if (r.error) throw r.error;
  return r;
}

// Writes the sheet of `files` (in `work`) to NAME.html, and returns its path
// once vantleshow has ended with `status`.
function make_sheet(name, files, status) {
  const r = run(vantleshow, ['--html', ...files], work);
  assert.equal(r.status, status, `vantleshow --html ${files.join(' ')}: ${r.stderr}`);
  const path = join(work, `${name}.html`);
  writeFileSync(path, r.stdout);
  return path;
}

function tidy_finds_nothing(path) {
  const r = run('tidy', ['-q', '-e', path], work);
  assert.equal(r.status, 0, `tidy -q -e ${path}:\n${r.stderr}`);
}

// Everything about each page that the browser shows: its figure's classes,
// its caption, and for each line of its <pre> the text, the width from the
// left of its first cell to the right of its last, and whether those two
// stand on one line box; and of the whole document, its scripts and
// whether an injected global is set.
function read_sheet() {
  const one_char = (node, offset) => {
    const r = document.createRange();
    r.setStart(node, offset);
    r.setEnd(node, offset + 1);
    return r.getBoundingClientRect();
  };
  const lines_of = (pre) => {
    const lines = [];
    let line = {text: '', first: null, last: null};
    const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      for (let i = 0; i < node.data.length; ++i) {
        if (node.data[i] === '\n') {
          lines.push(line);
          line = {text: '', first: null, last: null};
          continue;
        }
        line.text += node.data[i];
        const box = one_char(node, i);
        line.first ??= box;
        line.last = box;
      }
    }
    lines.push(line);
    return lines.map(({text, first, last}) => ({
      text,
      width: first === null ? 0 : last.right - first.left,
      one_line: first !== null && Math.abs(first.top - last.top) < 1,
    }));
  };
  return {
    scripts: document.scripts.length,
    injected: typeof window.x,
    headings: [...document.querySelectorAll('h2')].map((h) => h.textContent),
    figures: [...document.querySelectorAll('figure')].map((f) => {
      const pre = f.querySelector('pre');
      return {
        classes: f.className,
        caption: f.querySelector('figcaption')?.textContent ?? '',
        pres: f.querySelectorAll('pre').length,
        lines: pre === null ? [] : lines_of(pre),
        marks: pre === null ? [] : [...pre.querySelectorAll('span.mark')].map((s) => s.title),
      };
    }),
  };
}

let browser;
let page;
let requests;
let dialogs;

before(async () => {
  rmSync(work, {recursive: true, force: true});
  // The example and its records as the README's commands leave them, so
  // that the sheet names the file as the README's command does.
  mkdirSync(join(work, 'examples'), {recursive: true});
  copyFileSync(join(examples, 'pages.txt'), join(work, 'examples/pages.txt'));
  const r = run(vantlepack, ['examples/pages.txt'], work);
  assert.equal(r.status, 0, `vantlepack examples/pages.txt: ${r.stdout}`);
  // The network is closed: nothing but the document is to be fetched, and
  // the browser is to ask for nothing of its own. As root, Chromium starts
  // only without its sandbox.
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', `--user-data-dir=${mkdtempSync(join(work, 'profile-'))}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({executablePath: chromium(), headless: true, args});
  page = await browser.newPage();
  await page.setViewport(viewport);
  await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'light'}]);
  // JavaScript stays on, so that a script that got into a sheet would run.
  await page.setJavaScriptEnabled(true);
  page.on('request', (r) => requests.push(r.url()));
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    void d.dismiss();
  });
});

after(async () => {
  await browser?.close();
});

// Opens the sheet at `path` and checks it against the pages that `pages`
// expects; saves a screenshot to NAME.png beside it. Returns what it read.
async function check_sheet(name, path, pages) {
  tidy_finds_nothing(path);
  requests = [];
  dialogs = [];
  const url = pathToFileURL(path).href;
  await page.goto(url, {waitUntil: 'load'});
  const sheet = await page.evaluate(read_sheet);

  assert.equal(sheet.scripts, 0, 'the sheet holds a script');
  assert.equal(sheet.injected, 'undefined', 'a script from a page ran');
  assert.deepEqual(dialogs, [], 'a script from a page opened a dialog');
  assert.deepEqual(requests, [url], 'the sheet asked for more than itself');

  assert.equal(sheet.figures.length, pages.length, 'one figure for each page');
  pages.forEach((expected, i) => {
    const f = sheet.figures[i];
    const what = `page ${expected.number}`;
    if (expected.lost) {
      assert.equal(f.classes, 'page lost', `${what} is damaged, and shown as lost`);
      assert.equal(f.pres, 0, `${what} is lost, yet has cells`);
      return;
    }
    assert.equal(f.classes, 'page', what);
    assert.ok(f.caption.startsWith(`${expected.number} \u201C${expected_name(expected.name)}\u201D`),
        `${what}'s caption: ${f.caption}`);
    assert.equal(f.pres, 1, `${what} has one <pre>`);
    assert.deepEqual(f.lines.map((l) => l.text),
        Array.from({length: rows}, (_, row) => expected_row(expected, row)), `${what}'s rows`);
    assert.deepEqual(f.marks, expected.cells.filter((b) => !printable(b)).map((b) => `0x${hex(b)}`),
        `${what}'s marks and the bytes they stand for`);
    const widths = f.lines.map((l) => l.width);
    assert.ok(widths[0] > 0 && f.lines.every((l) => l.one_line), `${what}'s rows wrap`);
    assert.ok(Math.max(...widths) - Math.min(...widths) < 0.05,
        `${what}'s rows are not of one width: ${widths.join(', ')}`);
  });

  const png = join(work, `${name}.png`);
  await page.screenshot({path: png});
  const bytes = readFileSync(png);
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', `${png} is no PNG`);
  assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)],
      [viewport.width, viewport.height], `${png} is not of the window's size`);
  return sheet;
}

test('a script in a document runs in this browser, so that a sheet could run one', async () => {
  await page.setContent('<!DOCTYPE html><title>x</title><script>window.x = 1</script>');
  assert.equal(await page.evaluate(() => window.x), 1);
});

test('the example source: every page, as its records show it', async () => {
  const pages = decode_records(readFileSync(join(work, 'examples/pages.bin')));
  assert.ok(pages.length > 1 && pages.every((p) => !p.lost), 'the example converts cleanly');
  // The README's screenshot: this sheet, as the README's command makes it.
  await check_sheet('example-source', make_sheet('example-source', ['examples/pages.txt'], 0),
      pages);
});

test('the example records: every page', async () => {
  const pages = decode_records(readFileSync(join(work, 'examples/pages.bin')));
  await check_sheet('example-records', make_sheet('example-records', ['examples/pages.bin'], 0),
      pages);
});

// A record with the name `name` (a string of bytes, its last one marked;
// null for none) and a body of `parts`: strings of literal bytes and single
// bytes, runs among them.
function record(name, ...parts) {
  const bytes = [];
  if (name !== null) {
    bytes.push(...Buffer.from(name, 'latin1'));
    bytes[bytes.length - 1] |= 0x80;
  }
  for (const p of parts) {
    bytes.push(...(typeof p === 'number' ? [p] : Buffer.from(p, 'latin1')));
  }
  const length = bytes.length + 3;
  return Buffer.from([length & 0xff, length >> 8, ...bytes, 0xff]);
}

const run_of = (n) => 0x80 + n;

test('a hostile record file: markup, quotes, control bytes and damage stay text', async () => {
  // Every cell of a full page, from bytes a sheet must escape or mark; no
  // run, so its 936 cells are all literals, the last one included.
  const hostile_bytes = '<>&"\'\\\x1b\x00\x7f\x80\x09\x0d\x0a =;/';
  let full = '';
  for (let i = 0; i < cells; ++i) full += hostile_bytes[(i * 7 + (i / columns | 0)) % 16];
  const script = '<script>alert(1)</script>';
  const file = [
    record('<script>window.x=1</script>', script, run_of(columns - script.length),
        '"double" \'single\' & &amp; &lt;b&gt;', run_of(6), '\x1b[31m\x00\x80\x7f\t\\x41',
        run_of(28), '</pre><script>window.x=1</script>', run_of(6),
        '<img src=x onerror=window.x=1>'),
    record('a"b\'c&amp;\x1b[2J\x00<b onclick=window.x=1>', full),
    // An end byte inside the body: this page alone is lost.
    record('A', 'A', 0xff, 'BC'),
    // No byte with bit 7 set in the first 41: an empty name, and the cells
    // begin at once.
    record(null, script, '<svg onload=window.x=1>', run_of(100), '&quot;'),
    // A name ending in NUL, and no cells.
    record('\x7f\x1b\x00'),
    // A record cut off by the file's end: the reading stops.
    Buffer.from([64, 0, 0x41, 0xc2]),
  ];
  const name = '<img src=x onerror=window.x=1>&"q\'.bin';
  const bytes = Buffer.concat(file);
  writeFileSync(join(work, name), bytes);
  const pages = decode_records(bytes);
  assert.deepEqual(pages.map((p) => (p.lost ? 'lost' : p.name.length)),
      [27, 37, 'lost', 0, 3, 'lost'], 'the fixture holds the pages it means to');
  const sheet = await check_sheet('hostile', make_sheet('hostile', [name], 1), pages);
  assert.deepEqual(sheet.headings, [name], 'the file\'s name as its heading');
});
