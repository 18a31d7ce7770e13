#!/usr/bin/env bash
# Sourced by scripts/run: the run's Wine prefix ($WINEPREFIX, made once, its
# log under $state) and the Windows programs run in it.

# Microseconds since the epoch, of now or of a file's last change.
now_us() { echo "${EPOCHREALTIME/[.,]/}"; }
changed_us() { local t; t="$(stat -c %.6Y "$1" 2>/dev/null)" || return 1; echo "${t/./}"; }

# Runs a Windows program in the run's prefix, its output appended to the log
# named first, and waits for that program alone: never for the prefix's
# other programs, which may stay open for hours (a Notepad, a program an
# installer started). What comes next reads the prefix's registry files,
# which Wine writes every 30 s while its server runs and when the server
# ends: so it then waits until they are written after the program ended, at
# most one such period and a little (a save made during the run may already
# hold everything, and then no later one comes).
run_windows_program() {
    local log="$1"
    shift
    wine "$@" >>"$log" 2>&1 || return
    local ended written deadline hive told=""
    ended="$(now_us)"
    deadline=$((ended + 35000000))
    while [ "$(now_us)" -lt "$deadline" ]; do
        for hive in system.reg user.reg; do
            written="$(changed_us "$WINEPREFIX/$hive")" && [ "$written" -gt "$ended" ] && return 0
        done
        if [ -z "$told" ]; then
            echo "Waiting for Wine to write the prefix's registry files (at most 35 s) ..."
            told=1
        fi
        sleep 0.2
    done
    return 0
}

# Makes the run's Wine prefix once.
make_prefix() {
    [ -f "$WINEPREFIX/system.reg" ] && return 0
    echo "Making the Wine prefix $WINEPREFIX (once) ..."
    : >"$state/wineboot.log"
    run_windows_program "$state/wineboot.log" wineboot -i || { cat "$state/wineboot.log" >&2; exit 1; }
}
