#!/usr/bin/env python3
"""Seed corpus of the restore-database fuzzer: small library databases (512-byte pages) that
pass the restore check, so that mutations start from files the start-up loads.

Usage: make_restore_corpus.py <seed database> <output folder>
"""
import os
import shutil
import sqlite3
import sys

# The library's tables that no schema step creates, with the columns the start-up touches.
MINIMAL = """
PRAGMA page_size = 512;
CREATE TABLE config (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, value TEXT, editable INTEGER DEFAULT 1);
CREATE TABLE projects (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);
CREATE TABLE tracks (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, id_project INTEGER, ord INTEGER);
CREATE TABLE groups (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, "default" INTEGER, color TEXT);
CREATE TABLE media (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);
CREATE TABLE lyrics (id INTEGER PRIMARY KEY AUTOINCREMENT, id_project INTEGER);
CREATE TABLE chords (id INTEGER PRIMARY KEY AUTOINCREMENT, id_project INTEGER);
CREATE TABLE playlists (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);
CREATE TABLE projects_playlists (id INTEGER PRIMARY KEY AUTOINCREMENT, id_project INTEGER, id_playlist INTEGER, ord INTEGER);
CREATE TABLE shows (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);
CREATE TABLE scene (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);
CREATE TABLE scenes_shows (id INTEGER PRIMARY KEY AUTOINCREMENT, id_show INTEGER, id_scene INTEGER, ord INTEGER);
CREATE TABLE slots (id INTEGER PRIMARY KEY AUTOINCREMENT, id_scene INTEGER, id_project INTEGER, ord INTEGER);
INSERT INTO config (name, value, editable) VALUES ('version', '%s', 0);
INSERT INTO projects (name) VALUES ('Song');
"""


def make(path, script, wal=False):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.executescript(script)
    if wal:
        db.execute("PRAGMA journal_mode = WAL")
    db.commit()
    db.close()
    for extra in ("-wal", "-shm"):
        if os.path.exists(path + extra):
            os.remove(path + extra)


def main():
    seed, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    make(os.path.join(out, "minimal-3.0.50.db"), MINIMAL % "3.0.50")
    make(os.path.join(out, "minimal-4.0.0.db"), MINIMAL % "4.0.0")
    make(os.path.join(out, "minimal-wal.db"), MINIMAL % "1.2.0", wal=True)
    small = os.path.join(out, "seed-512.db")
    shutil.copyfile(seed, small)
    db = sqlite3.connect(small)
    db.execute("PRAGMA page_size = 512")
    db.execute("VACUUM")
    db.close()


if __name__ == "__main__":
    main()
