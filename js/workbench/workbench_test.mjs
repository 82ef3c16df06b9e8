// The workbench in a real browser: headless Chromium, driven by
// puppeteer-core, opens the built vantlepack-workbench.html from disk, and
// an author's steps are checked against the programs: what is typed shows
// as vantleshow's pictures of the same source, its findings are those of
// vantleshow --check --format=json, the records it offers are vantlepack's,
// a source and a record file open from the file picker and by a drop, the
// draft outlives a reload, the page asks for nothing but itself and logs
// no error, and tidy finds nothing in it; and vantlepack.mjs beside it,
// imported by a page from a local server, converts as vantlepack does. A
// screenshot of the typed source is left in the work folder as
// workbench.png, for the README. It also times how soon a source of 1,000
// pages follows an input event, and prints the figure (a measure, not a
// check).
//
// Run by the workbench_test target, which sets the environment:
//   VANTLEPACK_WORKBENCH     the built workbench
//   VANTLEPACK, VANTLESHOW   the built programs
//   MAKE_PAGE_SOURCE         the page source generator
//   VANTLEPACK_BROWSER_WORK  a folder of the build's own, emptied first
//   VANTLEPACK_NODE_MODULES  the folder that `npm ci` installed into
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {mkdirSync, readFileSync, rmSync,
  writeFileSync} from 'node:fs';
import {createServer} from 'node:http';
import {createRequire} from 'node:module';
import {dirname, join} from 'node:path';
import {pathToFileURL} from 'node:url';

import {launchChromium} from '../../tests/browser/chromium.mjs';

function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the workbench_test target`);
  return value;
}

const workbench = setting('VANTLEPACK_WORKBENCH');
const vantlepack = setting('VANTLEPACK');
const vantleshow = setting('VANTLESHOW');
const makePageSource = setting('MAKE_PAGE_SOURCE');
const work = setting('VANTLEPACK_BROWSER_WORK');
const puppeteer = createRequire(join(setting('VANTLEPACK_NODE_MODULES'), 'package.json'))(
    'puppeteer-core');

function run(program, args) {
  const r = spawnSync(program, args, {cwd: work, maxBuffer: 1 << 28});
  return {status: r.status, stdout: r.stdout, stderr: r.stderr.toString()};
}

// The source's records as vantlepack writes them.
function records(name, text) {
  writeFileSync(join(work, `${name}.txt`), text);
  const r = run(vantlepack, [`${name}.txt`]);
  assert.equal(r.status, 0, r.stderr);
  return readFileSync(join(work, `${name}.bin`));
}

// The rows of each of vantleshow's pictures of a file: the 24 lines
// between the frame's edges, of 39 cells each.
function pictures(file) {
  const r = run(vantleshow, ['--no-pager', '--color=never', '--columns=1', file]);
  const rows = [];
  for (const line of r.stdout.toString('latin1').split('\n')) {
    const m = /^ *(\d+)\|(.{39})\|$/.exec(line);
    if (!m) continue;
    if (m[1] === '1') rows.push([]);
    rows.at(-1).push(m[2]);
  }
  return rows;
}

function jsonFindings(file) {
  const checked = run(vantleshow, ['--check', '--format=json', file]);
  assert.ok(checked.status === 0 || checked.status === 1, checked.stderr);
  return checked.stdout.toString().split('\n').filter((l) => l !== '').map((l) => JSON.parse(l));
}

// What the document shows: each figure's number, name, class, screen text
// (a mark read as vantleshow's '.') and findings; the records offered.
function readPage() {
  const figures = [...document.querySelectorAll('#pages figure.page')].map((f) => ({
    page: f.dataset.page,
    name: f.dataset.name,
    classes: f.className,
    screens: f.querySelectorAll('pre.screen').length,
    rows: (f.querySelector('pre.screen')?.textContent ?? '').split('\n'),
  }));
  const findings = [...document.querySelectorAll('li.finding')].map((li) => ({
    id: li.dataset.id, line: Number(li.dataset.line), column: Number(li.dataset.column),
    page: Number(li.dataset.page), text: li.textContent,
  }));
  const link = document.getElementById('download-records');
  const href = link.getAttribute('href');
  return {figures, findings, records: atob(href.slice(href.indexOf(',') + 1)),
    download: link.getAttribute('download')};
}

let browser;
let page;
let requests;
let problems;
const url = pathToFileURL(workbench).href;

before(async () => {
  rmSync(work, {recursive: true, force: true});
  mkdirSync(work, {recursive: true});
  browser = await launchChromium(puppeteer, work);
  page = await browser.newPage();
  await page.setViewport({width: 1200, height: 800, deviceScaleFactor: 1});
  requests = [];
  problems = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') problems.push(m.text());
  });
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(url, {waitUntil: 'load'});
  await page.waitForSelector('html[data-ready]');
});

after(async () => {
  await browser?.close();
});

async function typeSource(text) {
  await page.evaluate(() => document.getElementById('clear-draft').click());
  await page.focus('#source');
  await page.keyboard.type(text);
}

// Checks the document against the programs on the source `text` (or on
// the records `binary`, shown alone), saved as NAME.txt.
async function assertShows(name, text) {
  const expected = records(name, text);
  const shown = await page.evaluate(readPage);
  const pics = pictures(`${name}.txt`);
  assert.equal(shown.figures.length, pics.length, 'one figure for each page');
  shown.figures.forEach((f, i) => {
    assert.equal(f.page, String(i + 1));
    assert.equal(f.screens, 1);
    assert.equal(f.rows.length, 24);
    assert.deepEqual(f.rows.map((r) => r.replaceAll('\u00B7', '.')), pics[i], `page ${i + 1}`);
  });
  assert.deepEqual(Buffer.from(shown.records, 'latin1'), expected, 'the records offered');
  const findings = jsonFindings(`${name}.txt`);
  assert.deepEqual(shown.findings.map(({id, line, column, page}) => ({id, line, column, page})),
      findings.map(({id, line, column, page}) => ({id, line, column, page})));
  findings.forEach((f, i) => {
    assert.ok(shown.findings[i].text.includes(f.message), f.message);
    assert.ok(shown.findings[i].text.includes(f.fix), f.fix);
  });
  return shown;
}

const typed = 'MENU\n  1 News\n  2 Weather\n`\nNEWS first\n' +
  'a row that is much too long for the thirty-nine cells\n\u00e9t\u00e9\n`\n\nno name\n';

