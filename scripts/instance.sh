#!/usr/bin/env bash
# Sourced by scripts/run: starts of a program of the run's build, each noted
# in a pid file while it runs, so that a second start goes straight to the
# one that runs.

# The process the pid file names when it runs this executable; false when
# none does.
running_instance() {
    local pid
    pid="$(cat "$1" 2>/dev/null)" || return 1
    [ -n "$pid" ] && [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$(readlink -f "$2")" ] || return 1
    echo "$pid"
}

# Runs a program and ends the script with its status. A start that finds
# the program running asks that one to come to the front and ends with -1
# (255): that is said, and counts as done.
#   run_program <name for the user> <command...>
run_program() {
    local name="$1" status=0
    shift
    "$@" || status=$?
    if [ "$status" -eq 255 ]; then
        echo "$name already runs: its window was brought to the front."
        exit 0
    fi
    exit "$status"
}

# A second start of the program running as process pid: it only hands that
# one's window the front, and needs no display for it, showing nothing.
#   to_running_instance <name for the user> <pid> <executable>
to_running_instance() {
    local name="$1" pid="$2" program="$3"
    if [ -z "${DISPLAY:-}" ]; then
        QT_QPA_PLATFORM=offscreen run_program "$name (process $pid)" "$program"
    else
        run_program "$name (process $pid)" "$program"
    fi
}
