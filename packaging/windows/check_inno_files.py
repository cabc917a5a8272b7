#!/usr/bin/env python3
"""Checks the Inno Setup script against the Windows release folder (what the zip holds).

Fails when the script names a file the folder lacks ({#StageDir}\\... or {app}\\... paths, outside
the site's own settings.ini), or when the folder holds a file no [Files] entry would install.

    check_inno_files.py packaging/windows/pewmark.iss STAGE_DIR
"""

import fnmatch
import os
import re
import sys


def staged_files(stage):
    files = set()
    for folder, _, names in os.walk(stage):
        for name in names:
            files.add(os.path.relpath(os.path.join(folder, name), stage).replace(os.sep, "\\").lower())
    return files


def file_entries(script):
    """(source pattern relative to the stage, recursive) of every [Files] entry taken from the stage."""
    entries = []
    section = None
    for raw in script.splitlines():
        line = raw.strip()
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1].lower()
            continue
        if section != "files" or not line or line.startswith(";"):
            continue
        fields = {}
        for part in re.split(r";\s*(?=\w+:)", line):
            key, _, value = part.partition(":")
            fields[key.strip().lower()] = value.strip().strip('"')
        flags = fields.get("flags", "").lower().split()
        source = fields.get("source", "")
        if "external" in flags or not source.startswith("{#StageDir}\\"):
            continue
        entries.append((source[len("{#StageDir}\\"):].lower(), "recursesubdirs" in flags))
    return entries


def covered(path, entries):
    for pattern, recursive in entries:
        folder, _, name = pattern.rpartition("\\")
        where, _, base = path.rpartition("\\")
        if recursive:
            inside = folder == "" or where == folder or where.startswith(folder + "\\")
        else:
            inside = where == folder
        if inside and fnmatch.fnmatch(base, name):
            return True
    return False


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    script_path, stage = sys.argv[1], sys.argv[2]
    with open(script_path, encoding="utf-8-sig") as f:
        script = f.read()
    files = staged_files(stage)
    problems = []
    # Joined continuation lines keep a Flags: field with its entry.
    script = script.replace("\\\n", " ")
    # Paths the script names inside the folder or the installed copy of it.
    for match in re.finditer(r"\{(?:#StageDir|app)\}\\([^\"*?;{}\r\n]+)", script):
        name = match.group(1).strip().lower()
        if name in ("settings.ini",) or name.startswith("unins"):
            continue  # the site's file and Inno's own uninstaller are not in the folder
        if name not in files:
            problems.append(f"{os.path.basename(script_path)} names {match.group(1).strip()}, which the zip lacks")
    entries = file_entries(script)
    for path in sorted(files):
        if not covered(path, entries):
            problems.append(f"the zip holds {path}, which no [Files] entry of {os.path.basename(script_path)} installs")
    for problem in problems:
        print(f"check-inno: {problem}", file=sys.stderr)
    if not problems:
        print(f"check-inno: {os.path.basename(script_path)} agrees with the {len(files)} files of the release folder")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
