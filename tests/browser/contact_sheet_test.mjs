// vantleshow's contact sheet in a real browser: headless Chromium, driven by
// puppeteer-core, opens the sheets of the bundled example (its source and its
// records) and of a hostile record file, and checks what a reader would see:
// each page's 24 rows as 24 lines of one width holding the page's cells,
// with rulers of its rows and columns beside them, no script run, nothing
// fetched, and a document that tidy finds no error in; and what a reviewer
// would print: plain pages four to a sheet of A4 and of Letter, none split
// across two sheets, and long names whose quotes stay with them.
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
import {copyFileSync, mkdirSync, readFileSync, rmSync,
  writeFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {join} from 'node:path';
import {pathToFileURL} from 'node:url';

import {launchChromium} from './chromium.mjs';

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
    let line = {text: '', first: null, last: null, centres: []};
    const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      for (let i = 0; i < node.data.length; ++i) {
        if (node.data[i] === '\n') {
          lines.push(line);
          line = {text: '', first: null, last: null, centres: []};
          continue;
        }
        line.text += node.data[i];
        const box = one_char(node, i);
        line.first ??= box;
        line.last = box;
        line.centres.push((box.left + box.right) / 2);
      }
    }
    lines.push(line);
    return lines.map(({text, first, last, centres}) => ({
      text,
      width: first === null ? 0 : last.right - first.left,
      one_line: first !== null && Math.abs(first.top - last.top) < 1,
      middle: first === null ? null : (first.top + first.bottom) / 2,
      centres,
    }));
  };
  const ruler = (f, kind) => {
    const r = f.querySelector(`.ruler.${kind}`);
    return r === null ? null : {
      lines: lines_of(r),
      shown: r.getClientRects().length !== 0 && getComputedStyle(r).visibility === 'visible',
    };
  };
  // Whether each quote of the caption stands on the line of the character
  // beside it, and on how many lines the caption stands.
  const caption_of = (f) => {
    const c = f.querySelector('figcaption');
    if (c === null) return null;
    const quote_beside = (quote, step) => {
      const walker = document.createTreeWalker(c, NodeFilter.SHOW_TEXT);
      const chars = [];
      for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
        for (let i = 0; i < node.data.length; ++i) chars.push([node, i]);
      }
      const at = chars.findIndex(([node, i]) => node.data[i] === quote);
      if (at < 0 || !chars[at + step]) return false;
      return Math.abs(one_char(...chars[at]).top - one_char(...chars[at + step]).top) < 1;
    };
    const line = parseFloat(getComputedStyle(c).lineHeight) ||
        parseFloat(getComputedStyle(c).fontSize) * 1.2;
    return {
      opening_glued: quote_beside('\u201C', 1),
      closing_glued: quote_beside('\u201D', -1),
      lines: Math.round(c.getBoundingClientRect().height / line),
    };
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
        rows_ruler: ruler(f, 'rows'),
        columns_ruler: ruler(f, 'columns'),
        caption_layout: caption_of(f),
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
  browser = await launchChromium(puppeteer, work);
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

// The rulers of a figure as read_sheet read it: the rows numbered 1 to 24,
// each number on the level of its row, and the columns' tens above their
// units, each digit above its column.
const units = Array.from({length: columns}, (_, i) => String((i + 1) % 10)).join('');
const tens = Array.from({length: columns}, (_, i) => ((i + 1) % 10 ? ' ' : String((i + 1) / 10)))
    .join('');
function rulers_stand_by(f, what) {
  const {rows_ruler: rows_of, columns_ruler: columns_of} = f;
  assert.ok(rows_of?.shown && columns_of?.shown, `${what} shows no rulers`);
  assert.deepEqual(rows_of.lines.map((l) => l.text.trim()),
      Array.from({length: rows}, (_, i) => String(i + 1)), `${what}'s row ruler`);
  rows_of.lines.forEach((l, i) => assert.ok(Math.abs(l.middle - f.lines[i].middle) < 1,
      `${what}'s row number ${i + 1} stands off its row`));
  assert.deepEqual(columns_of.lines.map((l) => l.text), [tens, units], `${what}'s column ruler`);
  const cells_at = f.lines[0].centres;
  assert.ok(columns_of.lines[1].centres.every((x, i) => Math.abs(x - cells_at[i]) < 0.5),
      `${what}'s column ruler stands off its columns`);
  assert.ok(columns_of.lines[1].middle < f.lines[0].middle, `${what}'s column ruler is not above`);
}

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
    rulers_stand_by(f, what);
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

// Links that the test adds to each figure of the open sheet, at its top and at
// its bottom, out of the flow so that they move nothing: Chromium's PDF keeps
// each as a link on the sheet where it stands.
async function mark_figures() {
  await page.evaluate(() => {
    document.querySelectorAll('figure').forEach((f, i) => {
      f.style.position = 'relative';
      for (const end of ['top', 'bottom']) {
        const a = document.createElement('a');
        a.href = `https://figure.invalid/${i + 1}/${end}`;
        a.style.cssText = `position:absolute;left:0;${end}:0;width:2px;height:2px`;
        f.append(a);
      }
    });
  });
}

