// The workbench's page: the source on the left, every page on the right as
// a display shows it, with the findings of the checks under their page. All
// of it comes from the library: the records of the source (convert), the
// pages read back from them (iterRecords), which are what a display shows,
// and the findings (check). `library` is the instantiated module.
//
// A source is the text's UTF-8 bytes, as a file saved from an editor holds
// them. The draft is kept in the browser's local storage until cleared.

// ROWS and COLUMNS come from the library's side, which this script follows.
const MARK = '\u00B7';
const DRAFT = 'vantlepack-workbench-draft';

const $ = (id) => document.getElementById(id);
const source = $('source');
const lineNumbers = $('line-numbers');
const pagesView = $('pages');
const otherFindings = $('other-findings');
const status = $('status');
const downloadRecords = $('download-records');
const saveSource = $('save-source');
const openFile = $('open-file');
const encoder = new TextEncoder();
const decoder = new TextDecoder();

// The name the files are saved under, from the file opened last.
let stem = 'pages';
// The bytes of the file opened last, while the text shown stands for them
// only in part (a text area makes CR LF line ends LF, and shows a byte that
// is not UTF-8 as U+FFFD): until the first edit they are the source, so
// that its pages, findings and records are the file's.
let openedBytes = null;
// Each figure shown, with the record it was drawn from, so that typing
// redraws only the pages it changed.
let figures = [];

