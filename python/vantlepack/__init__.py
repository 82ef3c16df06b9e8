"""Page records and page sources, through libvantlepack.

A page is what a display shows: 24 rows of 39 one-byte cells and a name of
up to 41 bytes. Its record is the compact binary form that vantlepack
writes, and a record file is records back to back. Every function here
calls the C library, libvantlepack.so.0, so that the bytes and the findings
are the very ones that the vantlepack and vantleshow programs give.

    >>> import vantlepack
    >>> record = vantlepack.encode_page(b"NEWS", [b"", b"  HELLO"])
    >>> vantlepack.decode_record(record).rows[1][:8]
    b'  HELLO '

Every function may run in many threads at once: none keeps any state, and
the library runs without the interpreter's lock. A failure raises
:class:`Error`.
"""

from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass, field
from typing import Callable, Iterator, List, Optional, Sequence

from . import _build

__version__: str = _build.VERSION

__all__ = [
    "ROWS",
    "COLUMNS",
    "NAME_MAX",
    "RECORD_MAX",
    "Error",
    "Page",
    "Finding",
    "Record",
    "convert",
    "check",
    "encode_page",
    "decode_record",
    "write_source",
    "iter_records",
    "library_version",
]

ROWS = 24
COLUMNS = 39
CELLS = ROWS * COLUMNS
NAME_MAX = 41
RECORD_MAX = 980
SOURCE_MAX = 1003
_FAULT_TEXT_MAX = 96

# The library's error values (vantlepack.h's VANTLEPACK_ERROR_*).
ERROR_ARGUMENT = -1
ERROR_TRUNCATED = -2
ERROR_DAMAGED = -3
ERROR_UNREADABLE = -4
ERROR_SPACE = -5
ERROR_READ = -6
ERROR_WRITE = -7
ERROR_NO_SOURCE = -8
ERROR_MEMORY = -9
ERROR_LENGTH_BELOW = -10
ERROR_LENGTH_ABOVE = -11
ERROR_NO_END_BYTE = -12
ERROR_END_IN_BODY = -13
ERROR_TOO_MANY_CELLS = -14


def _load_library() -> ctypes.CDLL:
    # The library that the package was built with, where the build put it
    # beside the package (its install prefix, or the build tree); else the
    # one the system's loader finds by its name, as for any program.
    here = os.path.dirname(os.path.abspath(__file__))
    if _build.LIBRARY_DIR:
        beside = os.path.join(here, _build.LIBRARY_DIR, "libvantlepack.so.0")
        if os.path.exists(beside):
            return ctypes.CDLL(beside)
    return ctypes.CDLL("libvantlepack.so.0")


_lib = _load_library()


class _CPage(ctypes.Structure):
    # vantlepack_page: its size_t makes its layout the platform's.
    _fields_ = [
        ("name", ctypes.c_ubyte * NAME_MAX),
        ("name_length", ctypes.c_size_t),
        ("cells", ctypes.c_ubyte * CELLS),
    ]


class _CFinding(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("page", ctypes.c_uint32),
        ("line", ctypes.c_uint64),
        ("column", ctypes.c_uint32),
        ("byte_column", ctypes.c_uint32),
        ("page_name", ctypes.c_char_p),
        ("id", ctypes.c_char_p),
        ("severity", ctypes.c_char_p),
        ("message", ctypes.c_char_p),
        ("fix", ctypes.c_char_p),
    ]


class _CRecord(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("fault", ctypes.c_int32),
        ("offset", ctypes.c_uint64),
        ("next", ctypes.c_uint64),
        ("length", ctypes.c_uint32),
        ("fault_at", ctypes.c_uint32),
        ("fault_text", ctypes.c_char * _FAULT_TEXT_MAX),
    ]


# A bytes object of a size, its bytes not set yet.
_new_bytes = ctypes.pythonapi.PyBytes_FromStringAndSize
_new_bytes.restype = ctypes.py_object
_new_bytes.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t]

_FindingCallback = ctypes.CFUNCTYPE(None, ctypes.POINTER(_CFinding), ctypes.c_void_p)


def _declare(name: str, restype: object, *argtypes: object) -> Callable[..., int]:
    function = getattr(_lib, name)
    function.restype = restype
    function.argtypes = list(argtypes)
    return function  # type: ignore[no-any-return]