// The sheets of a PDF that Chromium printed, in order, each as the list of
// its links' targets.
function pdf_sheets(pdf) {
  const text = Buffer.from(pdf).toString('latin1');
  const objects = new Map();
  for (const m of text.matchAll(/(\d+) 0 obj\b([\s\S]*?)endobj/g)) objects.set(m[1], m[2]);
  const refs = (list) => [...list.matchAll(/(\d+) 0 R/g)].map((m) => m[1]);
  const root = [...objects.values()].find((o) => /\/Type\s*\/Pages\b/.test(o) &&
      !/\/Parent\b/.test(o));
  assert.ok(root, 'the PDF has no tree of pages');
  const sheets = [];
  const walk = (node) => {
    if (/\/Type\s*\/Pages\b/.test(node)) {
      for (const kid of refs(node.match(/\/Kids\s*\[([^\]]*)\]/)[1])) walk(objects.get(kid));
      return;
    }
    const annots = node.match(/\/Annots\s*\[([^\]]*)\]/);
    sheets.push(annots === null ? [] : refs(annots[1])
        .map((a) => objects.get(a)?.match(/\/URI\s*\(([^)]*)\)/)?.[1]).filter(Boolean));
  };
  walk(root);
  return sheets;
}

// A page source of `count` pages, each named and with rows of `fill`.
function page_source(count, fill) {
  let text = '';
  for (let i = 1; i <= count; ++i) {
    text += `PAGE${i}  printed\n`;
    for (let r = 1; r <= rows; ++r) text += `${fill(i, r)}\n`;
    text += '`\n';
  }
  return text;
}

// Prints the open sheet on A4 and on Letter, and returns, for each, how many
// sheets it takes and the figures that do not stand on one sheet whole.
async function print_sheet(figures) {
  await mark_figures();
  const printed = {};
  for (const format of ['A4', 'Letter']) {
    const sheets = pdf_sheets(await page.pdf({format}));
    const on = (i, end) => sheets.findIndex((links) =>
      links.includes(`https://figure.invalid/${i}/${end}`));
    const split = [];
    for (let i = 1; i <= figures; ++i) {
      if (on(i, 'top') < 0 || on(i, 'top') !== on(i, 'bottom')) split.push(i);
    }
    printed[format] = {sheets: sheets.length, split};
  }
  return printed;
}

test('in print, eight plain pages take two sheets of A4 or of Letter, rulers and all', async () => {
  writeFileSync(join(work, 'eight.txt'),
      page_source(8, (i, r) => `  row ${r} of page ${i}`.padEnd(columns - 1, '.') + '|'));
  assert.equal(run(vantleshow, ['--check', 'eight.txt'], work).status, 0, 'the pages are plain');
  await page.goto(pathToFileURL(make_sheet('eight', ['eight.txt'], 0)).href, {waitUntil: 'load'});
  const printed = await print_sheet(8);
  for (const format of ['A4', 'Letter']) {
    assert.ok(printed[format].sheets <= 2, `${format}: ${printed[format].sheets} sheets`);
    assert.deepEqual(printed[format].split, [], `${format}: figures split across sheets`);
  }
  // On paper as on screen, the rulers stand beside the cells.
  await page.emulateMediaType('print');
  const sheet = await page.evaluate(read_sheet);
  await page.emulateMediaType(null);
  sheet.figures.forEach((f, i) => rulers_stand_by(f, `printed page ${i + 1}`));
});

test('in print, no page is split across sheets, however tall its figure', async () => {
  // Pages of from none to nine warnings, a tab in as many rows: figures of
  // many heights, whose edges meet the sheets' anywhere.
  const count = 14;
  writeFileSync(join(work, 'tall.txt'),
      page_source(count, (i, r) => (r <= (i * 4) % 10 ? `  tab\there, row ${r}` : `  row ${r}`)));
  await page.goto(pathToFileURL(make_sheet('tall', ['tall.txt'], 0)).href, {waitUntil: 'load'});
  const printed = await print_sheet(count);
  for (const format of ['A4', 'Letter']) {
    assert.deepEqual(printed[format].split, [], `${format}: figures split across sheets`);
  }
});

test('a long name wraps with its quotes beside its first and last characters', async () => {
  // Names of 60 to 101 characters once escaped (a byte 0x01 is four, \x01),
  // so that one of them ends wherever a line of its caption may end.
  const names = [];
  for (const escaped of [15, 20]) {
    for (let plain = 0; plain + escaped <= 41; ++plain) {
      names.push('\x01'.repeat(escaped) + 'n'.repeat(plain));
    }
  }
  const file = Buffer.concat(names.map((n) => record(n, 'x')));
  writeFileSync(join(work, 'names.bin'), file);
  await page.goto(pathToFileURL(make_sheet('names', ['names.bin'], 0)).href, {waitUntil: 'load'});
  const sheet = await page.evaluate(read_sheet);
  assert.equal(sheet.figures.length, names.length);
  sheet.figures.forEach((f, i) => {
    assert.ok(f.caption_layout.lines > 1, `the caption of page ${i + 1} does not wrap`);
    assert.ok(f.caption_layout.opening_glued, `page ${i + 1}'s opening quote stands alone`);
    assert.ok(f.caption_layout.closing_glued, `page ${i + 1}'s closing quote stands alone`);
  });
});