test('typing shows the pages, findings and records that the programs give', async () => {
  await typeSource(typed);
  const shown = await assertShows('typed', typed);
  assert.ok(shown.findings.length >= 2, 'the long row and the accents are found');
  assert.equal(shown.figures[0].name, 'MENU');
  // The page whose accents a display reads as blanks is marked, as read.
  assert.deepEqual(shown.figures.map((f) => f.classes.includes('otherwise')),
      [false, true, true]);
  assert.equal(shown.download, 'pages.bin');
  // The README's picture, in the light scheme.
  await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'light'}]);
  await page.screenshot({path: join(work, 'workbench.png')});
});

test('a click on a finding puts the cursor at its line and column', async () => {
  const target = await page.$('li.finding[data-line="6"]');
  assert.ok(target, 'a finding on line 6');
  const column = Number(await target.evaluate((li) => li.dataset.column));
  await target.click();
  const cursor = await page.evaluate(() => {
    const s = document.getElementById('source');
    const before = s.value.slice(0, s.selectionStart);
    return {focused: document.activeElement === s, line: before.split('\n').length,
      column: [...before.slice(before.lastIndexOf('\n') + 1)].length + 1};
  });
  assert.deepEqual(cursor, {focused: true, line: 6, column});
  // And by keyboard: Enter on a finding that has the focus.
  const last = await page.$('li.finding:last-of-type');
  const line = Number(await last.evaluate((li) => li.dataset.line));
  await last.focus();
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => {
    const s = document.getElementById('source');
    return document.activeElement === s && s.value.slice(0, s.selectionStart).split('\n').length;
  }), line);
});

test('the draft outlives a reload, until it is cleared', async () => {
  await page.reload({waitUntil: 'load'});
  await page.waitForSelector('html[data-ready]');
  assert.equal(await page.$eval('#source', (s) => s.value), typed);
  await page.click('#clear-draft');
  await page.reload({waitUntil: 'load'});
  await page.waitForSelector('html[data-ready]');
  assert.equal(await page.$eval('#source', (s) => s.value), '');
  assert.equal(await page.$$eval('figure.page', (f) => f.length), 0);
});

