#!/usr/bin/env python3
"""The Windows app under Wine against a Linux portal-sim, driven by real X11 input (xdotool).

Started by scripts/windows-e2e, which makes the Wine prefix (its Windows user named in
PEWMARK_E2E_USER), stages the app with its DLLs and a site settings.ini's folder, and starts the X
server. Steps: the login screen, sign-in as the church administrator (the session goes into the
Windows credential store), the church's first service, a card reader burst recorded once at the
portal (a second tap of the same card within the cooldown adds nothing), sign-out (the session
leaves the store). The store, the support log and the photo cache must be inside the user's
profile, whose name is not ASCII. Then the self-update from a zip: the site publishes the app's
folder as a signed zip release (release-feed --zip), the restarted app offers it, downloads and
verifies it, and "Restart" unpacks it over its own folder and starts the new executable.
"""

import json
import os
import sqlite3
import subprocess
import sys
import time
import urllib.request
import zipfile
from datetime import datetime, timedelta, timezone

STEP_TIMEOUT = 90
ACCESS_KEY = "E2eAccessKey0123456789AB"
ADMIN_TOKEN = "windows-e2e-admin"

env = os.environ
prefix = env["WINEPREFIX"]
user = env["PEWMARK_E2E_USER"]
wine = env["PEWMARK_WINE"]
app_dir = env["PEWMARK_E2E_APP_DIR"]  # Unix path of C:\Pewmark Scanner
portal_sim = env["PEWMARK_PORTAL_SIM"]
release_feed = env["PEWMARK_RELEASE_FEED"]
build_number = int(env["PEWMARK_E2E_BUILD_NUMBER"])
scratch = env["PEWMARK_E2E_SCRATCH"]
shots = env["PEWMARK_SCREENSHOT_DIR"]
here = os.path.dirname(os.path.abspath(__file__))
profile = os.path.join(prefix, "drive_c", "users", user)
log = os.path.join(profile, "AppData", "Local", "Pewmark", "Pewmark Scanner", "logs", "pewmark.log")
probe_file = os.path.join(scratch, "probe.json")
started_at = time.monotonic()


def step(text):
    print(f"windows-e2e: [{time.monotonic() - started_at:5.1f} s] {text}", flush=True)


def fail(text):
    print(f"windows-e2e: FAILED: {text}", file=sys.stderr)
    # A crashed app has Wine's debugger attached, which needs a while to read the DLLs' symbols
    # before it prints the backtrace.
    app_out = os.path.join(scratch, "app.out")
    deadline = time.monotonic() + 240
    while time.monotonic() < deadline:
        with open(app_out, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "starting debugger" not in text or ("Backtrace:" in text and "Modules:" in text):
            break
        time.sleep(2)
    try:
        with open(probe_file, encoding="utf-8") as f:
            print("last widget probe: " + f.read()[:4000], file=sys.stderr)
    except OSError:
        pass
    for what, path in (("support log", log), ("app output", os.path.join(scratch, "app.out")),
                       ("portal-sim log", os.path.join(scratch, "portal-sim.log"))):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                lines = [line for line in f.readlines() if " info pewmark." not in line or what == "support log"]
                print(f"--- {what} (last lines)\n" + "".join(lines[-80:]), file=sys.stderr)
        except OSError:
            pass
    screenshot("windows-e2e-failure.png")
    sys.exit(1)


def wait_until(check, what, timeout=STEP_TIMEOUT, quiet=False):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    if quiet:
        return None
    fail(f"{what} (waited {timeout} s)")


def screenshot(name):
    path = os.path.join(shots, name)
    xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True)
    subprocess.run([sys.executable, os.path.join(here, "xwd-to-png.py"), path], input=xwd.stdout, check=False)
    step(f"screenshot {path}")


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, capture_output=True)


