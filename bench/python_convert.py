"""Times the in-memory conversion of a page source through the Python
package against the C library's own call, both in this process:

    PYTHONPATH=<build>/python python3 bench/python_convert.py SOURCE [ROUNDS]

prints one line a round (default 7 rounds), the microseconds of each:
"PYTHON C". The C call converts into a buffer made once, beforehand; the
Python one makes its buffer and its bytes each time, as a caller gets them.
bench/compare.sh takes the medians."""

import ctypes
import sys
import time

import vantlepack


def main() -> None:
    with open(sys.argv[1], "rb") as f:
        source = f.read()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    expected = vantlepack.convert(source)
    out = ctypes.create_string_buffer(len(expected))
    needed = ctypes.c_size_t(0)
    no_findings = vantlepack._FindingCallback()

    def c_call() -> None:
        n = vantlepack._convert_buffer(
            source, len(source), out, len(out), ctypes.byref(needed), no_findings, None
        )
        assert n > 0 and needed.value == len(expected)

    def python_call() -> None:
        assert len(vantlepack.convert(source)) == len(expected)

    for _ in range(rounds):
        took = {}
        for name, call in (("c", c_call), ("python", python_call)):
            start = time.perf_counter()
            call()
            took[name] = (time.perf_counter() - start) * 1e6
        print("%.0f %.0f" % (took["python"], took["c"]))


if __name__ == "__main__":
    main()
