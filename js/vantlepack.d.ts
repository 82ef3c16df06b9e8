// Types of vantlepack.mjs: page records made from page sources and read
// back, by the library compiled to WebAssembly. Byte strings are
// Uint8Arrays throughout: a name, a row and a source are bytes, not text.

/** The library's version, "MAJOR.MINOR.PATCH". */
export const version: string;

/** An error of the library: `code` is its C value (VANTLEPACK_ERROR_*),
 * the message the library's text for it, followed by what was out of range
 * where the module knows it. */
export class VantlepackError extends Error {
  readonly code: number;
  constructor(code: number, message: string);
}

/** A page as a display shows it. */
export interface Page {
  /** 0 to 41 bytes. */
  name: Uint8Array;
  /** 24 rows of 39 cells each when decoded; up to 24 rows of up to 39
   * bytes when given, shorter ones padded with blanks. */
  rows: Uint8Array[];
}

/** A decoded record's page. */
export interface DecodedPage extends Page {
  /** The bytes of the record: the step to the next one. */
  length: number;
}

/** A finding of the checks, with the keys of vantleshow's JSON findings. */
export interface Finding {
  file: string;
  line: number;
  /** In code points; 0 for a finding about a whole page. */
  column: number;
  /** In bytes; 0 for a finding about a whole page. */
  byte_column: number;
  page: number;
  page_name: string;
  id: string;
  severity: string;
  message: string;
  fix: string;
}

/** A record of a record file, as iterRecords walks it. */
export interface RecordEntry {
  /** Of the record's first byte in the data. */
  offset: number;
  /** The record's length field, as the data holds it; 0 when the data
   * ends within it. */
  length: number;
  /** The page, or null for a damaged record. */
  page: DecodedPage | null;
  /** null for a sound record, the fault's text for a damaged one. */
  fault: string | null;
  /** 0 for a sound record, the fault's error value for a damaged one. */
  faultCode: number;
}

/** The records of a whole page source, byte for byte vantlepack's. */
export function convert(source: Uint8Array): Uint8Array;

/** The findings of vantleshow --check --format=json on a source, in its
 * order; each names `file` as the file (by default "-", as for a source
 * read from standard input). */
export function check(source: Uint8Array, options?: {file?: string}): Finding[];

/** The record of a page; empty for a page with no name and no text.
 * Throws a VantlepackError for a name over 41 bytes, more than 24 rows, a
 * row over 39 bytes, or a page that a reader would decode otherwise. */
export function encodePage(name: Uint8Array, rows: Uint8Array[]): Uint8Array;

/** The page of the record at the start of `record`. Throws a
 * VantlepackError when the bytes are no whole sound record. */
export function decodeRecord(record: Uint8Array): DecodedPage;

/** A page source text of a page, that converts into its record. Throws a
 * VantlepackError when no text does. */
export function writeSource(page: Page): Uint8Array;

/** Each record of a record file, in order: a damaged record whose frame is
 * sound is stepped past, and the walk ends at one whose frame is not. */
export function iterRecords(data: Uint8Array): Generator<RecordEntry, void, undefined>;
