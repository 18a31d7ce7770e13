#!/usr/bin/env bash
# Sourced by scripts/run: starts the stand-in platform server with the sample
# catalogue and points the software manager at it.
zv_platformserver="$build/peers/platformserver/zvplatformserver"
zv_platformsample="$root/peers/platformserver/sample"
zv_platformargs=(--catalogue "$zv_platformsample/catalogue.json" --content "$zv_platformsample/content"
                 --port 18081 --http-port 18080)

"$zv_platformserver" "${zv_platformargs[@]}" --write-settings "$ZV_CONFIG_FILE"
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
