#!/usr/bin/env bash
# Sourced by scripts/run: starts the stand-in platform server with the sample
# catalogue and points the software manager at it.
zv_platformserver="$build/peers/platformserver/zvplatformserver"
zv_platformsample="$root/peers/platformserver/sample"
# Packages at 64 KiB/s: the sample's larger one takes some seconds, long
# enough to watch its progress, pause and continue it.
zv_platformargs=(--catalogue "$zv_platformsample/catalogue.json" --content "$zv_platformsample/content"
                 --port 18081 --http-port 18080 --package-rate 65536)

"$zv_platformserver" "${zv_platformargs[@]}" --write-settings "$ZV_CONFIG_FILE"
# The sample's installers are shell scripts: they run through sh unless a
# Windows-program runner is set already.
if ! grep -q '^windowsRunner=' "$ZV_CONFIG_FILE" 2>/dev/null; then
    printf '\n[installer]\nwindowsRunner=sh\n' >>"$ZV_CONFIG_FILE"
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
unset zv_platformserver zv_platformsample zv_platformargs
