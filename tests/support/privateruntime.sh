#!/bin/sh
# Runs a test with a private runtime folder of its own, as a login gives
# one, unless XDG_RUNTIME_DIR is set already. Without one Qt and our own
# code would each make theirs in $TMPDIR and leave it there; this one goes
# when the test ends.
if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
    exec "$@"
fi
dir="$(mktemp -d "${TMPDIR:-/tmp}/zvtest-runtime-XXXXXX")" || exit 1
chmod 700 "$dir"
XDG_RUNTIME_DIR="$dir" "$@"
status=$?
rm -rf "$dir"
exit "$status"
