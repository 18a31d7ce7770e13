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
                 --port 18081 --http-port 18080 --package-rate 1048576)

"$zv_platformserver" "${zv_platformargs[@]}" --write-settings "$ZV_CONFIG_FILE"
# Installers are Windows programs: Wine runs them in the run's prefix.
if grep -q '^windowsRunner=' "$ZV_CONFIG_FILE" 2>/dev/null; then
    sed -i 's/^windowsRunner=.*/windowsRunner=wine/' "$ZV_CONFIG_FILE"
else
    printf '\n[installer]\nwindowsRunner=wine\n' >>"$ZV_CONFIG_FILE"
fi

make_prefix
# An older BoxPlayer, so that the update page has something to offer (once).
if [ ! -f "$WINEPREFIX/.zv-boxplayer" ] && [ -f "$zv_platformcontent/older/boxplayer-setup-6.5.0.exe" ]; then
    wine "$zv_platformcontent/older/boxplayer-setup-6.5.0.exe" /S >>"$state/wineboot.log" 2>&1 || true
    wineserver -w
    : >"$WINEPREFIX/.zv-boxplayer"
fi

"$zv_platformserver" "${zv_platformargs[@]}" >"$state/platformserver.log" 2>&1 &
pids+=($!)

# Ready once it has said where it listens.
for _ in $(seq 50); do
    grep -q '^listening' "$state/platformserver.log" 2>/dev/null && break
    if ! kill -0 "${pids[-1]}" 2>/dev/null; then
        echo "platform server did not start:" >&2
        cat "$state/platformserver.log" >&2
        break
    fi
    sleep 0.1
done
unset zv_platformserver zv_platformsample zv_platformcontent zv_platformargs