function escapeHtml(text) {
  return text.replace(/[&<>"]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'})[c]);
}

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

function sameBytes(a, b) {
  if (a === null || b === null || a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// A page's name as text: its bytes as UTF-8, each that is not as U+FFFD.
const nameText = (name) => decoder.decode(name);

// The 24 lines of 39 characters of a page's screen, as HTML: a printable
// cell as itself, any other as the mark, its byte in its title.
function screenHtml(page) {
  const marks = library.marks(page);
  const lines = [];
  for (let r = 0; r < ROWS; ++r) {
    let line = '';
    for (let col = 0; col < COLUMNS; ++col) {
      const cell = page.rows[r][col];
      if (marks[r * COLUMNS + col]) {
        const hex = cell.toString(16).toUpperCase().padStart(2, '0');
        line += `<span class="mark" title="0x${hex}">${MARK}</span>`;
      } else {
        line += escapeHtml(String.fromCharCode(cell));
      }
    }
    lines.push(line);
  }
  return lines.join('\n');
}

function findingHtml(f) {
  return `<li class="finding" tabindex="0" role="button" data-id="${escapeHtml(f.id)}"` +
    ` data-line="${f.line}" data-column="${f.column}" data-page="${f.page}">` +
    `<span class="where">${f.line}:${f.column}</span> ${escapeHtml(f.message)}` +
    ` <span class="fix">(${escapeHtml(f.fix)})</span> <code>[${escapeHtml(f.id)}]</code></li>`;
}

// Draws the figure of page `number` from its record entry, in place of the
// one shown at that place, when its record or findings changed.
function drawPage(index, entry, findings) {
  const number = index + 1;
  const key = findings.map((f) => `${f.line}:${f.byte_column}:${f.id}:${f.message}`).join('\n');
  const shown = figures[index];
  if (shown && sameBytes(shown.record, entry.record) && shown.key === key) return;
  const figure = shown ? shown.figure : document.createElement('figure');
  figure.className = entry.page ? 'page' : 'page lost';
  figure.dataset.page = String(number);
  if (entry.page) {
    const name = nameText(entry.page.name);
    figure.dataset.name = name;
    figure.setAttribute('aria-label', `Page ${number}, ${name || 'no name'}`);
    figure.innerHTML = `<figcaption>${number} <strong>${escapeHtml(name)}</strong>,` +
      ` ${entry.length} bytes</figcaption>` +
      `<pre class="screen mono">${screenHtml(entry.page)}</pre>`;
  } else {
    figure.removeAttribute('data-name');
    figure.innerHTML = `<figcaption>${number}: offset ${entry.offset}:` +
      ` ${escapeHtml(entry.fault)}</figcaption>`;
  }
  figure.classList.toggle('otherwise', findings.some((f) => f.id === 'display-reads-otherwise'));
  if (findings.length > 0) {
    figure.insertAdjacentHTML('beforeend',
        `<ul class="findings" aria-label="Findings of page ${number}">` +
        findings.map(findingHtml).join('') + '</ul>');
  }
  if (!shown) pagesView.appendChild(figure);
  figures[index] = {figure, record: entry.record, key};
}

// The pages of a record file, each with the bytes of its record.
function recordEntries(records) {
  const entries = [];
  for (const entry of library.iterRecords(records)) {
    entries.push({...entry, record: records.subarray(entry.offset, entry.offset + entry.length)});
  }
  return entries;
}

function showPages(entries, findings) {
  const byPage = new Map();
  const other = [];
  for (const f of findings) {
    if (f.page >= 1 && f.page <= entries.length) {
      if (!byPage.has(f.page)) byPage.set(f.page, []);
      byPage.get(f.page).push(f);
    } else {
      other.push(f);
    }
  }
  entries.forEach((entry, i) => drawPage(i, entry, byPage.get(i + 1) || []));
  for (const gone of figures.splice(entries.length)) gone.figure.remove();
  otherFindings.innerHTML = other.map(findingHtml).join('');
}

// The numbers beside the source, drawn again only when the count of lines
// or the lines with findings change, and scrolled with the source on the
// next frame, which lays the page out anyway.
let numbered = '';
function showLineNumbers(lines, flagged) {
  const key = `${lines}:${[...flagged].join(',')}`;
  if (key === numbered) return;
  numbered = key;
  let html = '';
  for (let i = 1; i <= lines; ++i) {
    html += flagged.has(i) ? `<span class="flagged">${i}</span>\n` : `${i}\n`;
  }
  lineNumbers.innerHTML = html;
  requestAnimationFrame(() => {
    lineNumbers.scrollTop = source.scrollTop;
  });
}

// Everything shown again from the source's text.
function update() {
  const bytes = openedBytes ?? encoder.encode(source.value);
  const records = library.convert(bytes);
  const findings = library.check(bytes, {file: `${stem}.txt`});
  const entries = recordEntries(records);
  showPages(entries, findings);
  const lines = source.value.split('\n').length;
  showLineNumbers(lines, new Set(findings.map((f) => f.line)));
  downloadRecords.href = `data:application/octet-stream;base64,${base64(records)}`;
  downloadRecords.download = `${stem}.bin`;
  saveSource.href = `data:text/plain;charset=utf-8;base64,${base64(bytes)}`;
  saveSource.download = `${stem}.txt`;
  const told = findings.length === 1 ? '1 finding' : `${findings.length} findings`;
  const pages = entries.length === 1 ? '1 page' : `${entries.length} pages`;
  status.textContent = `${pages}, ${records.length} bytes of records, ${told}` +
    (openedBytes ? '; the file\'s own bytes, which an edit replaces by the text shown' : '');
}

function edited() {
  update();
  try {
    localStorage.setItem(DRAFT, JSON.stringify({stem, text: source.value}));
  } catch {
    // No storage (a private window, or full): the draft is not kept.
  }
}

// Puts the cursor at a finding's line and column (code points, from 1; 0
// for the whole line).
function goTo(line, column) {
  const text = source.value;
  let at = 0;
  for (let l = 1; l < line; ++l) {
    const end = text.indexOf('\n', at);
    if (end < 0) break;
    at = end + 1;
  }
  for (let c = 1; c < column && at < text.length && text[at] !== '\n'; ++c) {
    at += text.codePointAt(at) > 0xffff ? 2 : 1;
  }
  source.focus();
  source.setSelectionRange(at, at);
}

function activate(event) {
  const item = event.target.closest('li.finding');
  if (!item) return;
  if (event.type === 'keydown' && event.key !== 'Enter' && event.key !== ' ') return;
  event.preventDefault();
  goTo(Number(item.dataset.line), Number(item.dataset.column));
}

// A record file, as vantleshow tells one: a name ending in .bin, or a first
// record length from 4 to 980.
function isRecordFile(name, bytes) {
  if (name.endsWith('.bin')) return true;
  const length = bytes.length >= 2 ? bytes[0] | (bytes[1] << 8) : 0;
  return length >= 4 && length <= 980;
}

// Shows the bytes of a source as its text.
function showSource(bytes) {
  source.value = decoder.decode(bytes);
  openedBytes = sameBytes(encoder.encode(source.value), bytes) ? null : bytes;
  edited();
}

// Opens a source as its text, and a record file as the source text of its
// pages, or, when a page has none, as its pictures alone.
function open(name, bytes) {
  stem = name.replace(/\.[^.]*$/, '') || 'pages';
  if (!isRecordFile(name, bytes)) {
    showSource(bytes);
    return;
  }
  const entries = recordEntries(bytes);
  const texts = [];
  for (const entry of entries) {
    if (!entry.page) break;
    try {
      texts.push(library.writeSource(entry.page));
    } catch {
      break;
    }
  }
  if (texts.length === entries.length) {
    showSource(new Uint8Array(texts.flatMap((t) => [...t])));
    return;
  }
  // No text gives these records: the pages are shown, and the source is
  // left empty until the author writes one.
  source.value = '';
  openedBytes = null;
  showPages(entries, []);
  showLineNumbers(1, new Set());
  downloadRecords.href = `data:application/octet-stream;base64,${base64(bytes)}`;
  downloadRecords.download = `${stem}.bin`;
  status.textContent = `${name}: ${entries.length} pages of records, shown alone:` +
    ' a page of them has no source';
}

async function openFirst(files) {
  if (!files || files.length === 0) return;
  const file = files[0];
  open(file.name, new Uint8Array(await file.arrayBuffer()));
}

source.addEventListener('input', () => {
  openedBytes = null;
  edited();
});
source.addEventListener('scroll', () => {
  lineNumbers.scrollTop = source.scrollTop;
});
pagesView.addEventListener('click', activate);
pagesView.addEventListener('keydown', activate);
openFile.addEventListener('change', () => openFirst(openFile.files));
$('open-label').addEventListener('keydown', (event) => {
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    openFile.click();
  }
});
$('clear-draft').addEventListener('click', () => {
  localStorage.removeItem(DRAFT);
  stem = 'pages';
  source.value = '';
  openedBytes = null;
  edited();
  localStorage.removeItem(DRAFT);
});
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  openFirst(event.dataTransfer && event.dataTransfer.files);
});

try {
  const draft = JSON.parse(localStorage.getItem(DRAFT) || 'null');
  if (draft && typeof draft.text === 'string') {
    source.value = draft.text;
    stem = typeof draft.stem === 'string' ? draft.stem : stem;
  }
} catch {
  // A draft that is not ours is left alone.
}
update();
document.documentElement.dataset.ready = 'true';
