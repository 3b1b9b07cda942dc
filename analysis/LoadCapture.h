#pragma once

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/Load.h"
#include "analysis/Recording.h"

namespace orvek::analysis {

// Whether a file's first bytes are a wire capture's header ("# orvek capture "): how load()
// tells a capture from a readings log, in a folder or given by name.
bool isCaptureStart(const char* data, std::size_t size);

// A wire capture's readings, decoded by the session as orvek-decode --timed decodes it (the
// gathering rule at the recorded times, every open a new connection), in the order they came.
struct CaptureRows {
    Recording columns;                    // wiring: each reading's mark, as its frame gave it
    std::vector<std::string> devices;     // the device numbers, without the CR a KkkFrame leaves
    std::vector<std::uint16_t> device;    // per row: its index in `devices`
    std::vector<std::size_t> deviceRows;  // rows per device
    std::int64_t failedDecodes = 0;       // decodes that gave no reading
    // A bad line ends the capture there (what came before is kept) and a last line cut short is
    // skipped, each a row that failed, like a readings log's, named with its line.
    std::int64_t rowsFailed = 0;
    std::vector<RowProblem> problems;
    bool hasClock = false;  // version 2: the times are the reception's; else the decode's
    bool cancelled = false;
};

// The readings of the capture `path`. Each row's columns are what loading the readings log the
// same session wrote would give: the PcTime as the log writes it (the reception's time from a
// capture with its clock, in the zone it was received in), each value the number its text reads
// as in the log, a KkkFrame's Frequency and CurrentN no value and its device clock none; and the
// wiring mark, which the log does not carry. Stops early, `cancelled`, once `cancel` is set.
CaptureRows decodeCapture(const QString& path, const std::atomic<bool>* cancel = nullptr);

}  // namespace orvek::analysis
