-- Seed library database: what a new device folder starts from.
-- Built into ":/datamodel/orvexdb.db" at build time; the start-up copies it and
-- brings it up to date with the schema steps (groups.disable comes from one of them).
PRAGMA page_size = 4096;
PRAGMA journal_mode = DELETE;
PRAGMA user_version = 0;

BEGIN TRANSACTION;

CREATE TABLE "playlists" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "name" TEXT
);

CREATE TABLE "projects_playlists" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "id_playlist" INTEGER,
    "id_project" INTEGER,
    "ord" INTEGER,
    FOREIGN KEY("id_project") REFERENCES "projects"("id"),
    FOREIGN KEY("id_playlist") REFERENCES "playlists"("id")
);

CREATE TABLE "config" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE,
    "name" TEXT,
    "value" TEXT,
    "editable" INTEGER DEFAULT 1
);

CREATE TABLE "groups" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "name" TEXT,
    "volume" INTEGER,
    "volume_aux" INTEGER,
    "color" TEXT,
    "default" INTEGER DEFAULT 0
);

CREATE TABLE "shows" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "name" TEXT
);

CREATE TABLE "scene" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE,
    "name" TEXT NOT NULL DEFAULT '',
    "id_media" INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE "scenes_shows" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "id_show" INTEGER,
    "id_scene" INTEGER,
    "ord" INTEGER,
    "link_type" INTEGER DEFAULT 0,
    "delay" INTEGER DEFAULT 0,
    FOREIGN KEY("id_show") REFERENCES "shows"("id"),
    FOREIGN KEY("id_scene") REFERENCES "scene"("id")
);

CREATE TABLE "slots" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE,
    "name" TEXT DEFAULT '',
    "id_scene" INTEGER NOT NULL DEFAULT 0,
    "ord" INTEGER NOT NULL DEFAULT 0,
    "id_project" INTEGER NOT NULL DEFAULT 0,
    "id_media" INTEGER NOT NULL DEFAULT 0,
    "autoplay" INTEGER NOT NULL DEFAULT 0,
    "metronome_bpm" REAL NOT NULL DEFAULT 0,
    "length" INTEGER NOT NULL DEFAULT 0,
    "metronome_metr" TEXT NOT NULL DEFAULT '4/4',
    "transition_length" INTEGER NOT NULL DEFAULT 0,
    "last_modified" TEXT
);

CREATE TABLE "lyrics" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "id_project" INTEGER NOT NULL DEFAULT 0,
    "content" TEXT,
    "name" TEXT
);

CREATE TABLE "chords" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "id_project" INTEGER NOT NULL DEFAULT 0,
    "content" TEXT,
    "name" TEXT
);

CREATE TABLE "pdfsync" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "time" INTEGER NOT NULL DEFAULT 0,
    "page" INTEGER NOT NULL DEFAULT 0,
    "id_pdf" INTEGER
);

CREATE TABLE "instruments" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "name" TEXT,
    "color" TEXT,
    "default" INTEGER DEFAULT 0
);

CREATE TABLE "scores" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "id_project" INTEGER NOT NULL DEFAULT 0,
    "name" TEXT,
    "id_instr" INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE "clickinfo" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE,
    "id_project" INTEGER NOT NULL DEFAULT 0,
    "bpm" INTEGER NOT NULL,
    "offset" INTEGER NOT NULL,
    "sign" TEXT,
    "precount" TEXT
);

CREATE TABLE "tracks" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "id_group" INTEGER,
    "id_project" INTEGER,
    "aux" INTEGER,
    "path" TEXT,
    "name" BLOB,
    "length" INTEGER,
    "output" TEXT,
    "volume" INTEGER,
    "id_track_stereo" INTEGER,
    "stereo_position" TEXT,
    "mute" INTEGER DEFAULT 0,
    "solo" INTEGER DEFAULT 0,
    "last_modified" TEXT,
    "wave_points" TEXT,
    "ord" INTEGER NOT NULL DEFAULT 0,
    "click_detected" INTEGER NOT NULL DEFAULT 0,
    "exportable" INTEGER NOT NULL DEFAULT 0,
    "extra_output" TEXT,
    "output_device" INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY("id_track_stereo") REFERENCES "tracks"("id"),
    FOREIGN KEY("id_project") REFERENCES "projects"("id"),
    FOREIGN KEY("id_group") REFERENCES "groups"("id")
);

CREATE TABLE "media" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "type" INTEGER,
    "name" TEXT,
    "path" TEXT,
    "length" INTEGER,
    "extension" TEXT,
    "colorimetry" TEXT
);

CREATE TABLE "folders" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE,
    "name" TEXT,
    "color" TEXT
);

CREATE TABLE "projects" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "name" TEXT,
    "midi_name" TEXT,
    "length" INTEGER,
    "last_modified" TEXT,
    "id_media" INTEGER,
    "loop_video" INTEGER,
    "has_midi" INTEGER NOT NULL DEFAULT 0,
    "start_offset_millis" INTEGER NOT NULL DEFAULT 0,
    "end_offset_millis" INTEGER NOT NULL DEFAULT 0,
    "shared" INTEGER NOT NULL DEFAULT 0,
    "folder_id" INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY("id_media") REFERENCES "media"("id")
);

INSERT INTO "config" ("id", "name", "value", "editable") VALUES
    (1, 'hotspot_password', '58301927', 1),
    (2, 'left_out', '1', 1),
    (3, 'right_out', '2', 1),
    (4, 'click_out', '3', 1),
    (5, 'guide_out', '6', 1),
    (6, 'autoplay', '0', 1),
    (7, 'brightness', '10', 1),
    (8, 'play_page', 'library', 0),
    (9, 'foot_switch', 'play', 1),
    (10, 'hotspot_autostart', '0', 1),
    (11, 'keyboard', '3', 1),
    (12, 'version', '3.0.50', 0),
    (13, 'resized_media', 'false', 0);

INSERT INTO "groups" ("id", "name", "volume", "volume_aux", "color", "default") VALUES
    (1, 'click', 125, 125, '#dddddd', 1),
    (2, 'guide voice', 125, 125, '#FFFFFF', 1);

INSERT INTO "instruments" ("id", "name", "color", "default") VALUES
    (1, 'Generic', '#e9702e', 1);

-- Key counters: the group counter stands at 13, so the first group added gets id 14;
-- the empty tables below start their counters at 0, the others have none yet.
UPDATE "sqlite_sequence" SET "seq" = 13 WHERE "name" = 'groups';
INSERT INTO "sqlite_sequence" ("name", "seq") VALUES
    ('shows', 0),
    ('scene', 0),
    ('scenes_shows', 0),
    ('slots', 0),
    ('lyrics', 0),
    ('scores', 0),
    ('tracks', 0),
    ('media', 0),
    ('projects', 0);

COMMIT;