_bytes_in = ctypes.c_char_p
_bytes_out = ctypes.c_void_p
_version_number = _declare("vantlepack_version_number", ctypes.c_uint)
_version_string = _declare("vantlepack_version_string", ctypes.c_char_p)
_error_text = _declare("vantlepack_error_text", ctypes.c_char_p, ctypes.c_int)
_encode_page = _declare(
    "vantlepack_encode_page", ctypes.c_long, ctypes.POINTER(_CPage), _bytes_out, ctypes.c_size_t
)
_decode_record = _declare(
    "vantlepack_decode_record", ctypes.c_long, _bytes_in, ctypes.c_size_t, ctypes.POINTER(_CPage)
)
_write_source = _declare(
    "vantlepack_write_source", ctypes.c_long, ctypes.POINTER(_CPage), _bytes_out, ctypes.c_size_t
)
_convert_buffer = _declare(
    "vantlepack_convert_buffer",
    ctypes.c_long,
    _bytes_in,
    ctypes.c_size_t,
    _bytes_out,
    ctypes.c_size_t,
    ctypes.POINTER(ctypes.c_size_t),
    _FindingCallback,
    ctypes.c_void_p,
)
_check = _declare(
    "vantlepack_check",
    ctypes.c_long,
    _bytes_in,
    ctypes.c_size_t,
    _FindingCallback,
    ctypes.c_void_p,
)
_next_record = _declare(
    "vantlepack_next_record",
    ctypes.c_int,
    _bytes_in,
    ctypes.c_size_t,
    ctypes.c_size_t,
    ctypes.POINTER(_CRecord),
    ctypes.POINTER(_CPage),
)


class Error(Exception):
    """A failure of the library: ``code`` is its error value (negative, one
    of the ``ERROR_*`` constants), and the message its text for it, followed
    by ``detail`` where the package knows what was out of range."""

    def __init__(self, code: int, detail: Optional[str] = None) -> None:
        text = _error_text(code).decode("ascii")
        super().__init__(text if detail is None else f"{text}: {detail}")
        self.code = code


def _checked(result: int) -> int:
    if result < 0:
        raise Error(result)
    return result


@dataclass
class Page:
    """A page as a display shows it: ``name`` (0 to 41 bytes), ``rows`` (24
    rows of 39 bytes each, a blank being 0x20), and, for a page decoded from
    a record, ``length``: the bytes of the record, the step to the next."""

    name: bytes
    rows: List[bytes] = field(default_factory=lambda: [b" " * COLUMNS] * ROWS)
    length: int = 0


@dataclass(frozen=True)
class Finding:
    """What a check finds at a place of a source, as ``vantleshow --check
    --format=json`` tells it: ``line`` from 1, ``column`` (counting a UTF-8
    sequence as one) and ``byte_column`` from 1, both 0 for a finding about a
    whole page, ``page`` (its number from 1), ``page_name`` (each byte that
    is not UTF-8 as U+FFFD), ``id`` (the kind, as ``row-too-long``),
    ``severity``, ``message`` and ``fix``."""

    line: int
    column: int
    byte_column: int
    page: int
    page_name: str
    id: str
    severity: str
    message: str
    fix: str


@dataclass(frozen=True)
class Record:
    """A record of a record file, as :func:`iter_records` finds it:
    ``offset`` of its first byte, ``length`` (its length field; 0 when the
    data ends within it), ``page`` (the decoded page of a sound record, else
    None), ``fault`` (None for a sound record, else the text that vantleshow
    tells of the damage) and ``fault_code`` (0, or the error value)."""

    offset: int
    length: int
    page: Optional[Page]
    fault: Optional[str]
    fault_code: int


def library_version() -> str:
    """The version of the libvantlepack.so.0 loaded, "MAJOR.MINOR.PATCH"."""
    return str(_version_string().decode("ascii"))


def _text(value: Optional[bytes]) -> str:
    return "" if value is None else value.decode("utf-8")


class _Findings:
    # The findings of one call, gathered by a callback of their own, so
    # that calls in many threads do not mix them.
    def __init__(self) -> None:
        self.found: List[Finding] = []
        # An exception cannot cross the library: it is kept, and raised
        # once the call has returned.
        self.failure: Optional[BaseException] = None
        self.callback = _FindingCallback(self._take)

    def _take(self, finding: "ctypes._Pointer[_CFinding]", _user: Optional[int]) -> None:
        try:
            self._add(finding.contents)
        except BaseException as e:
            if self.failure is None:
                self.failure = e

    def raise_failure(self) -> None:
        if self.failure is not None:
            raise self.failure

    def _add(self, f: _CFinding) -> None:
        self.found.append(
            Finding(
                line=int(f.line),
                column=int(f.column),
                byte_column=int(f.byte_column),
                page=int(f.page),
                page_name=_text(f.page_name),
                id=_text(f.id),
                severity=_text(f.severity),
                message=_text(f.message),
                fix=_text(f.fix),
            )
        )


def _as_bytes(data: bytes) -> bytes:
    return data if type(data) is bytes else bytes(data)