async function pick(file) {
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#open-label')]);
  await chooser.accept([file]);
  await page.waitForFunction((n) => document.getElementById('download-records')
      .getAttribute('download') === n, {}, file.replace(/^.*\//, '').replace(/\.[^.]*$/, '.bin'));
}

async function drop(name, bytes) {
  await page.evaluate((fileName, content) => {
    const data = new DataTransfer();
    data.items.add(new File([Uint8Array.from(content)], fileName));
    document.getElementById('pages').dispatchEvent(
        new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));
  }, name, [...bytes]);
  await page.waitForFunction((n) => document.getElementById('download-records')
      .getAttribute('download') === n, {}, name.replace(/\.[^.]*$/, '.bin'));
}

const opened = 'STATUS\nAll lines\n  are running\n`\nHELP\nCall 123\n';

test('a source and a record file open from the picker and by a drop', async () => {
  const text = join(work, 'opened.txt');
  writeFileSync(text, opened);
  await pick(text);
  assert.equal(await page.$eval('#source', (s) => s.value), opened);
  await assertShows('opened', opened);

  // A source dropped on the page opens as a picked one does.
  await page.click('#clear-draft');
  await drop('dropped-source.txt', Buffer.from(opened));
  assert.equal(await page.$eval('#source', (s) => s.value), opened);

  // A record file opens as its source text, which gives the same records.
  const binary = records('dropped', opened);
  await page.click('#clear-draft');
  await drop('dropped.bin', binary);
  const source = await page.$eval('#source', (s) => s.value);
  assert.deepEqual(records('dropped-again', source), binary);
  await assertShows('dropped-again', source);

  // A record file is told by its first record's length, whatever its name.
  await page.click('#clear-draft');
  await drop('records.dat', binary);
  assert.equal(await page.$eval('#source', (s) => s.value), source);

  // A file whose bytes its text does not hold (CR LF line ends, a byte
  // that is not UTF-8) is taken as its bytes until it is edited.
  const crlf = Buffer.from('LATIN\r\ncaf\xe9\r\n`\r\n', 'latin1');
  writeFileSync(join(work, 'crlf.txt'), crlf);
  await page.click('#clear-draft');
  await pick(join(work, 'crlf.txt'));
  const asOpened = await page.evaluate(readPage);
  assert.deepEqual(Buffer.from(asOpened.records, 'latin1'), records('crlf-again', crlf));
  assert.deepEqual(asOpened.findings.map((f) => f.id), jsonFindings('crlf.txt').map((f) => f.id));
  await page.focus('#source');
  await page.keyboard.press('End');
  await page.keyboard.type('X');
  const edited = await page.$eval('#source', (s) => s.value);
  assert.deepEqual(Buffer.from((await page.evaluate(readPage)).records, 'latin1'),
      records('crlf-edited', edited));

  // One whose page no text gives is shown as pictures alone.
  const noSource = Buffer.concat([binary, Buffer.from([0x06, 0x00, 0xc1, 0x60, 0x41, 0xff])]);
  writeFileSync(join(work, 'nosource.bin'), noSource);
  await pick(join(work, 'nosource.bin'));
  const shown = await page.evaluate(readPage);
  assert.equal(await page.$eval('#source', (s) => s.value), '');
  assert.equal(shown.figures.length, 3);
  assert.deepEqual(Buffer.from(shown.records, 'latin1'), noSource);
  const pics = pictures('nosource.bin');
  shown.figures.forEach((f, i) => assert.deepEqual(
      f.rows.map((r) => r.replaceAll('\u00B7', '.')), pics[i]));
});

test('a source of 1,000 pages follows an input event', async () => {
  const file = join(work, 'large.txt');
  assert.equal(run(makePageSource, ['3', '1', file]).status, 0);
  // The generator's first 1,000 pages: its lines up to the one where
  // vantleshow's list puts the 1,001st page.
  const listed = run(vantleshow, ['--list', file]).stdout.toString('latin1').split('\n');
  const next = Number(/ line +(\d+) /.exec(listed[1000])[1]);
  const text = readFileSync(file, 'latin1').split('\n').slice(0, next - 1).join('\n') + '\n';
  const figures = await page.evaluate((t) => {
    const s = document.getElementById('source');
    const timed = (value) => {
      s.value = value;
      const start = performance.now();
      s.dispatchEvent(new Event('input'));
      return performance.now() - start;
    };
    const drawn = timed(t);
    // The same source with one more letter on a row of its first page, as
    // a key typed.
    const key = timed(t.replace('\n', '\nX'));
    return {drawn, key, count: document.querySelectorAll('figure.page').length};
  }, text);
  console.log(`# a source of ${figures.count} pages: drawn whole in ${figures.drawn.toFixed(1)} ms,` +
      ` after a key in ${figures.key.toFixed(1)} ms`);
  assert.equal(figures.count, 1000);
});

// vantlepack.mjs, beside the workbench, as a page imports it from a server:
// it fetches the .wasm beside it, with no bundler.
test('the ES module converts in the browser, served with its .wasm', async () => {
  const js = dirname(workbench);
  const types = {'.mjs': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html'};
  const index = '<!DOCTYPE html><title>module</title><script type="module">' +
    'import {convert, version} from "./vantlepack.mjs";' +
    'window.done = {version, records: [...convert(new TextEncoder().encode(' +
    JSON.stringify(opened) + '))]};</script>';
  const server = createServer((request, response) => {
    const name = request.url === '/' ? 'index.html' : request.url.slice(1);
    const type = types[name.slice(name.lastIndexOf('.'))];
    if (name.includes('/') || !type) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': type});
    response.end(name === 'index.html' ? index : readFileSync(join(js, name)));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const other = await browser.newPage();
  try {
    const errors = [];
    other.on('pageerror', (e) => errors.push(String(e)));
    await other.goto(`http://127.0.0.1:${server.address().port}/`, {waitUntil: 'load'});
    await other.waitForFunction(() => window.done !== undefined || null, {timeout: 10000});
    const done = await other.evaluate(() => window.done);
    assert.deepEqual(errors, []);
    assert.match(done.version, /^\d+\.\d+\.\d+$/);
    assert.deepEqual(Buffer.from(done.records), records('served', opened));
  } finally {
    await other.close();
    server.close();
  }
});

test('tidy finds neither error nor warning in the workbench', () => {
  const r = spawnSync('tidy', ['-q', '-e', workbench]);
  assert.equal(r.error, undefined, 'tidy is needed (Debian package tidy)');
  assert.equal(r.status, 0, r.stderr.toString());
});

test('the page asked for nothing but itself, and logged no error', () => {
  assert.deepEqual([...new Set(requests)], [url]);
  assert.deepEqual(problems, []);
});
