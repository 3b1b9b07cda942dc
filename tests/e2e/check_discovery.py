#!/usr/bin/python3
"""The retained discovery configs a real orvek-record left on a real broker, judged as Home
Assistant's MQTT discovery reads them, and their value templates rendered by Jinja2 (Home
Assistant's template engine, with `value_json` as it gives it) against the recorder's real
payloads in the order they came.

    check_discovery.py FILE

FILE is JSON: {"discovery_prefix", "prefix", "device", "configs": {topic: payload},
"readings": [payload, ...]}. Prints what is wrong and exits 1, or prints a summary and exits 0.

The conventions checked here are written down apart from the program's own table: config topics
<discovery_prefix>/sensor/<node>/<object>/config, each sensor with a unique_id, the device class
and unit its quantity takes (voltage V, current A, frequency Hz, power W, apparent_power VA,
reactive_power var, power_factor without a unit or %, energy Wh or kWh, reactive_energy varh or
kvarh, no device class for unbalance), state_class measurement, or total_increasing for an
energy counter, availability on the instrument's status topic.

A numeric sensor (one with a device class, a unit or a state class) takes a rendered template as
Home Assistant's MQTT sensor does: nothing rendered keeps the state it had, "None" makes it
unknown, anything else must read as a number.
"""

import json
import re
import sys

import jinja2

# What each quantity, by the payload's key, must be announced as: (device classes, units).
UNITS = {
    "Voltage": ({"voltage"}, {"V"}),
    "Current": ({"current"}, {"A"}),
    "Frequency": ({"frequency"}, {"Hz"}),
    "PowerP": ({"power"}, {"W"}),
    "PowerS": ({"apparent_power"}, {"VA"}),
    "PowerQ": ({"reactive_power"}, {"var"}),
    "Cos": ({"power_factor"}, {None, "%"}),
    "Unbalance": ({None}, {"%"}),
    "Energy": ({"energy"}, {"Wh", "kWh"}),
    "ReactiveEnergy": ({"reactive_energy"}, {"varh", "kvarh"}),
}
# Each of these must be announced; the frame's own keys come from the readings themselves.
REQUIRED = ["VoltageA", "VoltageB", "VoltageC", "CurrentA", "CurrentB", "CurrentC", "CurrentN",
            "Frequency", "PowerPA", "PowerPB", "PowerPC", "PowerP", "PowerSA", "PowerSB",
            "PowerSC", "PowerS", "PowerQA", "PowerQB", "PowerQC", "PowerQ", "CosA", "CosB",
            "CosC", "UnbalanceU2", "EnergyImport", "EnergyExport"]
TECH_ONLY = {"Frequency", "CurrentN"}
ID = re.compile(r"^[A-Za-z0-9_-]+$")

problems = []


def fail(text):
    problems.append(text)


def quantity(key):
    for prefix in sorted(UNITS, key=len, reverse=True):
        if key.startswith(prefix):
            return prefix
    return None


