# Shared by the scripts that measure the real viewer from outside (cpu_vs_terminal.sh,
# rss_per_byte.sh): simulated instruments on their own pseudo-terminals, the viewer in a private
# Xvfb connected through "Подключить", and readings of /proc. Sourced, it runs nothing.
#
# The X server, window finding, clicking and the check that live frames reach the window come
# from scripts/smoke, so these scripts see the window exactly as the smoke test does.

source "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/scripts/smoke"

out_name=""      # the script's name, for messages
out_build=""     # the build folder
out_work=""      # this run's folder: logs, screenshots, the private runtime and tmux folders
out_pids=()      # every process started, in order; stopped last first
out_tmux=""      # the private tmux socket's name, once a server may run on it
out_broker_pid="" # the mosquitto of out_start_broker, which outlives out_stop_all
out_failed=1
out_tick="$(getconf CLK_TCK)"

out_say() { echo "$out_name: $*" >&2; }
# smoke_fail prints as "smoke:"; ours name the script.
smoke_say() { out_say "$*"; }

out_usage_error() {
  out_say "$*"
  exit 2
}

out_init() {
  out_name="$1"
  out_build="$2"
  smoke_need_tools
  local t
  for t in "$out_build/app/orvek" "$out_build/sim/orvek-sim"; do
    [ -x "$t" ] || smoke_fail "no $t (build it: cmake --build $out_build --target orvek orvek-sim)"
  done
  out_work="$(mktemp -d "${TMPDIR:-/tmp}/orvek-${out_name%.sh}.XXXXXX")"
  # Qt wants a private runtime folder, tmux a private socket folder; neither may be shared with
  # a desktop session running beside the benchmark.
  export XDG_RUNTIME_DIR="$out_work/runtime" TMUX_TMPDIR="$out_work/tmux"
  mkdir -m 700 "$XDG_RUNTIME_DIR" "$TMUX_TMPDIR"
  unset TMUX
  trap out_cleanup EXIT
  trap 'exit 130' INT TERM HUP
}

