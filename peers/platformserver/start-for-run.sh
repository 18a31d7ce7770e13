#!/usr/bin/env bash
# Sourced by scripts/run: starts the stand-in platform server with the sample
# catalogue and its real Windows installers, points the software manager at
# it, and makes the run's Wine prefix.
zv_platformserver="$build/peers/platformserver/zvplatformserver"
zv_platformsample="$root/peers/platformserver/sample"
zv_platformcontent="$build/peers/samplepackages/content"
if [ ! -d "$zv_platformcontent/packages" ]; then
    echo "No sample installers in $zv_platformcontent (is x86_64-w64-mingw32-gcc installed?)" >&2
    zv_platformcontent="$zv_platformsample/content"
fi
# Packages at 1 MiB/s: an installer of a few MB takes some seconds, long
# enough to watch its progress, pause and continue it.
zv_platformargs=(--catalogue "$zv_platformsample/catalogue.json" --content "$zv_platformcontent"
                 --package-rate 1048576)

# Starts the server on a catalogue and a content port (0: any free one);
# true once it has said where it listens, false when it ended or stayed mute.
zv_start_platformserver() {
    "$zv_platformserver" "${zv_platformargs[@]}" --port "$1" --http-port "$2" \
        </dev/null >"$state/platformserver.log" 2>&1 &
    zv_platformpid=$!
    for _ in $(seq 100); do
        grep -q '^listening' "$state/platformserver.log" 2>/dev/null && return 0
        kill -0 "$zv_platformpid" 2>/dev/null || return 1
        sleep 0.1
    done
    kill "$zv_platformpid" 2>/dev/null || true
    return 1
}

# The usual ports keep the catalogue's addresses from run to run; when
# another program holds one of them, the server takes free ports, so the
# software manager never talks to that program.
if ! zv_start_platformserver 18081 18080; then
    echo "The platform server could not use ports 18081 and 18080:" >&2
    cat "$state/platformserver.log" >&2
    if ! zv_start_platformserver 0 0; then
        echo "The stand-in platform server did not start; stopping:" >&2
        cat "$state/platformserver.log" >&2
        exit 1
    fi
fi
pids+=("$zv_platformpid")
zv_platformports="$(sed -n 's/^listening catalogue=\([0-9]*\) content=\([0-9]*\)$/\1 \2/p' "$state/platformserver.log")"
read -r zv_catalogueport zv_contentport <<<"$zv_platformports"
echo "Platform server: catalogue on 127.0.0.1:$zv_catalogueport, content on 127.0.0.1:$zv_contentport"
# The software manager keeps the catalogue it was last sent in cache/software
# under the folder it runs in ($state), and shows it until the server
# answers: its package and icon addresses name the server that sent it. When
# the settings name another server than the one this run started, that cache
# goes first, so the run never talks to a server it did not start.
zv_setting() {
    awk -v section="[$1]" -v key="$2" '
        /^\[/ { inside = ($0 == section); next }
        inside && index($0, key "=") == 1 { value = substr($0, length(key) + 2) }
        END { print value }' "$ZV_CONFIG_FILE" 2>/dev/null || true
}
zv_cataloguecache="$state/cache/software"
if [ "$(zv_setting server host)" != 127.0.0.1 ] || [ "$(zv_setting server port)" != "$zv_catalogueport" ] \
    || [ "$(zv_setting content siteUrl)" != "http://127.0.0.1:$zv_contentport" ]; then
    # Only a plain file of the program's own in a real folder: a link, or a
    # file with another name too, is not removed (nor what it points to),
    # and the run stops. find never follows a link under the folder's name.
    find "$state/cache" -mindepth 1 -maxdepth 1 -name software -type f -links 1 -delete 2>/dev/null || true
    if [ -e "$zv_cataloguecache" ] || [ -L "$zv_cataloguecache" ]; then
        echo "The catalogue cache $zv_cataloguecache names another server, and it is not a plain file that" \
            "the run can remove (a link, a file with a second name, one in a folder that is a link, or one" \
            "it has no right to delete):" \
            "it is left as it is. Remove it and start the run again." >&2
        kill "$zv_platformpid" 2>/dev/null || true
        exit 1
    fi
fi
# The run's settings name the ports the server took.
"$zv_platformserver" "${zv_platformargs[@]}" --port "$zv_catalogueport" --http-port "$zv_contentport" \
    --write-settings "$ZV_CONFIG_FILE" \
    || { echo "Could not write the platform server's settings into $ZV_CONFIG_FILE" >&2; exit 1; }
# Installers are Windows programs: Wine runs them in the run's prefix.
if grep -q '^windowsRunner=' "$ZV_CONFIG_FILE" 2>/dev/null; then
    sed -i 's/^windowsRunner=.*/windowsRunner=wine/' "$ZV_CONFIG_FILE"
else
    printf '\n[installer]\nwindowsRunner=wine\n' >>"$ZV_CONFIG_FILE"
fi

make_prefix
# An older BoxPlayer, so that the update page has something to offer (once).
if [ ! -f "$WINEPREFIX/.zv-boxplayer" ] && [ -f "$zv_platformcontent/older/boxplayer-setup-6.5.0.exe" ]; then
    if run_windows_program "$state/wineboot.log" "$zv_platformcontent/older/boxplayer-setup-6.5.0.exe" /S; then
        : >"$WINEPREFIX/.zv-boxplayer"
    else
        echo "The older BoxPlayer did not install (see $state/wineboot.log): the update page offers nothing" \
            "until a later run installs it." >&2
    fi
fi
unset zv_platformserver zv_platformsample zv_platformcontent zv_platformargs zv_platformpid zv_platformports \
    zv_catalogueport zv_contentport zv_cataloguecache
unset -f zv_start_platformserver zv_setting
