#!/usr/bin/env bash
# The test session ends the keyring daemon it started, and no other: a keyring of the same
# user running beside it (the developer's own, another test session's) lives on.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
other=""
cleanup() {
    [[ -n "$other" ]] && kill "$other" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# A stand-in for another keyring daemon of this user: the same process name, newer than the
# session's own when the session's command runs.
cp "$(command -v sleep)" "$scratch/gnome-keyring-daemon"
"$top/scripts/with-test-session" bash -c '
    "$1" 600 </dev/null >/dev/null 2>&1 &
    echo $! >"$2/other"
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets |
        awk "/uint32/ { print \$2 }" >"$2/own"' _ "$scratch/gnome-keyring-daemon" "$scratch"
other=$(cat "$scratch/other")
own=$(cat "$scratch/own")

if [[ -z "$own" ]]; then
    echo "FAIL: no keyring daemon owned the Secret Service name in the session" >&2
    exit 1
fi
if kill -0 "$own" 2>/dev/null; then
    echo "FAIL: the session's own keyring daemon ($own) outlived the session" >&2
    exit 1
fi
if ! kill -0 "$other" 2>/dev/null; then
    echo "FAIL: the session ended a keyring daemon it did not start" >&2
    exit 1
fi
echo "PASS"
