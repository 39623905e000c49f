"""End-to-end checks of the HTTP file API through the harness: curl as the client, the device
service and the simulated player behind the routes, real files and databases."""
import base64
import hashlib
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

from harness import Checks, Harness

BINARY = sys.argv[1]
check = Checks()


def b64(value):
    return base64.b64encode(str(value).encode()).decode()


def unb64(text):
    return int(base64.b64decode(text).decode())


def curl(*args):
    """Runs curl; answers (status, headers text, body bytes)."""
    out = subprocess.run(["curl", "-s", "-D", "-", *args], capture_output=True, check=False).stdout
    head, _, body = out.partition(b"\r\n\r\n")
    while head.startswith(b"HTTP/1.1 100"):
        head, _, body = body.partition(b"\r\n\r\n")
    status = int(head.split(b" ")[1]) if head.startswith(b"HTTP/") else 0
    return status, head.decode("latin-1"), body


def sql(db, query):
    with sqlite3.connect(db) as c:
        return c.execute(query).fetchall()


def md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def same(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def probe(path, entry):
    return subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=" + entry, "-of",
                           "default=nw=1:nk=1", path], capture_output=True, text=True).stdout.strip()


def graphql(h, query):
    return json.loads(h.post("/", {"query": query})[1])


def add_project(h, name):
    return graphql(h, 'mutation { addProject(name:"%s", folder_id:"MA==") { id } }' % name)["data"]["addProject"]["id"]


def error_of(status, body, code):
    try:
        obj = json.loads(body)
    except ValueError:
        return None
    return obj.get("message") if status == code and obj.get("error") == code else None


def leftovers(data):
    return [os.path.join(d, f) for d, _, files in os.walk(data) for f in files if f.startswith("uploading")]


def tracks_and_downloads(tmp):
    root = os.path.join(tmp, "files-vol")
    os.makedirs(root)
    t = os.path.join(tmp, "files-tmp")
    os.makedirs(t)
    os.environ["TMPDIR"] = t
    h = Harness(BINARY, root, "--free-mb", "100000", create="Orvex:16:Test")
    data = os.path.join(root, "orvex-data")
    db = os.path.join(data, "conf", "orvexdb")
    H = h.url()
    try:
        check(h.wait_status("Running"), "device runs")
        p = add_project(h, "P")
        pid = unb64(p)
        tone = os.path.join(tmp, "tone.wav")
        ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=3:sample_rate=48000", "-c:a", "pcm_s24le", tone)
        status, head, body = curl("-F", "track_file=@" + tone, "-F", "project_id=" + p, H + "/upload")
        check(status == 200 and "Content-Type: text/json" in head, "track upload answer")
        tid = unb64(json.loads(body)["track_id"])
        check(body.decode() == '{"success":"file upload correctly","track_id":"%s", "duration":"3"}' % b64(tid),
              "track upload body")
        stored = os.path.join(data, "projects", str(pid), "%d.wav" % tid)
        check(same(tone, stored), "stored audio")
        with open(os.path.join(data, "projects", str(pid), "%d.json" % tid)) as f:
            check("wavepoints" in f.read(), "wave points beside it")
        check(sql(db, "SELECT length, output FROM tracks WHERE id=%d" % tid) == [(3, "[true,false,false,false,false,false]")],
              "length and routing")
        check(sql(db, "SELECT length FROM projects WHERE id=%d" % pid) == [(3,)], "project length")

        # Refusals leave the audio as it was.
        before = md5(stored)
        for args, text in ((["-F", "track_file=@" + tone, "-F", "track_id=" + b64(tid)], "No project_id provided"),
                           (["-F", "track_file=@" + tone, "-F", "project_id=" + b64(99)], "No project with this id"),
                           (["-F", "project_id=" + p, "-F", "track_id=" + b64(tid)], "No file sent"),
                           (["-d", "project_id=" + p], "Invalud upload method")):
            status, _, body = curl(*args, H + "/upload")
            check(error_of(status, body, 500) == text, "refusal " + text)
        check(md5(stored) == before and not leftovers(data), "nothing changed by refusals")

        # Downloads.
        dl = os.path.join(tmp, "dl.wav")
        status, head, _ = curl("-o", dl, H + "/trackfile?track_id=" + b64(tid))
        check(status == 200 and same(dl, tone), "track download")
        check("Cache-Control: no-store" in head and 'Content-Disposition: attachment; filename="%d.wav"' % tid in head
              and "Content-Range" not in head, "track download headers")
        status, head, body = curl("-H", "Range: bytes=-100", H + "/trackfile?track_id=" + b64(tid))
        check(status == 206 and len(body) == 100 and "Content-Range: bytes 432002-432101/432102" in head, "suffix range")
        status, _, body = curl(H + "/trackfile?resample=1&track_id=" + b64(tid), "-o", dl)
        check(status == 200 and probe(dl, "sample_rate") == "44100" and probe(dl, "codec_name") == "pcm_s16le",
              "resampled download")
        check(os.listdir(t) == [], "no resampled copy left")
        status, _, _ = curl("-o", os.path.join(tmp, "dl.db"), H + "/database")
        check(status == 200 and sql(os.path.join(tmp, "dl.db"), "PRAGMA integrity_check") == [("ok",)], "database download")
        with open(os.path.join(t, "logs.zip"), "w") as f:
            f.write("planted")
        status, _, body = curl(H + "/downloadlogs")
        check(error_of(status, body, 500) == "Internal error - cannot create logs", "no log archive on the simulated device")
        os.remove(os.path.join(t, "logs.zip"))

        # Click from a beats document above 8 KiB, sent as multipart, on the player's generator.
        beats = json.dumps({"sign": "4/4", "bpm": 120,
                            "beats": [{"time": 0.5 + 0.5 * i, "beat": i % 4 + 1} for i in range(300)]})
        check(len(beats) > 8192, "large beats document")
        status, _, body = curl("-F", "project_id=" + p, "-F", "beats=" + beats, "-F", "precount=1", H + "/generate_click")
        check(status == 200 and body.decode() == '{"success":"click generated correctly","project_id":"%s"}' % p,
              "click answer")
        click = sql(db, "SELECT id, output FROM tracks WHERE name='Click (Auto)'")
        check(len(click) == 1 and click[0][1] == "[false,false,true,false,false,false]", "click routed to click_out")
        if click:
            wav = os.path.join(data, "projects", str(pid), "%d.wav" % click[0][0])
            check(probe(wav, "sample_rate") == "48000" and probe(wav, "codec_name") == "pcm_s24le", "click format")
        check(os.listdir(t) == [], "no click file left")
        status, _, body = curl("-F", "project_id=" + b64(99), "-F", "beats=" + beats, H + "/generate_click")
        check(error_of(status, body, 500) == "No project with this id", "click for a missing project")

        status, _, body = curl("-d", "project_id=%s&freq=1&out=2" % p, H + "/generate_synch")
        check(status == 200 and body.decode() == '{"success":"Sync generated correctly","project_id":"%s"}' % p,
              "sync answer")
        check(sql(db, "SELECT volume, output FROM tracks WHERE name='Sync 1 kHz'")
              == [(500, "[false,true,false,false,false,false]")], "sync track")

        # Update.
        upd = os.path.join(tmp, "x.UPD")
        with open(upd, "wb") as f:
            f.write(os.urandom(1 << 20))
        status, _, body = curl("-F", "update_file=@" + upd, H + "/update")
        check(status == 200 and body.decode() == '{"success":"update uploaded correctly, Now updating..."}', "update")
        check(same(upd, os.path.join(data, "orvex_update.upd")), "update stored")
        status, _, body = curl("-F", "update_file=@" + tone + ";filename=x.zip", H + "/update")
        check(error_of(status, body, 500) == "File error", "update refused")
    finally:
        check(h.stop() == 0, "harness exits cleanly")

    # Leftovers go when the device is loaded again.
    for folder in ("", "midi"):
        with open(os.path.join(data, folder, "uploading_9.tmp"), "w") as f:
            f.write("left")
    again = Harness(BINARY, root, "--free-mb", "100000")
    try:
        check(again.wait_status("Running"), "reloaded")
        check(not leftovers(data), "leftovers removed at load")
        check("Remove tmp file %s -> true" % os.path.join(data, "midi", "uploading_9.tmp") in again.log_text(),
              "removal logged")
    finally:
        again.stop()


