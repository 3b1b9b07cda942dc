#!/usr/bin/env bash
# The MQTT publisher against a real mosquitto broker (started by the program on a free port of
# 127.0.0.1): CPU per reading, libmosquitto on the event loop against its own thread, resident
# memory per queued reading (a process holding 100 000 against one holding none) and a full queue
# drained once the broker is back. Usage: bench/mqtt_publish.sh [BUILD] [ROUNDS]
set -euo pipefail
build="${1:-build}"
rounds="${2:-3}"
bench="$build/bench/mqtt_bench"
[ -x "$bench" ] || { echo "mqtt_publish: build $bench first" >&2; exit 2; }
export QT_QPA_PLATFORM=offscreen
for ((r = 1; r <= rounds; r++)); do
  echo "round $r"
  "$bench" raw-loop 5000 2>/dev/null
  "$bench" raw-thread 5000 2>/dev/null
  "$bench" cpu 5000 2>/dev/null
done
"$bench" payload 200000 2>/dev/null
none=$("$bench" hold 0 2>/dev/null | sed -n 's/.*resident \([0-9]*\) KiB/\1/p')
full=$("$bench" hold 100000 2>/dev/null | sed -n 's/.*resident \([0-9]*\) KiB/\1/p')
echo "resident: $none KiB holding none, $full KiB holding 100000 readings:" \
  "$(( (full - none) * 1024 / 100000 )) bytes per queued reading"
"$bench" drain 100000 2>/dev/null
