"""The Python package against the programs: round trips as properties,
conversions byte for byte as vantlepack's, findings as vantleshow's JSON,
walks as vantleshow tells damage, every error value, and threads."""

from __future__ import annotations

import json
import os
import subprocess
import tempfile
import threading
from pathlib import Path
from typing import List, Tuple

import pytest
from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st

import vantlepack

PROGRAM = os.environ.get("VANTLEPACK_PROGRAM", "vantlepack")
SHOW = os.environ.get("VANTLESHOW_PROGRAM", "vantleshow")
MAKE_PAGE_SOURCE = os.environ.get("VANTLEPACK_MAKE_PAGE_SOURCE", "make_page_source")

# Few examples that each run a program, so that the whole suite stays short;
# the same ones on every run, so that a run fails or passes as the last did.
program_runs = settings(
    max_examples=60,
    deadline=None,
    derandomize=True,
    database=None,
    suppress_health_check=[HealthCheck.function_scoped_fixture],
)


def converted_by_program(source: bytes) -> bytes:
    with tempfile.TemporaryDirectory() as work:
        Path(work, "s.txt").write_bytes(source)
        subprocess.run([PROGRAM, "s.txt"], cwd=work, check=True, capture_output=True)
        return Path(work, "s.bin").read_bytes()


def shown_damage(data: bytes) -> List[str]:
    """What vantleshow --check tells of a record file's damage, but for
    the file's name."""
    with tempfile.TemporaryDirectory() as work:
        Path(work, "r.bin").write_bytes(data)
        run = subprocess.run(
            [SHOW, "--check", "-r", "r.bin"], cwd=work, capture_output=True, check=False
        )
        assert run.returncode in (0, 1), run.stderr
        # The hint that a file looks like a page source is the program's.
        lines = run.stderr.decode().splitlines()
        return [
            line.removeprefix("r.bin: ").removesuffix(" (a page source? try -t)") for line in lines
        ]


def checked_by_show(source: bytes) -> List[dict]:
    with tempfile.TemporaryDirectory() as work:
        Path(work, "s.txt").write_bytes(source)
        run = subprocess.run(
            [SHOW, "--check", "--format=json", "-t", "s.txt"],
            cwd=work,
            capture_output=True,
            check=False,
        )
        assert run.returncode in (0, 1), run.stderr
        return [json.loads(line) for line in run.stdout.decode().splitlines()]


@pytest.fixture(scope="module")
def generated() -> List[bytes]:
    """Sources of the generator, of every kind of page it makes."""
    sources = []
    with tempfile.TemporaryDirectory() as work:
        for seed in (1, 2):
            path = Path(work, f"g{seed}.txt")
            subprocess.run([MAKE_PAGE_SOURCE, str(seed), "1", str(path)], check=True)
            sources.append(path.read_bytes())
    return sources


# Sources made mostly of what a page source holds, with now and then what
# it should not: long lines, CRs, NULs, tabs, backticks, bytes with bit 7
# set and UTF-8.
source_pieces = st.sampled_from(
    [b"PAGE", b"\n", b"`", b"`---\n", b"  text ", b" " * 30, b"x" * 45, b"\r\n", b"\r", b"\0",
     b"\t", b"\xc3\xa9", b"\xe2\x80\x9c", b"\xff", b"\x81", b"\xef\xbb\xbf", b"A"]
)
sources = st.lists(source_pieces, max_size=80).map(b"".join)

names = st.binary(max_size=vantlepack.NAME_MAX)
rows = st.lists(st.binary(max_size=vantlepack.COLUMNS), max_size=vantlepack.ROWS)


def padded(page_rows: List[bytes]) -> List[bytes]:
    full = [r.ljust(vantlepack.COLUMNS, b" ") for r in page_rows]
    return full + [b" " * vantlepack.COLUMNS] * (vantlepack.ROWS - len(full))


@given(names, rows)
def test_a_page_comes_back_from_its_record_and_its_source(name: bytes, page_rows: List[bytes]):
    try:
        record = vantlepack.encode_page(name, page_rows)
    except vantlepack.Error as e:
        assert e.code == vantlepack.ERROR_UNREADABLE
        # A byte with bit 7 set, or a nameless page whose cells a reader
        # takes for a name.
        assert name == b"" or any(b >= 0x80 for b in name + b"".join(page_rows))
        return
    if record == b"":
        assert name == b"" and all(r.strip(b" ") == b"" for r in page_rows)
        return
    page = vantlepack.decode_record(record)
    assert (page.name, page.rows, page.length) == (name, padded(page_rows), len(record))
    # Bytes after the record are left: the length tells the step.
    assert vantlepack.decode_record(record + b"\x05\x00").length == len(record)
    try:
        text = vantlepack.write_source(page)
    except vantlepack.Error as e:
        assert e.code == vantlepack.ERROR_NO_SOURCE
        return
    assert vantlepack.convert(text) == record