out_stop_pid() {
  local pid="$1"
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Stops everything started so far: the viewer and the terminal first, the X server last.
out_stop_all() {
  local i
  if [ -n "$out_tmux" ]; then
    tmux -L "$out_tmux" kill-server 2>/dev/null || true
    out_tmux=""
  fi
  for ((i = ${#out_pids[@]} - 1; i >= 0; i--)); do
    out_stop_pid "${out_pids[$i]}"
  done
  out_pids=()
  smoke_app_pid=""
  smoke_xvfb_pid=""
}

out_cleanup() {
  out_stop_all
  [ -z "$out_broker_pid" ] || out_stop_pid "$out_broker_pid"
  if [ -n "$out_work" ] && [ -d "$out_work" ]; then
    if [ "$out_failed" -eq 0 ] && [ -z "${ORVEK_BENCH_KEEP:-}" ]; then
      rm -rf "$out_work"
    else
      out_say "logs and screenshots kept in $out_work"
    fi
  fi
}

# A mosquitto of our own, anonymous, on a free port of 127.0.0.1, with its files in $out_work; sets
# out_broker_port. It runs until the script ends.
out_start_broker() {
  local mosquitto=/usr/sbin/mosquitto
  [ -x "$mosquitto" ] || smoke_fail "no $mosquitto (scripts/setup installs mosquitto)"
  out_broker_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$out_broker_port" >"$out_work/mosquitto.conf"
  "$mosquitto" -c "$out_work/mosquitto.conf" >"$out_work/mosquitto.log" 2>&1 &
  out_broker_pid=$!
  sleep 0.5
  kill -0 "$out_broker_pid" 2>/dev/null ||
    smoke_fail "mosquitto did not start: $(cat "$out_work/mosquitto.log")"
}

# A private X server in a folder of its own (smoke's functions keep their files in $smoke_work).
out_start_x() {
  smoke_work="$1"
  mkdir -p "$smoke_work"
  smoke_start_x
  out_pids+=("$smoke_xvfb_pid")
}

# Starts `orvek-sim ARGS...` with its output in DIR/NAME.out and .err; sets out_pty to its
# pseudo-terminal and out_sim_pid to its process.
out_start_sim() {
  local dir="$1" name="$2"
  shift 2
  "$out_build/sim/orvek-sim" "$@" </dev/null >"$dir/$name.out" 2>"$dir/$name.err" &
  out_sim_pid=$!
  out_pids+=("$out_sim_pid")
  out_pty=""
  for _ in $(seq 1 100); do
    out_pty="$(sed -n 's/^orvek --port COM1=//p' "$dir/$name.out")"
    [ -n "$out_pty" ] && break
    kill -0 "$out_sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$out_pty" ] || smoke_fail "orvek-sim $* gave no pseudo-terminal: $(cat "$dir/$name.err")"
}

# The viewer on PTY as COM26, the last number there is, so that it is the port "Подключить"
# takes when nothing is picked, with ARGS... after it. Waits for its window and finds the
# "Данные" page in it.
out_start_viewer() {
  local pty="$1"
  shift
  QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 "$out_build/app/orvek" --port "COM26=$pty" "$@" \
    </dev/null >"$smoke_work/orvek.log" 2>&1 &
  smoke_app_pid=$!
  out_pids+=("$smoke_app_pid")
  smoke_find_window
  sleep 0.5 # the first paint
  smoke_shot "$smoke_work/before.png"
  smoke_page_origin "$smoke_work/before.png"
}

# Waits up to $3 seconds for the line TEXT in the simulator's stderr file $2; false if not seen.
out_wait_for_line() {
  local text="$1" file="$2" deadline=$((SECONDS + $3))
  until grep -q -- "$text" "$file"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# Presses "Подключить" and fails unless frames reach the window: the instrument turned its
# output on (it got the viewer's "b") and the diagram and the voltage fields show live values.
out_connect_viewer() {
  local sim_err="$1"
  smoke_connect_and_wait "$smoke_work/live.png"
  out_wait_for_line "output on" "$sim_err" 5 ||
    smoke_fail "the viewer's instrument never turned its output on: $(tail -n 5 "$sim_err")"
}

# picocom on PTY in a detached tmux session on a private socket; types "b" so that instrument
# starts its frames, and fails unless they reach the terminal. Sets out_picocom_pid and
# out_tmux_pid.
out_start_terminal() {
  local pty="$1" sim_err="$2" pane=""
  out_tmux="orvek-bench-$$"
  tmux -L "$out_tmux" -f /dev/null new-session -d -s term -x 100 -y 30 \
    "exec picocom -b 115200 $pty"
  out_tmux_pid="$(tmux -L "$out_tmux" display-message -p '#{pid}')"
  out_picocom_pid="$(tmux -L "$out_tmux" display-message -p -t term '#{pane_pid}')"
  out_pids+=("$out_tmux_pid" "$out_picocom_pid")
  [ "$(cat "/proc/$out_picocom_pid/comm" 2>/dev/null)" = picocom ] ||
    smoke_fail "the tmux pane runs $(cat "/proc/$out_picocom_pid/comm" 2>/dev/null), not picocom"
  for _ in $(seq 1 50); do
    pane="$(tmux -L "$out_tmux" capture-pane -p -t term)"
    [[ "$pane" == *"Terminal ready"* ]] && break
    sleep 0.1
  done
  [[ "$pane" == *"Terminal ready"* ]] || smoke_fail "picocom did not start: $pane"
  tmux -L "$out_tmux" send-keys -t term b
  out_wait_for_line "output on" "$sim_err" 5 ||
    smoke_fail "the terminal's instrument never turned its output on: $(tail -n 5 "$sim_err")"
  for _ in $(seq 1 50); do
    pane="$(tmux -L "$out_tmux" capture-pane -p -t term)"
    [[ "$pane" == *kkkend* || "$pane" == *techend* ]] && return 0
    sleep 0.1
  done
  smoke_fail "no frame reached picocom within 5 s: $pane"
}

# Fails unless process $1 (named $2 in the message) still runs.
out_alive() {
  kill -0 "$1" 2>/dev/null || smoke_fail "$2 (process $1) has ended: see $out_work"
}

# CPU time of each process given, all its threads, in clock ticks: utime + stime of
# /proc/PID/stat, one number a line. The files are read by one process, so the readings are as
# close together as they can be. A name in brackets may hold blanks and brackets ("tmux: server"),
# so the fields are counted after the last ") ".
out_ticks() {
  local pid files=()
  for pid in "$@"; do files+=("/proc/$pid/stat"); done
  awk '{ s = $0; sub(/^.*\) /, "", s); split(s, f, " "); print f[12] + f[13] }' "${files[@]}" ||
    smoke_fail "a process of $* has ended"
}

# CPU time in nanoseconds of each process given, its live threads summed (the first field of
# /proc/PID/task/TID/schedstat, the scheduler's own count, not rounded to clock ticks); a thread
# that ended before the call is not in it.
out_cpu_ns() {
  local pid
  for pid in "$@"; do
    cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'
    [ -d "/proc/$pid" ] || smoke_fail "process $pid has ended"
  done
}

# The scheduler's count for each process given over S seconds from now: CPU nanoseconds and
# times it was put on a CPU (its wake-ups, and its returns after being preempted), all its
# threads, from the first and third fields of /proc/PID/task/TID/schedstat. Prints one line
# "NS RUNS" a process, in the order given. The threads are looked at every second, so one that
# ends meanwhile (Qt's pooled threads end after half a minute idle) still counts up to its
# last look, and one that starts counts from nothing.
out_sched_over() {
  local seconds="$1" file pid t ns runs i
  shift
  file="$(mktemp "$out_work/sched.XXXXXX")"
  for ((i = 0; i <= seconds; i++)); do
    [ "$i" -eq 0 ] || sleep 1
    for pid in "$@"; do
      [ -d "/proc/$pid" ] || smoke_fail "process $pid has ended"
      for t in /proc/"$pid"/task/*; do
        # A thread may end between the listing and the read.
        read -r ns _ runs <"$t/schedstat" 2>/dev/null && echo "$pid ${t##*/} $ns $runs $i"
      done
    done >>"$file"
  done
  awk -v order="$*" '
    {
      key = $1 " " $2
      if (!(key in base)) {
        base[key] = $5 == 0 ? $3 : 0
        baseRuns[key] = $5 == 0 ? $4 : 0
        pidOf[key] = $1
      }
      last[key] = $3
      lastRuns[key] = $4
    }
    END {
      for (k in last) {
        ns[pidOf[k]] += last[k] - base[k]
        runs[pidOf[k]] += lastRuns[k] - baseRuns[k]
      }
      n = split(order, pids, " ")
      for (i = 1; i <= n; i++) printf "%d %d\n", ns[pids[i]], runs[pids[i]]
    }' "$file"
  rm -f "$file"
}

# Bytes a process has written with write(2) and the like (`wchar` of /proc/PID/io).
out_wchar() { awk '$1 == "wchar:" { print $2 }' "/proc/$1/io"; }

# Resident memory in kB (VmRSS of /proc/PID/status).
out_rss_kb() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$1/status"; }

# Bytes a simulator wrote to its pseudo-terminal: wchar less what went to its stdout and stderr
# files, whose sizes are known.
out_line_bytes() {
  local pid="$1" dir="$2" name="$3"
  echo $(($(out_wchar "$pid") - $(stat -c %s "$dir/$name.out") - $(stat -c %s "$dir/$name.err")))
}

out_seconds() { awk -v t="$1" -v hz="$out_tick" 'BEGIN { printf "%.2f", t / hz }'; }
out_now() { date +%s.%N; }
out_elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
