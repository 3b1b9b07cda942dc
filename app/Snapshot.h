#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include "core/DisplayFields.h"

namespace orvek {

// The two files of a snapshot, or why there are none.
struct SnapshotFiles {
    QString picture;  // …-snapshot.png
    QString table;    // …-snapshot.csv
    QString error;    // one text for the user; empty when both files were written
    bool ok() const { return error.isEmpty(); }
};

// Writes "orvek-<device number>-<now yyyyMMdd-HHmmss>-snapshot.png" (the page as given, losslessly)
// and "…-snapshot.csv" (the readings log's header and one row, Kind "snapshot", PcTime `now`) to
// `folder`. A taken name gets "-1", "-2", … before the suffix, the same number for both files, so
// nothing is overwritten. Either both files are written or neither is left behind. The device
// number is "unknown" while the window still shows the label's design text (no frame yet).
SnapshotFiles saveSnapshot(const QString& folder, const QImage& page, const DisplayFields& fields,
                           const QDateTime& now);

}  // namespace orvek
