#!/usr/bin/env python3
"""Builds the seed corpora of the extraction fuzzers from the fixture generators.

Usage: make_corpus.py FIXTURES_DIR CORPUS_DIR
Writes CORPUS_DIR/smf, CORPUS_DIR/qk and CORPUS_DIR/mp3 with the small fixtures.
"""
import os
import shutil
import subprocess
import sys

LIMIT = 16384  # seeds stay small: the fuzzers grow inputs themselves


def main():
    fixtures, corpus = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    gen = os.path.join(here, "..", "..", "tests", "common-extract", "fixtures")
    for name, sub, required in (("make_qk.py", "qk", True), ("make_mp3.py", "mp3", True),
                                ("make_midi.py", "midi", False), ("make_text_midi.py", "text", False)):
        script = os.path.join(gen, name)
        if os.path.exists(script):
            # the standard MIDI fixtures only add seeds: the corpus is built without them
            subprocess.run([sys.executable, script, os.path.join(fixtures, sub)], check=required)
    for sub in ("smf", "qk", "mp3"):
        shutil.rmtree(os.path.join(corpus, sub), ignore_errors=True)
        os.makedirs(os.path.join(corpus, sub))

    def take(src_dir, pred, dest, prefix=""):
        if not os.path.isdir(src_dir):
            return
        for f in sorted(os.listdir(src_dir)):
            p = os.path.join(src_dir, f)
            if os.path.isfile(p) and pred(f) and os.path.getsize(p) <= LIMIT:
                shutil.copy(p, os.path.join(corpus, dest, prefix + f))

    take(os.path.join(fixtures, "midi"), lambda f: True, "smf")
    # text, chord and marker songs: SysEx text, lyric forms, controller chords, XF chords
    # (several share a name with a different song of the other generator)
    take(os.path.join(fixtures, "text"), lambda f: f.endswith(".mid"), "smf", "text_")
    take(os.path.join(fixtures, "qk"), lambda f: f.endswith(".stream"), "smf")
    take(os.path.join(fixtures, "qk"), lambda f: not f.endswith(".stream"), "qk")
    take(os.path.join(fixtures, "mp3"), lambda f: True, "mp3")


if __name__ == "__main__":
    main()
