#!/usr/bin/env python3
"""Reads the exports of a real run as their readers would.

  check_export.py jsonl SCHEMA FILE [NULFILE]
      validates every line against the JSON Schema, checks that the first
      line is the header and the last the totals, that the totals count
      the entries, and (with NULFILE) that the host paths of the entries
      are exactly the NUL-separated paths; prints "lines=N entries=M".
  check_export.py ncdu FILE
      reads ncdu's JSON export; prints "asize=S dirs=D items=N".
"""
import base64
import json
import sys


def text_bytes(v):
    if isinstance(v, dict):
        return base64.b64decode(v["bytes"], validate=True)
    return v.encode("utf-8")


def jsonl(schema_path, path, nul_path=None):
    import jsonschema

    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    with open(path, "rb") as f:
        raw = f.read()
    assert raw.endswith(b"\n"), "last line unterminated"
    lines = raw[:-1].split(b"\n")
    objs = []
    for n, line in enumerate(lines, 1):
        # Strict UTF-8: every byte of the stream is valid text.
        obj = json.loads(line.decode("utf-8"))
        errors = list(validator.iter_errors(obj))
        assert not errors, "line %d: %s" % (n, errors[0].message)
        objs.append(obj)
    assert objs[0]["type"] == "header", "first line is no header"
    assert objs[-1]["type"] == "totals", "last line is no totals"
    entries = [o for o in objs if o["type"] in ("entry", "change")]
    assert len(entries) == len(objs) - 2
    if objs[-1].get("entries") is not None:
        assert objs[-1]["entries"] == len(entries)
        assert objs[-1]["bytes"] == sum(o["size"] for o in entries if o["kind"] != "directory")
    if nul_path:
        with open(nul_path, "rb") as f:
            nul = f.read()
        assert nul == b"" or nul.endswith(b"\0"), "NUL stream unterminated"
        paths = nul.split(b"\0")[:-1] if nul else []
        hosts = [text_bytes(o["host_path"]) for o in entries]
        assert paths == hosts, "NUL paths differ from the JSON Lines host paths"
    print("lines=%d entries=%d" % (len(objs), len(entries)))


def ncdu(path):
    with open(path, "rb") as f:
        data = json.loads(f.read().decode("utf-8", "surrogateescape"))
    assert data[0] == 1 and data[1] >= 0 and isinstance(data[2], dict)
    asize = dirs = items = 0
    stack = [data[3]]
    while stack:
        node = stack.pop()
        if isinstance(node, list):
            dirs += 1
            items += 1
            asize += node[0].get("asize", 0)
            stack.extend(node[1:])
        else:
            items += 1
            asize += node.get("asize", 0)
    print("asize=%d dirs=%d items=%d" % (asize, dirs, items))


if __name__ == "__main__":
    if sys.argv[1] == "jsonl":
        jsonl(*sys.argv[2:])
    elif sys.argv[1] == "ncdu":
        ncdu(sys.argv[2])
    else:
        sys.exit("unknown check " + sys.argv[1])