def main(path):
    with open(path, encoding="utf-8") as f:
        given = json.load(f)
    dp, prefix, device = given["discovery_prefix"], given["prefix"], given["device"]
    readings = [json.loads(p) for p in given["readings"]]
    if not any(r["Kind"] == "tech" for r in readings) or not any(r["Kind"] == "kkk" for r in readings):
        fail("the readings hold no TechFrame or no KkkFrame")
    env = jinja2.Environment(undefined=jinja2.StrictUndefined)
    sensors = {}
    ids = set()
    nodes = set()
    for topic, payload in given["configs"].items():
        parts = topic.split("/")
        if (not topic.startswith(dp + "/sensor/") or len(parts) != len(dp.split("/")) + 4 or
                parts[-1] != "config" or not ID.match(parts[-2]) or not ID.match(parts[-3])):
            fail(f"{topic}: not <discovery prefix>/sensor/<node>/<object>/config")
        nodes.add(parts[-3])
        c = json.loads(payload)
        for k in ("name", "unique_id", "state_topic", "value_template", "availability_topic",
                  "device"):
            if k not in c:
                fail(f"{topic}: no {k}")
        if c.get("unique_id") in ids:
            fail(f"{topic}: unique_id {c.get('unique_id')} twice")
        ids.add(c.get("unique_id"))
        if c.get("state_topic") != f"{prefix}/{device}/reading":
            fail(f"{topic}: state_topic {c.get('state_topic')} is not the reading topic")
        if (c.get("availability_topic") != f"{prefix}/{device}/status" or
                c.get("payload_available", "online") != "online" or
                c.get("payload_not_available", "offline") != "offline"):
            fail(f"{topic}: availability is not the status topic's online/offline")
        d = c.get("device", {})
        if not d.get("identifiers") or not d.get("name") or not d.get("manufacturer") or not d.get("model"):
            fail(f"{topic}: the device lacks identifiers, name, manufacturer or model")
        keys = re.findall(r"value_json\.(\w+)", c.get("value_template", ""))
        if not keys or len(set(keys)) != 1:
            fail(f"{topic}: the template takes no single key: {c.get('value_template')}")
            continue
        key = keys[0]
        q = quantity(key)
        if q is None:
            fail(f"{topic}: {key} is no quantity announced by this convention")
            continue
        classes, units = UNITS[q]
        if c.get("device_class") not in classes:
            fail(f"{topic}: device_class {c.get('device_class')} for {key}, not one of {classes}")
        if c.get("unit_of_measurement") not in units:
            fail(f"{topic}: unit {c.get('unit_of_measurement')} for {key}, not one of {units}")
        want = "total_increasing" if q in ("Energy", "ReactiveEnergy") else "measurement"
        if c.get("state_class") != want:
            fail(f"{topic}: state_class {c.get('state_class')} for {key}, not {want}")
        sensors[key] = (topic, env.from_string(c["value_template"]))
    if len(nodes) != 1:
        fail(f"one instrument should be one device, found nodes {sorted(nodes)}")
    for key in REQUIRED:
        if key not in sensors:
            fail(f"no sensor for {key}")

    # Each sensor's state as Home Assistant would hold it, payload after payload.
    states = {key: None for key in sensors}
    checked = 0
    for n, (raw, r) in enumerate(zip(given["readings"], readings)):
        for key, (topic, template) in sensors.items():
            try:
                rendered = template.render(value_json=r, value=raw).strip()
            except jinja2.exceptions.UndefinedError as e:
                fail(f"{topic}: reading {n} ({r['Kind']}): {e}")
                continue
            before = states[key]
            if rendered == "":
                after = before
            elif rendered == "None":
                after = None
            else:
                try:
                    after = float(rendered)
                except ValueError:
                    fail(f"{topic}: reading {n} renders '{rendered}', no number")
                    continue
            if key in r:
                want = r[key] if isinstance(r[key], (int, float)) else None
                if after != want:
                    fail(f"{topic}: reading {n} ({r['Kind']}) gives {after}, its {key} is {r[key]}")
            elif key in TECH_ONLY and r["Kind"] == "kkk":
                # A KkkFrame carries none: the state stays what the last TechFrame made it.
                if after != before:
                    fail(f"{topic}: a KkkFrame's reading {n} moved {key} from {before} to {after}")
            else:
                fail(f"{topic}: reading {n} ({r['Kind']}) has no {key}")
            states[key] = after
            checked += 1
    last_tech = [r for r in readings if r["Kind"] == "tech"][-1]
    for key in TECH_ONLY & set(sensors):
        if states[key] != last_tech[key]:
            fail(f"{key} ends at {states[key]}, the last TechFrame's is {last_tech[key]}")
    if problems:
        print("\n".join(problems))
        return 1
    print(f"{len(sensors)} sensors, {len(readings)} readings, {checked} states as the hub takes them")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