def space(tmp):
    root = os.path.join(tmp, "small-vol")
    os.makedirs(root)
    h = Harness(BINARY, root, "--free-mb", "100000", create="Orvex:4:Small")
    H = h.url()
    try:
        check(h.wait_status("Running"), "small device runs")
        p = add_project(h, "P")
        payload = os.path.join(tmp, "payload.bin")
        with open(payload, "wb") as f:
            f.write(b"x" * 1000)
        for route, field in (("/upload", "track_file"), ("/upload_media", "media_file"),
                             ("/upload_mp3_txt", "mp3_file"), ("/upload_pdf", "pdf_file")):
            status, _, body = curl("-F", "%s=@%s;filename=a.mp4" % (field, payload), "-F", "project_id=" + p, H + route)
            check(status == 412 and body.decode() == '{"error": 412, "message": "Not enough memory left on device"}',
                  "412 on " + route)
        check("Upload failed, space 400, file 0, final left 400" in h.log_text(), "space warning")
        status, _, body = curl("-F", "midi_file=@%s;filename=a.mid" % payload, "-F", "project_id=" + p, H + "/upload_midi")
        check(status == 200, "MIDI upload without a space check")
        check(not leftovers(os.path.join(root, "orvex-data")), "no leftovers after 412")
    finally:
        h.stop()


