#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/Recording.h"

namespace orvek::analysis {

// A row of a readings log that is no reading: where it is and why.
struct RowProblem {
    QString file;
    std::int64_t line = 0;  // 1-based, the header being line 1
    QString reason;         // English, like the command-line tools' messages
};

// What loading found for one instrument.
struct InstrumentLoad {
    static constexpr int kNamedProblems = 20;  // the first rows that did not parse, by name

    Recording recording;        // every reading, in time order, each once
    QStringList files;          // the readings logs it came from, in the order read
    QStringList failuresFiles;  // the "-failures.csv" files beside them
    std::int64_t rowsFailed = 0;
    std::vector<RowProblem> problems;  // the first kNamedProblems of rowsFailed
    std::int64_t duplicates = 0;       // rows repeated by a resumed log or overlapping files
    std::int64_t failedDecodes = 0;    // counted from the failures files
};

struct LoadResult {
    std::vector<InstrumentLoad> instruments;  // by device number
    // Files whose rows all failed to parse (no instrument to put them with), and failures files
    // with no readings log of their own among those loaded: counted here.
    std::int64_t unassignedRowsFailed = 0;
    std::vector<RowProblem> unassignedProblems;
    std::int64_t unassignedFailedDecodes = 0;
    QString error;  // empty on success; otherwise why nothing was loaded
    bool cancelled = false;
    bool ok() const { return error.isEmpty() && !cancelled; }
};

struct LoadOptions {
    int threads = 0;  // 0: one a core, at most four
    // Bytes parsed so far of all; called from the loading threads, one call at a time.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    // Set from anywhere to stop: load() returns soon with `cancelled` and nothing loaded.
    const std::atomic<bool>* cancel = nullptr;
    // Bytes of a file one thread parses at a time; large files are split at line starts.
    std::int64_t pieceBytes = 8 << 20;
    // Quantities whose columns are not kept: each stays empty in the recordings, 4 bytes a
    // reading saved (the report has no use for the cosines, which AngleUI gives). Their fields
    // are read and checked all the same, so a row reads or fails as it would with them.
    std::bitset<kQuantityCount> leaveOut;
};

// Readings logs and wire captures from files and folders (every *.csv in a folder, not in its
// subfolders: a folder is where one recorder wrote; the snapshots beside the logs,
// "…-snapshot.csv", are left out, as they repeat one reading of the log; and every file of a
// folder that begins with a capture's header, whatever its name). A capture is decoded as
// orvek-decode --timed decodes it (analysis/LoadCapture.h): its readings load to the columns its
// session's log would, with their wiring marks. The log's columns are found by name in its header,
// so logs with and without the Check column load alike; a "-failures.csv" file (PcTime, Kind,
// Message) is not read for readings but counted as failed decodes. A path that cannot be read, a
// folder with no CSV file nor capture and a file that is none of them are errors
// (LoadResult::error); a row that does not parse, or a capture's line that does not, is counted and
// named, never dropped unsaid.
//
// Rows that a resumed log or overlapping files repeat, the same PcTime and Kind of one instrument
// with the same values, are kept once. Two rows at the same PcTime that differ are both kept: a
// PC clock that stood still must not lose a reading.
//
// A kkk row repeats the last tech row's Frequency, CurrentN, DeviceDate and RecordsSpan: those
// are no measurement of its own, so its Frequency and CurrentN are no value and its device clock
// is none.
//
// Files are parsed in parallel, and large ones in pieces split at line starts, straight into
// columns allocated for the lines counted beforehand; the files are mapped, and what was parsed
// is given back to the system, so the bytes of a week's logs are never resident at once.
LoadResult load(const QStringList& paths, const LoadOptions& options = {});

}  // namespace orvek::analysis
