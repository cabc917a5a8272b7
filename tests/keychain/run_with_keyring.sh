#!/bin/sh
# Runs a test binary against a fresh, unlocked gnome-keyring on a private D-Bus session bus.
# HOME must point at the throw-away directory before the bus starts; the keyring needs a
# non-empty password to unlock.
set -eu
for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool not installed; skipping the keyring test" >&2
        exit 77
    fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
HOME=$scratch
XDG_DATA_HOME=$scratch/.local/share
XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export HOME XDG_DATA_HOME XDG_RUNTIME_DIR
dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$@"' sh "$@"