def restore(tmp):
    # The library to restore, made on a second device.
    other = os.path.join(tmp, "other-vol")
    os.makedirs(other)
    tone = os.path.join(tmp, "tone.wav")
    h2 = Harness(BINARY, other, "--free-mb", "100000", create="Orvex:16:Other")
    try:
        check(h2.wait_status("Running"), "second device runs")
        RP = add_project(h2, "Restored")
        status, _, body = curl("-F", "track_file=@" + tone, "-F", "project_id=" + RP, h2.url() + "/upload")
        RT = json.loads(body)["track_id"]
    finally:
        h2.stop()
    rp, rt = unb64(RP), unb64(RT)
    odata = os.path.join(other, "orvex-data")
    backup = os.path.join(tmp, "backup")
    os.makedirs(backup)
    files = {
        "%s_%s.wav" % (RP, RT): os.path.join(odata, "projects", str(rp), "%d.wav" % rt),
        "%s_%s.json" % (RP, RT): os.path.join(odata, "projects", str(rp), "%d.json" % rt),
    }
    for name, size in (("%s.mid" % RP, 64), ("Mw==.PDF", 128), ("NA==.mp4", 256)):
        path = os.path.join(backup, name)
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        files[name] = path
    dbcopy = os.path.join(backup, "orvexdb")
    shutil.copy(os.path.join(odata, "conf", "orvexdb"), dbcopy)

    root = os.path.join(tmp, "restore-vol")
    os.makedirs(root)
    h = Harness(BINARY, root, "--free-mb", "100000", create="Orvex:16:Main")
    data = os.path.join(root, "orvex-data")
    db = os.path.join(data, "conf", "orvexdb")
    H = h.url()
    try:
        check(h.wait_status("Running"), "restore device runs")
        add_project(h, "Before")
        status, _, body = curl("-F", "restore_file=@" + dbcopy, H + "/restore_upload")
        check(error_of(status, body, 403) == "Unauthorized", "restore upload closed")
        status, _, body = curl("-X", "POST", H + "/restore_default")
        check(error_of(status, body, 403) == "Unauthorized", "restore default closed")
        check(graphql(h, "mutation { startRestore }")["data"]["startRestore"] is True, "startRestore")
        for _ in range(50):
            status, _, body = curl("-F", "restore_file=@%s;filename=MQ==.wav" % tone, H + "/restore_upload")
            if status != 403:
                break
        wrong = json.loads(body)
        check(status == 500 and wrong == {"error": 500,
              "message": '{"error": "wrong filename", "message": "file not allowed"}'}, "wrong file name")
        for name in ("ORVEXDB", "../orvexdb", "Nw==.a/b", "NA==.ABCDEFGHIJKL"):
            status, _, body = curl("-F", "restore_file=@%s;filename=%s" % (tone, name), H + "/restore_upload")
            check(status == 500 and json.loads(body)["message"] == '{"error": "file not allowed", "message": "file not allowed"}',
                  "refused " + name)
        for name, path in files.items():
            status, _, body = curl("-F", "restore_file=@%s;filename=%s" % (path, name), H + "/restore_upload")
            check(status == 200 and body.decode() == '{"success":"restore file completed"}', "restored " + name)
        status, _, _ = curl("-F", "restore_file=@" + tone, H + "/restore_upload")  # a re-sent name wins below
        status, _, _ = curl("-F", "restore_file=@%s;filename=%s_%s.wav" % (tone, RP, RT), H + "/restore_upload")
        status, _, _ = curl("-F", "restore_file=@" + dbcopy, H + "/restore_upload")
        check(status == 200, "database restored")
        check(os.path.exists(db) and sql(db, "SELECT name FROM projects") == [("Before",)], "live database kept until the load")
        check(same(dbcopy, os.path.join(data, "conf", "orvexdb.restore")), "database waits")
        check(not leftovers(data), "no restore leftovers")
        check(graphql(h, "mutation { closeRestore }")["data"]["closeRestore"] is True, "closeRestore")
        check(h.wait_status("Unloaded") and h.wait_status("Running"), "unloaded and running again")
        projects = graphql(h, "{ projects { id name tracks { id } } }")["data"]["projects"]
        check([(q["id"], [t["id"] for t in q["tracks"]]) for q in projects] == [(RP, [RT])], "restored library")
        check(same(tone, os.path.join(data, "projects", str(rp), "%d.wav" % rt)), "track restored (the later copy)")
        check(same(files["%s.mid" % RP], os.path.join(data, "midi", "%d.mid" % rp)), "MIDI restored")
        check(same(files["Mw==.PDF"], os.path.join(data, "scores", "3.pdf")), "score restored")
        check(same(files["NA==.mp4"], os.path.join(data, "media", "4.mp4")), "media restored")

        # The seed as the library to restore.
        check(graphql(h, "mutation { startRestore }")["data"]["startRestore"] is True, "startRestore again")
        for _ in range(50):
            status, _, body = curl("-X", "POST", H + "/restore_default")
            if status != 403:
                break
        status, _, body = curl("-X", "POST", H + "/restore_default")
        check(status == 200 and body.decode() == '{"success":"restore default completed"}', "restore default")
        check(graphql(h, "mutation { closeRestore }")["data"]["closeRestore"] is True, "closeRestore after default")
        check(h.wait_status("Unloaded") and h.wait_status("Running"), "reloaded after default")
        check(graphql(h, "{ projects { id } }")["data"]["projects"] == [], "fresh seed library")
    finally:
        check(h.stop() == 0, "restore harness exits cleanly")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tracks_and_downloads(tmp)
        space(tmp)
        restore(tmp)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
