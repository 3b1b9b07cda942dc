#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "core/DisplayFields.h"
#include "core/Protocol.h"
#include "core/Reading.h"

namespace orvek {

// The two frames that carry readings.
QString frameKindText(FrameKind kind);  // "kkk", "tech"

// One field of an RFC 4180 record: quoted, with its quotes doubled, when it holds a comma, a quote,
// CR or LF; otherwise the text itself.
QString csvField(const QString& text);
// The fields joined by commas and ended by CRLF, in UTF-8 without a byte order mark: many CSV
// readers take a BOM as part of the first header name.
QByteArray csvRecord(const QStringList& fields);

// The columns of the readings log and of a snapshot's table, in this order:
//   PcTime, Kind, DeviceNumber, DeviceDate, DeviceTime,
//   VoltageA, VoltageB, VoltageC, Frequency, CurrentA, CurrentB, CurrentC, CurrentN,
//   PowerSA, PowerSB, PowerSC, PowerPA, PowerPB, PowerPC, PowerQA, PowerQB, PowerQC,
//   AngleUA, AngleUB, AngleUC, AngleIA, AngleIB, AngleIC, AngleUIA, AngleUIB, AngleUIC,
//   CosA, CosB, CosC, RecordsSpan, Check
// The header names are the field names; files that readers already parse depend on this order,
// and Check came last so that they still do. Check is empty, or why the reading looks unusual.
const QStringList& readingsColumns();
// One row in that order: the reading's PC time and kind, then each field exactly as the window
// shows it after the frame, but for the device number (see deviceNumberText), then its check. A
// KkkFrame carries no date, frequency, N current or records span: its row repeats those of
// `lastTech`, the last TechFrame that was a reading (none: empty), as the window shows them.
QStringList readingsRow(const Reading& reading, const Reading* lastTech);
// A row of what the fields show now (a snapshot), with an empty check.
QStringList readingsRow(const QDateTime& pcTime, const QString& kind, const DisplayFields& fields);
// Where DeviceNumber, Kind and Check stand in such a row.
inline constexpr int kKindColumn = 1;
inline constexpr int kDeviceNumberColumn = 2;
inline constexpr int kCheckColumn = 35;
// The instrument's number as our files carry it: without the CR (or LF) that a KkkFrame leaves at
// its end, so that one instrument is one device number in a log. The window shows what was sent.
QString deviceNumberText(const QString& shown);

// ISO 8601 with milliseconds and the UTC offset: "2026-12-16T14:30:05.123+03:00".
QString isoPcTime(const QDateTime& t);
// "20261216-143005", for file names.
QString fileTimeStamp(const QDateTime& t);
// The device number as a file name part: only [0-9A-Za-z_-] kept, at most 32 characters (a name
// stays far below the file system's limit), "unknown" when nothing is left.
QString deviceNumberForName(const QString& deviceNumber);

}  // namespace orvek
