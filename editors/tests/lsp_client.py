#!/usr/bin/python3
"""A small LSP client: starts a language server, opens one document and
prints the diagnostics that the server publishes for it, as JSON.

    lsp_client.py FILE LANGUAGE -- SERVER [ARG]...

Waits for the first publishDiagnostics of FILE that holds a diagnostic, or
for five seconds of silence after one that holds none."""

import json
import os
import pathlib
import select
import subprocess
import sys
import time


def send(proc, message):
    body = json.dumps(message).encode()
    proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    proc.stdin.flush()


def read_message(proc, deadline):
    """The next message of the server, or None once the deadline has passed."""
    header = b""
    while not header.endswith(b"\r\n\r\n"):
        if not wait_readable(proc, deadline):
            return None
        byte = proc.stdout.read(1)
        if not byte:
            raise SystemExit("the server ended")
        header += byte
    length = 0
    for line in header.decode().split("\r\n"):
        if line.lower().startswith("content-length:"):
            length = int(line.split(":", 1)[1])
    body = b""
    while len(body) < length:
        if not wait_readable(proc, deadline):
            return None
        body += proc.stdout.read(length - len(body))
    return json.loads(body)


def wait_readable(proc, deadline):
    left = deadline - time.monotonic()
    return left > 0 and bool(select.select([proc.stdout], [], [], left)[0])


def main():
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        raise SystemExit(__doc__)
    path = pathlib.Path(sys.argv[1]).resolve()
    language = sys.argv[2]
    server = sys.argv[4:]
    uri = path.as_uri()
    text = path.read_bytes().decode("utf-8", errors="surrogateescape")
    proc = subprocess.Popen(server, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            bufsize=0, cwd=path.parent)
    send(proc, {"jsonrpc": "2.0", "id": 1, "method": "initialize",
                "params": {"processId": os.getpid(), "rootUri": path.parent.as_uri(),
                           "capabilities": {}}})
    deadline = time.monotonic() + 20
    while True:
        message = read_message(proc, deadline)
        if message is None:
            raise SystemExit("no answer to initialize")
        if message.get("id") == 1:
            break
    send(proc, {"jsonrpc": "2.0", "method": "initialized", "params": {}})
    send(proc, {"jsonrpc": "2.0", "method": "textDocument/didOpen",
                "params": {"textDocument": {"uri": uri, "languageId": language,
                                            "version": 1, "text": text}}})
    diagnostics = None
    deadline = time.monotonic() + 20
    while True:
        message = read_message(proc, deadline)
        if message is None:
            break
        if (message.get("method") == "textDocument/publishDiagnostics"
                and message["params"]["uri"] == uri):
            diagnostics = message["params"]["diagnostics"]
            if diagnostics:
                break
            deadline = min(deadline, time.monotonic() + 5)
    send(proc, {"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
    send(proc, {"jsonrpc": "2.0", "method": "exit"})
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
    if diagnostics is None:
        raise SystemExit("the server published no diagnostics for " + uri)
    json.dump(diagnostics, sys.stdout, indent=1, sort_keys=True)
    sys.stdout.write("\n")


main()
