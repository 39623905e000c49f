#!/usr/bin/env python3
"""Checks the shell's translation catalogues.

1. Every message of app_en.ts has a finished, non-empty English text.
2. lupdate over the sources, run on a temporary copy of each catalogue, adds and drops no
   message: the catalogues hold exactly the texts the sources translate.

Usage: check_catalogues.py <lupdate> <simulator source folder>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def messages(path):
    """(context, source, comment) of every live message, and the English faults."""
    keys = set()
    unfinished = []
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for msg in context.iter("message"):
            tr = msg.find("translation")
            kind = tr.get("type") if tr is not None else None
            if kind in ("vanished", "obsolete"):
                continue
            key = (name, msg.findtext("source"), msg.findtext("comment") or "")
            keys.add(key)
            text = "".join(tr.itertext()) if tr is not None else ""
            if kind == "unfinished" or not text.strip():
                unfinished.append(key)
    return keys, unfinished


def main():
    lupdate, source = sys.argv[1], sys.argv[2]
    ts_dir = os.path.join(source, "translations")
    failures = []

    _, unfinished = messages(os.path.join(ts_dir, "app_en.ts"))
    for key in unfinished:
        failures.append("app_en.ts: no finished English text for %r" % (key,))

    with tempfile.TemporaryDirectory() as tmp:
        for name in ("app_it.ts", "app_en.ts"):
            original = os.path.join(ts_dir, name)
            copy = os.path.join(tmp, name)
            shutil.copy(original, copy)
            run = subprocess.run([lupdate, "-silent", "-locations", "none", "-no-obsolete",
                                  source, "-ts", copy], capture_output=True, text=True)
            if run.returncode != 0:
                failures.append("lupdate failed on %s: %s" % (name, run.stderr))
                continue
            before, _ = messages(original)
            after, _ = messages(copy)
            for key in sorted(after - before):
                failures.append("%s: the sources add %r" % (name, key))
            for key in sorted(before - after):
                failures.append("%s: the sources no longer have %r" % (name, key))

    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