@given(st.lists(st.tuples(names, rows), max_size=8))
def test_records_back_to_back_are_walked_as_their_pages(pages: List[Tuple[bytes, List[bytes]]]):
    records = []
    for name, page_rows in pages:
        try:
            records.append(vantlepack.encode_page(name, page_rows))
        except vantlepack.Error:
            continue
    records = [r for r in records if r]
    walked = list(vantlepack.iter_records(b"".join(records)))
    assert [w.fault for w in walked] == [None] * len(records)
    assert [w.page.length for w in walked if w.page] == [len(r) for r in records]
    assert [w.page for w in walked] == [vantlepack.decode_record(r) for r in records]
    assert [w.offset for w in walked] == [sum(map(len, records[:k])) for k in range(len(records))]


@program_runs
@given(sources)
def test_convert_gives_the_programs_records(source: bytes):
    assert vantlepack.convert(source) == converted_by_program(source)


def test_convert_gives_the_programs_records_of_generated_sources(generated: List[bytes]):
    for source in generated:
        assert vantlepack.convert(source) == converted_by_program(source)


FINDING_KEYS = (
    "line", "column", "byte_column", "page", "page_name", "id", "severity", "message", "fix"
)


def finding_as_json(f: vantlepack.Finding) -> dict:
    return {k: getattr(f, k) for k in FINDING_KEYS}


def show_finding(j: dict) -> dict:
    # A finding of no page (lines after the last one) has neither a page
    # nor a page name in JSON: page 0, named "", here.
    shown = {"page": 0, "page_name": ""}
    shown.update((k, v) for k, v in j.items() if k not in ("file", "file_hex", "page_name_hex"))
    return {k: shown[k] for k in FINDING_KEYS}


@program_runs
@given(sources)
# A lone CR after the last page: a finding of no page.
@example(b"`\xef\xbb\xbf  text \xff\x00\xff\r  text PAGE\xe9")
# A lone CR in a separator before a page's name: a finding of that page.
@example(b"`---\n`\xef\xbb\xbf\r\x81\x81  text `\x81\t`---\n" + b"x" * 45 + b"\r")
def test_check_finds_what_vantleshow_finds(source: bytes):
    found = [finding_as_json(f) for f in vantlepack.check(source)]
    assert found == [show_finding(j) for j in checked_by_show(source)]


def test_check_finds_what_vantleshow_finds_in_generated_sources(generated: List[bytes]):
    for source in generated:
        found = [finding_as_json(f) for f in vantlepack.check(source)]
        assert found == [show_finding(j) for j in checked_by_show(source)]


@st.composite
def damaged_files(draw: st.DrawFn) -> bytes:
    records = [
        vantlepack.encode_page(b"P%d" % k, [b"  row %d" % k] * draw(st.integers(0, 24)))
        for k in range(draw(st.integers(1, 6)))
    ]
    data = bytearray(b"".join(records))
    for _ in range(draw(st.integers(0, 4))):
        data[draw(st.integers(0, len(data) - 1))] = draw(st.integers(0, 255))
    return bytes(data[: draw(st.integers(1, len(data)))])


@program_runs
@given(damaged_files())
def test_a_walk_tells_damage_as_vantleshow_does(data: bytes):
    walked = list(vantlepack.iter_records(data))
    told = [f"offset {w.offset}: {w.fault}" for w in walked if w.fault is not None]
    assert told == shown_damage(data)
    # A walk goes on only past a sound frame; a broken one ends it.
    for w in walked[:-1]:
        assert w.fault_code in (0, vantlepack.ERROR_END_IN_BODY, vantlepack.ERROR_TOO_MANY_CELLS)


ERRORS = {name: getattr(vantlepack, name) for name in dir(vantlepack) if name.startswith("ERROR_")}


def test_every_error_value_has_a_text_of_its_own():
    assert sorted(ERRORS.values()) == list(range(-14, 0))
    texts = {vantlepack.Error(code).args[0] for code in ERRORS.values()}
    assert len(texts) == len(ERRORS) and "unknown error" not in texts
    e = vantlepack.Error(vantlepack.ERROR_SPACE)
    assert isinstance(e, Exception) and e.code == -5 and str(e) == "the output buffer is too small"