def convert(source: bytes) -> bytes:
    """The records of the page source ``source``, byte for byte as
    vantlepack writes them for a file holding it."""
    source = _as_bytes(source)
    # Records are most often shorter than their source: one call, and a
    # second with the size told when they are not. They are written into a
    # new bytes object, uninitialised, which nothing else has seen yet: no
    # pass of the buffer is spent on making it blank first.
    capacity = len(source) + 4096
    while True:
        out = _new_bytes(None, capacity)
        needed = ctypes.c_size_t(0)
        result = _convert_buffer(
            source,
            len(source),
            ctypes.cast(ctypes.c_char_p(out), ctypes.c_void_p),
            capacity,
            ctypes.byref(needed),
            _FindingCallback(),
            None,
        )
        if result == ERROR_SPACE:
            capacity = needed.value
            continue
        _checked(result)
        return out if needed.value == capacity else out[: needed.value]


def check(source: bytes) -> List[Finding]:
    """The findings of ``vantleshow --check`` on the page source ``source``,
    in the order of the source: an empty list for a source whose records
    lose nothing."""
    source = _as_bytes(source)
    findings = _Findings()
    _checked(_check(source, len(source), findings.callback, None))
    findings.raise_failure()
    return findings.found


def _c_page(name: bytes, rows: Sequence[bytes]) -> _CPage:
    if len(name) > NAME_MAX:
        raise Error(ERROR_ARGUMENT, f"a name of {len(name)} bytes, above {NAME_MAX}")
    if len(rows) > ROWS:
        raise Error(ERROR_ARGUMENT, f"{len(rows)} rows, above {ROWS}")
    for i, r in enumerate(rows):
        if len(r) > COLUMNS:
            raise Error(ERROR_ARGUMENT, f"row {i + 1} of {len(r)} bytes, above {COLUMNS}")
    page = _CPage()
    ctypes.memmove(page.name, name, len(name))
    page.name_length = len(name)
    cells = b"".join(bytes(r).ljust(COLUMNS, b" ") for r in rows).ljust(CELLS, b" ")
    ctypes.memmove(page.cells, cells, CELLS)
    return page


def _py_page(page: _CPage, length: int) -> Page:
    cells = bytes(page.cells)
    rows = [cells[r * COLUMNS : (r + 1) * COLUMNS] for r in range(ROWS)]
    return Page(bytes(page.name)[: page.name_length], rows, length)


def encode_page(name: bytes, rows: Sequence[bytes]) -> bytes:
    """The record of the page named ``name`` (up to 41 bytes) with ``rows``
    (up to 24 of up to 39 bytes each; shorter ones, and the rows missing,
    padded with blanks): b"" for a page with no name and no non-blank cell,
    of which no record is made. Raises :class:`Error` for a longer name, more
    rows or longer ones (``ERROR_ARGUMENT``), and for a page that a display
    would read back as another one (``ERROR_UNREADABLE``)."""
    page = _c_page(bytes(name), rows)
    out = ctypes.create_string_buffer(RECORD_MAX)
    n = _checked(_encode_page(ctypes.byref(page), out, RECORD_MAX))
    return out.raw[:n]


def decode_record(record: bytes) -> Page:
    """The page of the record at the start of ``record``; its ``length`` is
    the bytes of the record, after which ``record`` may hold more. Raises
    :class:`Error` when the bytes end before the record does
    (``ERROR_TRUNCATED``) or are no sound record (``ERROR_DAMAGED``)."""
    record = _as_bytes(record)
    page = _CPage()
    n = _checked(_decode_record(record, len(record), ctypes.byref(page)))
    return _py_page(page, n)


def write_source(page: Page) -> bytes:
    """A page source text of ``page`` that vantlepack converts into exactly
    the page's record: b"" for a page that gives none. Raises
    :class:`Error` for a page that no source gives (``ERROR_NO_SOURCE``) and
    for a name or rows too long (``ERROR_ARGUMENT``)."""
    c_page = _c_page(bytes(page.name), page.rows)
    out = ctypes.create_string_buffer(SOURCE_MAX)
    n = _checked(_write_source(ctypes.byref(c_page), out, SOURCE_MAX))
    return out.raw[:n]


def iter_records(data: bytes) -> Iterator[Record]:
    """The records of the record file ``data``, one after another, as
    vantleshow reads them: a damaged record whose frame is sound (a length
    from 4 to 980, all of it there, its last byte 0xFF) is told and stepped
    past; any other damage, a truncated end among them, is told last."""
    data = _as_bytes(data)
    record = _CRecord()
    record.size = ctypes.sizeof(_CRecord)
    page = _CPage()
    at = 0
    while _checked(_next_record(data, len(data), at, ctypes.byref(record), ctypes.byref(page))):
        if record.fault == 0:
            yield Record(record.offset, record.length, _py_page(page, record.length), None, 0)
        else:
            text = record.fault_text.decode("ascii")
            yield Record(record.offset, record.length, None, text, record.fault)
        at = record.next
