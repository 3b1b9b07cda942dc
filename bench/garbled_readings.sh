#!/usr/bin/env bash
# Garbled frames are not readings, measured offline: orvek-sim writes a capture of N frames with a
# fraction of them garbled on the line, and beside it what each frame meant (--truth); orvek-decode
# --timed decodes the capture as the viewer reads it; each decode is matched to the frame it read
# (by the frame's text) and its fields compared with the truth, value by value.
#
#   bench/garbled_readings.sh [build folder] [frames] [noise] [seed] [adapter] [rate]
#       (defaults: build 10000 0.05 1 paced 1)
#
# A decode whose "error" is null is a reading: the viewer logs it and plots it; its "check" marks
# one that looks unusual, which the log keeps with its reason. Printed:
#   good frames        sent without noise: read correctly / decoded wrong / turned away / lost,
#                      and how many of the readings were marked
#   garbled frames     sent garbled: turned away / read with every value right (the noise hit
#                      text that holds no value) / wrong and marked (a value differs, the reading
#                      says so) / wrong and unmarked (a value differs and nothing says so: must
#                      be 0) / not decoded (the noise cut a marker, or cut the frame short)
#   stray decodes      decodes of a text no frame was sent as, taken as readings unmarked
#                      (must be 0)
# Wrong readings are listed, field by field, on standard error. Exits 1 when a garbled reading
# was wrong and unmarked, a stray reading was taken unmarked, or a good frame was turned away or
# decoded wrong.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
frames="${2:-10000}"
noise="${3:-0.05}"
seed="${4:-1}"
adapter="${5:-paced}"
rate="${6:-1}"
sim="$build/sim/orvek-sim"
decode="$build/tools/orvek-decode"
for p in "$sim" "$decode"; do
  [ -x "$p" ] || { echo "garbled_readings.sh: build $(basename "$p") first ($p)" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$sim" --capture "$work/run.cap" --truth "$work/run.truth" --frames "$frames" --noise "$noise" \
  --seed "$seed" --adapter "$adapter" --rate "$rate" >/dev/null
QT_QPA_PLATFORM=offscreen "$decode" --timed "$work/run.cap" >"$work/run.json"

echo "frames=$frames noise=$noise seed=$seed adapter=$adapter rate=$rate"
python3 - "$work/run.truth" "$work/run.json" <<'EOF'
import json
import re
import sys
from collections import defaultdict, deque

truth = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
decodes = [json.loads(line) for line in open(sys.argv[2], encoding="utf-8")]
decodes = [d for d in decodes if d["event"] in ("kkk", "tech")]
view = {"kkk": "KkkFrameView", "tech": "TechFrameView"}

# Each frame is found by its text; a text sent twice is matched in the order sent.
waiting = defaultdict(deque)
for t in truth:
    waiting[(t["event"], t["sent"])].append(t)

plain = re.compile(r"-?\d+(\.\d+)?$")


def same(meant, shown):
    # "0.00" shown as "000" is the same value; anything else must match as text.
    if meant == shown:
        return True
    return bool(plain.match(meant) and shown is not None and plain.match(shown)
                and float(meant) == float(shown))


def wrong_fields(t, d):
    return [(name, meant, d["fields"].get(name)) for name, meant in t["fields"].items()
            if not same(meant, d["fields"].get(name))]


count = defaultdict(int)
seen = set()
for d in decodes:
    key = (d["event"], d["views"].get(view[d["event"]]))
    reading = d["error"] is None
    marked = reading and d.get("check") is not None
    if not waiting[key] and key[1]:
        # A fast line with noise: the torn last line of a garbled message may stand on the same
        # line as the next message's start, and goes with it. The frame is then the text from
        # where its decoder starts reading: two characters before the time's ":", or its "#".
        text = key[1]
        colon = text.find(":")
        start = (colon - 2 if colon >= 2 else -1) if d["event"] == "kkk" else text.find("#")
        if start > 0 and waiting[(d["event"], text[start:])]:
            key = (d["event"], text[start:])
            count["after a torn line"] += 1
    if not waiting[key]:
        if not reading:
            count["stray turned away"] += 1
        elif marked:
            count["stray marked"] += 1
        else:
            count["stray reading"] += 1
            print("stray reading: %r" % (key[1],), file=sys.stderr)
        continue
    t = waiting[key].popleft()
    seen.add(t["frame"])
    wrong = wrong_fields(t, d)
    if not t["garbled"]:
        if not reading:
            count["good turned away"] += 1
            print("good frame %d turned away: %s" % (t["frame"], d["error"]), file=sys.stderr)
        elif wrong:
            count["good wrong"] += 1
            print("good frame %d decoded wrong: %r" % (t["frame"], wrong), file=sys.stderr)
        else:
            count["good right"] += 1
            if marked:
                count["good marked"] += 1
    elif not reading:
        count["garbled turned away"] += 1
    elif wrong and marked:
        count["garbled marked"] += 1
        print("garbled reading, marked, frame %d: %r (%s)" % (t["frame"], wrong, d["check"]),
              file=sys.stderr)
    elif wrong:
        count["garbled reading"] += 1
        print("garbled reading, unmarked, frame %d: %r" % (t["frame"], wrong), file=sys.stderr)
    else:
        count["garbled intact"] += 1
for t in truth:
    if t["frame"] not in seen:
        count["garbled lost" if t["garbled"] else "good lost"] += 1

good = sum(1 for t in truth if not t["garbled"])
print("good frames     %d: read correctly %d (marked %d), decoded wrong %d, turned away %d, "
      "lost %d"
      % (good, count["good right"], count["good marked"], count["good wrong"],
         count["good turned away"], count["good lost"]))
print("garbled frames  %d: turned away %d, read with every value right %d, wrong and marked %d, "
      "wrong and unmarked %d, not decoded %d"
      % (len(truth) - good, count["garbled turned away"], count["garbled intact"],
         count["garbled marked"], count["garbled reading"], count["garbled lost"]))
print("stray decodes   %d: readings unmarked %d, marked %d"
      % (count["stray reading"] + count["stray turned away"] + count["stray marked"],
         count["stray reading"], count["stray marked"]))
print("after a torn line %d: frames decoded with a garbled message's torn last line before them"
      % count["after a torn line"])
bad = count["garbled reading"] + count["stray reading"] + count["good turned away"] + \
    count["good wrong"]
sys.exit(1 if bad else 0)
EOF
