#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "core/Protocol.h"
#include "core/Reading.h"

namespace orvek {

// What goes to the broker, as pure functions: topics and JSON payloads.
//
// A reading is one JSON object with the readings log's columns (readingsColumns()) as its names:
//   - PcTime, Kind, DeviceNumber, DeviceDate, DeviceTime are strings; so is the last column, the
//     reading's mark, named "check" (null, or why the reading looks unusual);
//   - every other column is a JSON number when the window's text is a plain decimal number
//     (blanks around it, a sign, digits with an optional "." and fraction, an optional exponent),
//     written with the text's own digits, never through a binary floating point value: leading
//     zeros, a "+", trailing zeros of the fraction and a lone "." dropped, "-0" written as 0.
//     Any other text is a string;
//   - where the value written is not the window's text itself (a number written differently, the
//     device number without its CR), "<Column>_text" beside it holds the text exactly as the
//     window shows it: "230.10" gives "VoltageA":230.1,"VoltageA_text":"230.10";
//   - an empty field is null, with no sibling;
//   - a KkkFrame's payload leaves out DeviceDate, Frequency, CurrentN and RecordsSpan: the frame
//     carries none of them, and its row in the log only repeats the last TechFrame's, which a
//     consumer would otherwise count twice (the log keeps them, its columns unchanged).
// After the log's columns come the values derived from them by the analysis' rules
// (analysis/Derived.h), payloadDerivedColumns(): UnbalanceU2 and UnbalanceU0, the voltages'
// negative- and zero-sequence unbalance from their symmetrical components (%); PowerP, PowerQ and
// PowerS, the sums of the three phases (W, var, VA; S the arithmetic sum of the phase S). Then,
// where the publisher keeps them (the recorder, EnergyState.h), the energy totals of the
// instrument, payloadEnergyColumns(): EnergyImport and EnergyExport (kWh), ReactiveEnergyImport
// and ReactiveEnergyExport (kvarh). Each of them a JSON number with no sibling, or null where a
// value it comes from is missing.
// Names and values in UTF-8, compact, in the columns' order.

// The topic level that names an instrument: its number as a file name takes it
// (deviceNumberForName), so the CR a KkkFrame carries, '/', '+', '#', control and non-ASCII
// characters never reach a topic, and the topic matches the readings log's file name.
QString deviceTopicLevel(const QString& deviceNumber);

// The JSON number for a window's text, or nothing when the text is not a plain decimal number
// whose magnitude lies within 1e-300 to 1e300.
std::optional<QByteArray> jsonNumber(QByteArrayView text);

// The names of what follows the log's columns, in that order.
const QStringList& payloadDerivedColumns();
const QStringList& payloadEnergyColumns();
// Whether a KkkFrame's payload leaves out the column at `index` of readingsColumns().
bool repeatedInKkkRows(int index);

// The derived columns' texts for a row in readingsColumns() order: each a JSON number, or empty
// where a value it needs is missing or no number.
QStringList derivedTexts(const QStringList& row);
// The same from the row's reading, whose numbers the decoder read: the publisher's way.
QStringList derivedTexts(const QStringList& row, const Reading& reading);
// A value as a JSON number: at most `significant` significant digits (trailing zeros dropped),
// or at most `decimals` after the point; never the locale, never "-0"; empty for NaN or infinity.
QString jsonSignificant(double value, int significant);
QString jsonDecimals(double value, int decimals);

// A reading's payload from a row in readingsColumns() order: its columns, the derived values and
// `energy`'s texts (payloadEnergyColumns()'s, as many as given), as the publisher sends it.
QByteArray readingPayload(const QStringList& row, const QStringList& energy = {});
// A failed decode: {"PcTime":"…","Kind":"kkk","Message":"…"}.
QByteArray failurePayload(const QDateTime& pcTime, FrameKind kind, const QString& message);

// The compact form a queued message waits in: each text's UTF-8 bytes after its length, a third of
// the JSON's size, since the names are not repeated; a reading's texts are its row's, then the
// derived ones and the energy's. The payloads are built from it when the message goes out.
QByteArray packTexts(const QStringList& texts, const QStringList& more = {});
QByteArray readingPayloadFromPacked(const QByteArray& packed);
QByteArray failurePayloadFromPacked(const QByteArray& packed);
// The same at the start of `buffer`, which a sender building one payload after another keeps:
// it grows to the largest a payload may need and is never cut. Returns the payload's length.
qsizetype readingPayloadFromPacked(const QByteArray& packed, std::string& buffer);
qsizetype failurePayloadFromPacked(const QByteArray& packed, std::string& buffer);

}  // namespace orvek
