// A program that uses every export of vantlepack.mjs as its declarations
// say, and misuses a few as they forbid (each line after @ts-expect-error
// must fail to check): TypeScript checks the declarations against it, with
// the module installed beside it as a package would be.
import {
  check,
  convert,
  decodeRecord,
  encodePage,
  iterRecords,
  version,
  writeSource,
  VantlepackError,
  type DecodedPage,
  type Finding,
  type Page,
  type RecordEntry,
} from 'vantlepack';

const bytes = (text: string): Uint8Array => new TextEncoder().encode(text);

const record: Uint8Array = encodePage(bytes('NEWS'), [bytes(''), bytes('  HELLO')]);
const page: DecodedPage = decodeRecord(record);
const rows: Uint8Array[] = page.rows;
const length: number = page.length;
const asPage: Page = page;
const text: Uint8Array = writeSource(asPage);
const records: Uint8Array = convert(text);
const findings: Finding[] = check(text, {file: 'news.txt'});
const fields: [string, number, number, number, number, string, string, string, string, string] = [
  findings[0].file, findings[0].line, findings[0].column, findings[0].byte_column,
  findings[0].page, findings[0].page_name, findings[0].id, findings[0].severity,
  findings[0].message, findings[0].fix];
for (const r of iterRecords(records)) {
  const entry: RecordEntry = r;
  const fault: string | null = entry.fault;
  const code: number = entry.faultCode;
  const name: Uint8Array | undefined = entry.page?.name;
  void [entry.offset, entry.length, fault, code, name];
}
try {
  decodeRecord(new Uint8Array());
} catch (e) {
  if (e instanceof VantlepackError) {
    const code: number = e.code;
    const error: Error = e;
    void [code, error];
  }
}
const shown: string = version;
void [rows, length, fields, shown];

// @ts-expect-error: a source is bytes, not text
convert('NEWS\n');
// @ts-expect-error: rows are an array of byte strings
encodePage(bytes('NEWS'), bytes('HELLO'));
// @ts-expect-error: a walked record's page may be null
iterRecords(records).next().value!.page.name;
// @ts-expect-error: the file of a check's findings is a string
check(text, {file: 1});