@pytest.mark.parametrize(
    "call, code",
    [
        (lambda: vantlepack.encode_page(b"N" * 42, []), vantlepack.ERROR_ARGUMENT),
        (lambda: vantlepack.encode_page(b"N", [b""] * 25), vantlepack.ERROR_ARGUMENT),
        (lambda: vantlepack.encode_page(b"N", [b"x" * 40]), vantlepack.ERROR_ARGUMENT),
        (lambda: vantlepack.encode_page(b"N\xe9", []), vantlepack.ERROR_UNREADABLE),
        (lambda: vantlepack.decode_record(b"\x05\x00\xc1"), vantlepack.ERROR_TRUNCATED),
        (lambda: vantlepack.decode_record(b"\x05"), vantlepack.ERROR_TRUNCATED),
        (lambda: vantlepack.decode_record(b"\x05\x00\xc1AA"), vantlepack.ERROR_DAMAGED),
        (lambda: vantlepack.write_source(vantlepack.Page(b"A B")), vantlepack.ERROR_NO_SOURCE),
        (lambda: vantlepack.write_source(vantlepack.Page(b"A", [b"`x"])),
         vantlepack.ERROR_NO_SOURCE),
    ],
)
def test_a_refused_call_raises_its_error(call, code):
    with pytest.raises(vantlepack.Error) as raised:
        call()
    assert raised.value.code == code
    assert str(raised.value).startswith(vantlepack.Error(code).args[0])


@pytest.mark.parametrize(
    "name, rows, detail",
    [
        (b"N" * 42, [], ": a name of 42 bytes, above 41"),
        (b"N", [b""] * 25, ": 25 rows, above 24"),
        (b"N", [b"", b"x" * 40], ": row 2 of 40 bytes, above 39"),
    ],
)
def test_a_size_out_of_range_is_named(name, rows, detail):
    for call in (lambda: vantlepack.encode_page(name, rows),
                 lambda: vantlepack.write_source(vantlepack.Page(name, rows))):
        with pytest.raises(vantlepack.Error) as raised:
            call()
        assert str(raised.value) == vantlepack.Error(vantlepack.ERROR_ARGUMENT).args[0] + detail


@pytest.mark.parametrize(
    "data, code, text",
    [
        (b"\x05", vantlepack.ERROR_TRUNCATED, "the file ends within a record's length"),
        (b"\x05\x00\xc1", vantlepack.ERROR_TRUNCATED,
         "record of 5 bytes runs past the end of the file"),
        (b"\x03\x00\xc1\xff", vantlepack.ERROR_LENGTH_BELOW, "record length 3 is below 4"),
        (b"\xd5\x03\xc1\xff", vantlepack.ERROR_LENGTH_ABOVE, "record length 981 is above 980"),
        (b"\x05\x00\xc1AA", vantlepack.ERROR_NO_END_BYTE,
         "no end byte where the record length says, at byte 4 of the record"),
        (b"\x06\x00\xc1\xffB\xff", vantlepack.ERROR_END_IN_BODY,
         "end byte inside the body, at byte 3 of the record"),
        (b"\x0d\x00\xc1" + b"\xfe" * 8 + b"A\xff", vantlepack.ERROR_TOO_MANY_CELLS,
         "more than 936 cells, at byte 10 of the record"),
    ],
)
def test_each_damage_has_its_value_and_vantleshows_text(data: bytes, code: int, text: str):
    (record,) = vantlepack.iter_records(data)
    assert (record.offset, record.page, record.fault_code, record.fault) == (0, None, code, text)
    assert shown_damage(data) == [f"offset 0: {text}"]


def test_calls_in_many_threads_give_what_one_gives(generated: List[bytes]):
    # The first 64 KiB of each source, cut at a line's end, keeps eight
    # threads short; the calls are the same whatever the size.
    sources = [s[: s.rindex(b"\n", 0, 1 << 16) + 1] for s in generated]
    expected = [(vantlepack.convert(s), vantlepack.check(s)) for s in sources]
    results: List[List[Tuple[bytes, List[vantlepack.Finding]]]] = []

    def work() -> None:
        results.append([(vantlepack.convert(s), vantlepack.check(s)) for s in sources])

    threads = [threading.Thread(target=work) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected] * 8


def test_the_package_tells_its_version():
    assert vantlepack.__version__ == vantlepack.library_version()
    assert [int(n) for n in vantlepack.__version__.split(".")] >= [0, 3, 0]
