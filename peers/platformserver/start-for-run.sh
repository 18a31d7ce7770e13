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
    zv_catalogueport zv_contentport
unset -f zv_start_platformserver
