#pragma once

#include <QDateTime>

#include "core/DisplayFields.h"
#include "core/Reading.h"
#include "core/ValueRules.h"

namespace orvek::testing {

// A reading made by hand for what takes readings (the trends, the log's rows, the payloads): the
// instrument's texts and every measurement of `fields` that holds a text of its own (not empty,
// not the label's design text), each with the number the frame number rule reads from it (NaN
// when it reads none, which no real reading carries).
inline Reading readingFrom(FrameKind kind, const QDateTime& pcTime, const DisplayFields& fields,
                           const QString& check = {}) {
    Reading r;
    r.kind = kind;
    r.pcTime = pcTime;
    r.check = check;
    for (int i = 0; i < kFieldCount; ++i) {
        const auto f = static_cast<Field>(i);
        const QString& text = fields.get(f);
        if (text.isEmpty() || text == fieldDesignText(f) || f >= Field::PortStatus) continue;
        if (f == Field::DeviceDate || f == Field::DeviceNumber || f == Field::DeviceTime ||
            f == Field::RecordsSpan) {
            r.setText(f, text);
            continue;
        }
        const std::optional<Extended> v = TryParseFrameNumber(text);
        r.setValue(f, text, v ? static_cast<double>(*v) : std::nan(""));
    }
    return r;
}

}  // namespace orvek::testing
