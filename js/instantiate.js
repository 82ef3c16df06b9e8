// The JavaScript side of the WebAssembly library: instantiates the module's
// bytes and wraps its functions so that a caller deals in Uint8Arrays and
// plain objects alone. Every rule of the format is the module's; this side
// copies bytes in and out of its memory and turns a negative return into a
// VantlepackError.
//
// This text is the head of vantlepack.mjs and of the workbench's script,
// which each add how the module's bytes are had; it declares no import or
// export of its own.

// The codes of vantlepack.h that this side gives itself.
const ERROR_ARGUMENT = -1;
const ERROR_SPACE = -5;
const ERROR_MEMORY = -9;

const ROWS = 24;
const COLUMNS = 39;
const CELLS = ROWS * COLUMNS;
const NAME_MAX = 41;
const RECORD_MAX = 980;
const BLANK = 0x20;

// An error of the library: `code` is the C value (one of
// VANTLEPACK_ERROR_*), the message the library's text for it.
class VantlepackError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'VantlepackError';
    this.code = code;
  }
}

async function instantiateVantlepack(wasmBytes) {
  const module = await WebAssembly.compile(wasmBytes);
  let memory = null;
  let bytes = null;
  // The module asks for no system service that a conversion in memory uses:
  // whatever of the C library it imports fails as unsupported (WASI's
  // ENOSYS), but for a stop and the note that its memory grew.
  const unsupported = () => 52;
  const imports = {};
  for (const {module: from, name} of WebAssembly.Module.imports(module)) {
    imports[from] ??= {};
    imports[from][name] = unsupported;
  }
  // The C library stops the program on a fault that it cannot go on from,
  // which here is a call that cannot return.
  if (imports.wasi_snapshot_preview1?.proc_exit) {
    imports.wasi_snapshot_preview1.proc_exit = (status) => {
      throw new Error(`the vantlepack module stopped, with status ${status}`);
    };
  }
  imports.env ??= {};
  imports.env.emscripten_notify_memory_growth = () => {
    bytes = new Uint8Array(memory.buffer);
  };
  const instance = await WebAssembly.instantiate(module, imports);
  const c = instance.exports;
  memory = c.memory;
  bytes = new Uint8Array(memory.buffer);
  c._initialize();

  // One scratch area for the calls on a page: a name, its length, the cells
  // and a record or a source text of one page.
  const scratch = c.malloc(4096);
  const at = {
    name: scratch,
    nameLength: scratch + 44,
    cells: scratch + 48,
    out: scratch + 1024,
    record: scratch + 2048,
    fields: scratch + 3072,
    faultText: scratch + 3084,
  };

  function text(pointer) {
    let end = pointer;
    while (bytes[end] !== 0) ++end;
    return new TextDecoder().decode(bytes.subarray(pointer, end));
  }
  // The library's text, and after it what was out of range where that is known.
  function fail(code, detail) {
    const message = text(c.vantlepack_error_text(code));
    throw new VantlepackError(code, detail === undefined ? message : `${message}: ${detail}`);
  }
  function word(pointer) {
    return new DataView(memory.buffer).getUint32(pointer, true);
  }
  function byteArray(value, what) {
    if (!(value instanceof Uint8Array)) throw new TypeError(`${what} must be a Uint8Array`);
    return value;
  }

  // Copies a page's name and rows into the scratch area, each row padded
  // with blanks to 39 cells and the rows to 24.
  function putPage(name, rows) {
    byteArray(name, 'a page name');
    if (!Array.isArray(rows)) throw new TypeError('rows must be an array of Uint8Array');
    if (name.length > NAME_MAX) {
      fail(ERROR_ARGUMENT, `a name of ${name.length} bytes, above ${NAME_MAX}`);
    }
    if (rows.length > ROWS) fail(ERROR_ARGUMENT, `${rows.length} rows, above ${ROWS}`);
    rows.forEach((row, i) => {
      const n = byteArray(row, 'a row').length;
      if (n > COLUMNS) fail(ERROR_ARGUMENT, `row ${i + 1} of ${n} bytes, above ${COLUMNS}`);
    });
    bytes.set(name, at.name);
    bytes.fill(BLANK, at.cells, at.cells + CELLS);
    rows.forEach((row, i) => bytes.set(row, at.cells + i * COLUMNS));
    return name.length;
  }
  function takePage(from) {
    const rows = [];
    for (let i = 0; i < ROWS; ++i) {
      rows.push(bytes.slice(at.cells + i * COLUMNS, at.cells + (i + 1) * COLUMNS));
    }
    return {name: bytes.slice(at.name, at.name + word(at.nameLength)), rows, length: from};
  }

  function encodePage(name, rows) {
    const n = putPage(name, rows);
    const length = c.vantlepack_js_encode_page(at.name, n, at.cells, at.out);
    if (length < 0) fail(length);
    return bytes.slice(at.out, at.out + length);
  }

  // The record's first 980 bytes are all that the library reads of it.
  function decodeAt(data, offset) {
    const window = data.subarray(offset, offset + RECORD_MAX);
    bytes.set(window, at.record);
    return c.vantlepack_js_decode_record(
        at.record, window.length, at.name, at.nameLength, at.cells);
  }

  function decodeRecord(record) {
    byteArray(record, 'a record');
    const length = decodeAt(record, 0);
    if (length < 0) fail(length);
    return takePage(length);
  }

  function writeSource(page) {
    if (page === null || typeof page !== 'object') throw new TypeError('a page must be an object');
    const n = putPage(page.name, page.rows);
    const length = c.vantlepack_js_write_source(at.name, n, at.cells, at.out);
    if (length < 0) fail(length);
    return bytes.slice(at.out, at.out + length);
  }

  // Copies `data` into a buffer of the module's for the length of `use`.
  function withCopy(data, use) {
    const pointer = c.malloc(Math.max(data.length, 1));
    if (pointer === 0) fail(ERROR_MEMORY);
    try {
      bytes.set(data, pointer);
      return use(pointer);
    } finally {
      c.free(pointer);
    }
  }

  // The records of a source, in a buffer first as large as the source and
  // its last page's record, and once more as large as the library needs
  // when that is short.
  function convert(source) {
    byteArray(source, 'a source');
    return withCopy(source, (pointer) => {
      const needed = c.malloc(4);
      try {
        let capacity = source.length + RECORD_MAX;
        for (;;) {
          const records = c.malloc(capacity);
          if (records === 0) fail(ERROR_MEMORY);
          try {
            const count = c.vantlepack_js_convert(pointer, source.length, records, capacity,
                needed);
            if (count >= 0) return bytes.slice(records, records + word(needed));
            if (count !== ERROR_SPACE || word(needed) <= capacity) fail(count);
            capacity = word(needed);
          } finally {
            c.free(records);
          }
        }
      } finally {
        c.free(needed);
      }
    });
  }

  // The findings of a source, from the text that the module lays them out
  // in: nine fields a finding, each ended by a NUL.
  function check(source, {file = '-'} = {}) {
    byteArray(source, 'a source');
    if (typeof file !== 'string') throw new TypeError('a file name must be a string');
    return withCopy(source, (pointer) => {
      const out = c.malloc(8);
      try {
        const count = c.vantlepack_js_check(pointer, source.length, out, out + 4);
        const start = word(out);
        const fields = new TextDecoder().decode(bytes.subarray(start, start + word(out + 4)))
            .split('\0');
        c.free(start);
        if (count < 0) fail(count);
        const findings = [];
        for (let i = 0; i + 9 <= fields.length; i += 9) {
          findings.push({file, line: Number(fields[i + 1]), column: Number(fields[i + 2]),
            byte_column: Number(fields[i + 3]), page: Number(fields[i]), page_name: fields[i + 4],
            id: fields[i + 5], severity: fields[i + 6], message: fields[i + 7], fix: fields[i + 8]});
        }
        return findings;
      } finally {
        c.free(out);
      }
    });
  }

  // Walks a copy of the data in the module's memory, made at the first step
  // and released at the last, or when the caller leaves the walk early.
  const copies = new FinalizationRegistry((pointer) => c.free(pointer));
  function* walk(data) {
    const pointer = c.malloc(Math.max(data.length, 1));
    if (pointer === 0) fail(ERROR_MEMORY);
    const token = {};
    copies.register(token, pointer, token);
    try {
      bytes.set(data, pointer);
      for (let offset = 0; offset < data.length;) {
        const told = c.vantlepack_js_next_record(pointer, data.length, offset, at.fields,
            at.faultText, at.name, at.nameLength, at.cells);
        if (told < 0) fail(told);
        if (told === 0) return;
        const view = new DataView(memory.buffer);
        const faultCode = view.getInt32(at.fields, true);
        const length = view.getUint32(at.fields + 4, true);
        const next = view.getUint32(at.fields + 8, true);
        yield {
          offset,
          length,
          page: faultCode === 0 ? takePage(length) : null,
          fault: faultCode === 0 ? null : text(at.faultText),
          faultCode,
        };
        offset = next;
      }
    } finally {
      copies.unregister(token);
      c.free(pointer);
    }
  }

  function iterRecords(data) {
    byteArray(data, 'a record file');
    return walk(data);
  }

  // Which cells of a page a picture shows as marks: an array of 936 flags.
  function marks(page) {
    putPage(page.name, page.rows);
    c.vantlepack_js_marks(at.cells, at.out);
    return bytes.slice(at.out, at.out + CELLS);
  }

  return {
    version: text(c.vantlepack_version_string()),
    convert,
    encodePage,
    decodeRecord,
    writeSource,
    check,
    iterRecords,
    // Not exported by vantlepack.mjs: for the workbench alone.
    marks,
  };
}
