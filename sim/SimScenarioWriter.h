#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "sim/SimScenario.h"

namespace orvek::sim {

// Where a scripted recording goes; empty: not written.
struct ScenarioOutputs {
    // Readings logs, one a day of the recording's local time, named as the readings log names
    // its files ("orvek-000123-20261201-000000.csv", the time of the day's first reading).
    QString logFolder;
    // A wire capture with its clock (version 2): each frame one piece at its time and the chunk
    // the window would read of it, so that orvek-decode --timed gives the logs' rows.
    QString capture;
    // The scenario's truth as JSON (see scenarioTruth).
    QString truth;
    bool replace = false;  // files already there are written over; else refused
    int threads = 0;       // days made at once; 0: one a core, at most eight
};

struct ScenarioSummary {
    qint64 readings = 0;
    QStringList logFiles;
};

// Makes the recording's outputs. A log's rows are what the program's own readings log holds for
// the same frames: each frame made by the simulator's frame writer from the frame layouts,
// decoded by the viewer's decoders (decodeFrame), its row written by readingsRow and csvRecord,
// a KkkFrame's row repeating the last TechFrame's. Every file is checked before any is written;
// rows go to the system in whole pieces, so a full disk leaves whole rows and the error. False,
// with *error in English ("cannot write /x/orvek-….csv: No space left on device").
bool writeScenario(const ScenarioRecording& recording, const ScenarioOutputs& outputs,
                   ScenarioSummary* summary, QString* error);

// The scenario's truth, for tests and outside checkers to hold a report against:
//   {"scenario": name, "start": PcTime, "end": PcTime, "span_s": s, "nominal_v": V,
//    "device": number, "readings": n, "wiring": mark, "reversed_ct": "B",
//    "clock_drift_s_per_day": x,
//    "events": [{"kind", "phases", "start", "duration_s", "level", "extreme", "readings",
//                "line"}...],
//    "ten_minute": [{"start": UTC tick, "readings": n, "u": [Ua, Ub, Uc], "flagged": bool}...]}
// Times as the readings log writes them; events in time order, clipped to the span. An event's
// "level" is what the scenario set (% of nominal, Hz for the frequency); "extreme" is what the
// readings it covers reached: the lowest phase voltage of a dip or an interruption (its residual),
// the highest of a swell, the farthest from nominal of an unbalanced phase (V) or of the
// frequency (Hz); "readings" how many it covers, "line" the scenario's line that made it. Each
// 10-minute value is the RMS of the phase's voltages over the readings (both frames) in that
// interval of the UTC clock; "flagged" when a dip, swell or interruption no longer than the
// interval touches it.
QByteArray scenarioTruth(const ScenarioRecording& recording, int threads = 0);

}  // namespace orvek::sim