def probe():
    try:
        with open(probe_file, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def widget(name, prefix_match=False, text=None):
    for w in probe().get("widgets", []):
        matches = w.get("name", "").startswith(name) if prefix_match else w.get("name") == name
        if matches and (text is None or w.get("text") == text) and w.get("w", 0) > 0 and w.get("h", 0) > 0:
            return w
    return None


def wait_widget(name, prefix_match=False, text=None):
    return wait_until(lambda: widget(name, prefix_match, text), f"{name} {text or ''} never showed")


def click(w):
    xdotool("mousemove", str(w["x"] + w["w"] // 2), str(w["y"] + w["h"] // 2), "click", "1")


def focus_into(name):
    click(wait_widget(name))
    wait_until(lambda: probe().get("focus") == name, f"{name} did not take the focus")


class Portal:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"

    def call(self, method, path, body=None, headers=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method, headers=headers or {})
        if data is not None:
            request.add_header("Content-Type", "application/json")
        with urllib.request.urlopen(request, timeout=30) as reply:
            return json.loads(reply.read() or b"null")

    def admin(self, path):
        return self.call("GET", path, headers={"X-Admin-Token": ADMIN_TOKEN})

    def attendances(self):
        return self.admin("/_admin/stats")["attendances"]


def credentials():
    """The generic credentials in the Windows credential store of the prefix's user (Wine keeps them here)."""
    out = subprocess.run([wine, "reg", "query", r"HKCU\Software\Wine\Credential Manager"],
                         capture_output=True, env=env)
    return out.stdout.decode("utf-8", "replace")


def main():
    os.makedirs(shots, exist_ok=True)
    data_dir = os.path.join(scratch, "portal")
    os.makedirs(data_dir)
    feed = os.path.join(scratch, "feed")
    os.makedirs(feed)
    keys = os.path.join(scratch, "keys")
    os.makedirs(keys)
    # The site's release key, trusted by the settings below; releases are published later.
    trusted = subprocess.run([release_feed, "--new-key", "e2e-site", "--key-dir", keys], check=True,
                             capture_output=True, text=True).stdout.strip()
    sim_log = open(os.path.join(scratch, "portal-sim.log"), "w+")
    sim = subprocess.Popen([portal_sim, "--port", "0", "--bind", "127.0.0.1", "--data-dir", data_dir,
                            "--people", "300", "--people-search-access-key", ACCESS_KEY,
                            "--admin-token", ADMIN_TOKEN, "--update-feed", feed],
                           stdout=sim_log, stderr=subprocess.STDOUT)
    app = None
    try:
        def port():
            sim_log.seek(0)
            for line in sim_log:
                if line.startswith("listening on http://127.0.0.1:"):
                    return int(line.rsplit(":", 1)[1].split()[0])
            return None
        portal = Portal(wait_until(port, "portal-sim did not start", 30))

        login = portal.call("POST", "/auth/login/", {"username": "grace_admin", "password": "demo-church-2026"})
        directory = portal.call("GET", "/api/people/directory/?page_size=1000",
                                headers={"Authorization": "Bearer " + login["access"]})
        # A card holder of the church with a portrait, so the photo cache gets a file.
        cards = [p for p in directory["results"]
                 if p.get("congregation") == "恩典堂 Grace Church" and p.get("nfc_number") and p.get("photo")]
        if not cards:
            fail("the demo data has no card holder with a photo in church 1")
        card = cards[0]

        with open(os.path.join(app_dir, "settings.ini"), "w", encoding="utf-8", newline="\r\n") as f:
            f.write(f"[portal]\nbase_url={portal.base}\npeople_search_access_key={ACCESS_KEY}\n"
                    f"[update]\nindex_url={portal.base}/updates/app-archive.json\n{trusted}\n")

        # Wine hands ordinary variables to Windows programs (only QT_* are held back): the probe's
        # file, as a path on Wine's Z: drive (the Unix root).
        app_env = dict(env)
        app_env["PEWMARK_E2E_PROBE"] = "Z:" + probe_file.replace("/", "\\")
        # Wine's own noise off, but not so far that a crash loses the debugger's backtrace.
        app_env["WINEDEBUG"] = "fixme-all,err-all,warn-all"
        # Under Wine, Qt's native Windows font engine crashes about every other run at the first
        # scan (a page fault in QString::fromUtf16 inside Qt6Core, on the window's thread; never
        # with FreeType: 0 of 4 against 9 of 15). Wine passes QT_* variables only as WINEQT_*.
        # PEWMARK_E2E_NATIVE_FONTS=1 runs the native engine.
        if not env.get("PEWMARK_E2E_NATIVE_FONTS"):
            app_env["WINEQT_QPA_PLATFORM"] = "windows:fontengine=freetype"
        app_out = open(os.path.join(scratch, "app.out"), "a")

        def start_app():
            if os.path.exists(probe_file):
                os.remove(probe_file)
            return subprocess.Popen([wine, r"C:\Pewmark Scanner\pewmark.exe"], env=app_env, stdout=app_out,
                                    stderr=subprocess.STDOUT)
        app = start_app()

        wait_widget("usernameField")
        step("the login screen is up (the probe's variable reached the Windows program)")
        time.sleep(1)  # the frame after the first layout
        screenshot("windows-e2e-login.png")

        # Wine stamps a key message when it handles the X event, not when the key was pressed, so
        # on a busy machine keys typed 120 ms apart can arrive a millisecond apart and be taken
        # for a card reader's burst, which the app keeps out of the field. Type again when that
        # happened (the field shows less than was typed, or the portal refused the password).
        def sign_in():
            for attempt in range(3):
                focus_into("usernameField")
                xdotool("key", "ctrl+a", "BackSpace")
                xdotool("type", "--delay", "150", "grace_admin")
                if not wait_until(lambda: (widget("usernameField") or {}).get("text") == "grace_admin",
                                  "", 5, quiet=True):
                    step(f"the user name arrived as {(widget('usernameField') or {}).get('text')!r}; again")
                    continue
                focus_into("passwordField")
                xdotool("key", "ctrl+a", "BackSpace")
                xdotool("type", "--delay", "150", "demo-church-2026")
                xdotool("key", "Return")
                service = wait_until(lambda: widget("serviceCard_", prefix_match=True), "", 20, quiet=True)
                if service:
                    return service
                error = (widget("loginErrorText") or {}).get("text")
                if not error:
                    fail("neither the service step nor a login error showed")
                step(f"sign-in failed with {error!r} (keys lost as above?); again")
            fail("could not sign in in three attempts")
        service = sign_in()
        service_id = int(service["name"][len("serviceCard_"):])
        step(f"signed in; choosing service {service_id}")
        stored = credentials()
        if "access_token" not in stored or "refresh_token" not in stored:
            fail("the session is not in the Windows credential store:\n" + stored)
        step("the session is in the Windows credential store")
        click(service)
        click(wait_widget("startScanningButton"))
        wait_widget("cardInput")
        before = portal.attendances()

        # The reader's burst: keys 5 ms apart, then Enter.
        xdotool("type", "--delay", "5", card["nfc_number"])
        xdotool("key", "Return")
        wait_until(lambda: portal.attendances() == before + 1, "the card scan did not reach portal-sim")
        step(f"card {card['nfc_number']} recorded at portal-sim")
        # The same card again at once: refused by the cooldown, nothing more is sent.
        xdotool("type", "--delay", "5", card["nfc_number"])
        xdotool("key", "Return")
        def refusal():
            seen = probe()
            for w in seen.get("widgets", []):
                if "recently scanned" in w.get("text", ""):
                    return w["text"]
            # The result display paints each outcome; the probe lists the kinds it painted.
            kinds = {paint[1] for paint in seen.get("resultPaints", [])} - {"idle", "recorded"}
            return ", ".join(sorted(kinds))
        step("the second tap was refused: " + wait_until(refusal, "the second tap of the card was not refused"))
        store = os.path.join(profile, "Documents", "attendance_offline.sqlite")

        def queue_settled():
            try:
                db = sqlite3.connect(f"file:{store}?mode=ro", uri=True, timeout=5)
                rows = db.execute("SELECT status, COUNT(*) FROM pending_attendances GROUP BY status").fetchall()
                db.close()
                return dict(rows)
            except sqlite3.Error:
                return None
        queue = wait_until(lambda: (q := queue_settled()) and q.get("synced") == 1 and len(q) == 1 and q,
                           "the local queue did not settle at one synced row")
        today = (datetime.now(timezone.utc) + timedelta(hours=8)).date().isoformat()
        count = portal.admin(f"/_admin/attendance-counts?people_id={card['people_id']}"
                             f"&service_id={service_id}&date={today}")["count"]
        if count != 1 or portal.attendances() != before + 1:
            fail(f"the card was recorded {count} times for the service; {portal.attendances() - before} in all")
        step(f"recorded once at the portal; local queue {queue}")
        time.sleep(1)
        screenshot("windows-e2e-scanned.png")

        photos = os.path.join(profile, "AppData", "Local", "Pewmark", "Pewmark Scanner", "cache", "person_photos")
        wait_until(lambda: any(files for _, _, files in os.walk(photos)), f"no photo was cached under {photos}")
        for what, path in (("store", store), ("support log", log), ("photo cache", photos)):
            if not os.path.exists(path):
                fail(f"the {what} is not at {path}")
            step(f"the {what} is at C:\\users\\{user}\\{os.path.relpath(path, profile)}")

        click(wait_widget("logoutButton"))
        deadline = time.monotonic() + STEP_TIMEOUT
        while not widget("usernameField") and time.monotonic() < deadline:
            confirm = widget("logoutConfirm")
            if confirm:
                click(confirm)
            time.sleep(0.3)
        wait_widget("usernameField")
        if "access_token" in credentials():
            fail("the session stayed in the credential store after sign-out:\n" + credentials())
        step("signed out: the login screen is back and the session left the credential store")
        with open(log, encoding="utf-8") as f:
            text = f.read()
        for line in ("Showing the main window", "Showing the login screen"):
            if line not in text:
                fail(f"the support log lacks {line!r}")
        time.sleep(1)
        screenshot("windows-e2e-signed-out.png")
        if app.poll() is not None:
            fail(f"the app ended with {app.returncode}")

        # The self-update from a zip. The app closes; the site publishes this very folder as the
        # next build, with a marker file that only the release has.
        subprocess.run([wine, "taskkill", "/IM", "pewmark.exe"], env=env, capture_output=True)
        wait_until(lambda: app.poll() is not None, "the app did not close")
        marker = "licenses/e2e-release-marker.txt"
        release_zip = os.path.join(scratch, "pewmark-scanner-e2e-windows-x64.zip")
        with zipfile.ZipFile(release_zip, "w", zipfile.ZIP_DEFLATED) as z:
            for folder, _, names in os.walk(app_dir):
                for name in names:
                    path = os.path.join(folder, name)
                    relative = os.path.relpath(path, app_dir).replace(os.sep, "/")
                    if relative != "settings.ini":
                        z.write(path, relative)
            z.writestr(marker, f"build {build_number + 1}\r\n")
        subprocess.run([release_feed, "--zip", release_zip, "--version", "1.0.0", "--build", str(build_number + 1),
                        "--platform", "windows", "--base-url", f"{portal.base}/updates",
                        "--key", os.path.join(keys, "e2e-site.pem"), "--out", feed], check=True, capture_output=True)
        step(f"published {os.path.getsize(release_zip)} bytes as a signed zip release, build {build_number + 1}")
        app = start_app()
        click(wait_widget("updateAction", text="Download"))
        step("the update is offered; downloading")
        restart = wait_widget("updateAction", text="Restart to update")
        step("downloaded and verified")
        screenshot("windows-e2e-update-ready.png")
        # The feed goes, so the restarted app (the same build number inside) is not offered it again.
        for name in os.listdir(feed):
            subprocess.run(["rm", "-rf", os.path.join(feed, name)], check=True)
        with open(log, encoding="utf-8") as f:
            starts = f.read().count(" starting on ")
        click(restart)
        click(wait_widget("updateAction", text="Restart"))
        wait_until(lambda: app.poll() is not None, "the app did not quit for the update")
        marker_path = os.path.join(app_dir, *marker.split("/"))
        wait_until(lambda: os.path.exists(marker_path), "the release's files were not unpacked beside the app")
        with open(os.path.join(app_dir, "settings.ini"), encoding="utf-8") as f:
            if trusted not in f.read():
                fail("the update changed the site's settings.ini")

        def restarted():
            with open(log, encoding="utf-8") as f:
                text = f.read()
            # Signed in again from the saved credentials, as after any restart.
            return text.count(" starting on ") > starts and "Showing the main window" in text.split(" starting on ")[-1]
        wait_until(restarted, "the updated app did not start and show the main window")
        wait_widget("mainApp")
        step("the zip release was unpacked beside the app, the site's settings.ini kept, and the new app started")
        time.sleep(1)
        screenshot("windows-e2e-updated.png")
        subprocess.run([env["PEWMARK_WINESERVER"], "-k"], env=env, check=False)
        step("passed")
    finally:
        if app is not None and app.poll() is None:
            subprocess.run([env["PEWMARK_WINESERVER"], "-k"], env=env, check=False)
            app.wait(30)
        sim.terminate()
        sim.wait(30)


if __name__ == "__main__":
    main()
