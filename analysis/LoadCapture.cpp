#include "analysis/LoadCapture.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cstring>

#include "analysis/LogText.h"
#include "core/VectorGeometry.h"
#include "record/ReadingsRow.h"
#include "session/FeedCapture.h"

namespace orvek::analysis {
namespace {

// Each Quantity's field, in the Quantity's order.
constexpr std::array<Field, kQuantityCount> kQuantityFields{
    Field::VoltageA, Field::VoltageB, Field::VoltageC, Field::CurrentA, Field::CurrentB,
    Field::CurrentC, Field::CurrentN, Field::PowerSA,  Field::PowerSB,  Field::PowerSC,
    Field::PowerPA,  Field::PowerPB,  Field::PowerPC,  Field::PowerQA,  Field::PowerQB,
    Field::PowerQC,  Field::AngleUA,  Field::AngleUB,  Field::AngleUC,  Field::AngleIA,
    Field::AngleIB,  Field::AngleIC,  Field::AngleUIA, Field::AngleUIB, Field::AngleUIC,
    Field::CosA,     Field::CosB,     Field::CosC,     Field::Frequency};

constexpr char kCaptureStart[] = "# orvek capture ";
// The capture's own reasons carry their line: "line 7: bad hex in 'rx'".
constexpr char kLinePrefix[] = "line ";

// The field's text as the log reads it: the same bytes through the same number reader, so that a
// capture loads to the numbers of its log. A text the log's reader does not take (it cannot come
// from a frame the decoders read) keeps the decoder's number rather than lose the reading.
float valueOf(const Reading& r, Field f) {
    const QByteArray text = r.text(f).toUtf8();
    float v = kNoValue;
    if (logtext::readNumber(text.constData(), text.constData() + text.size(), v)) return v;
    return static_cast<float>(r.number(f));
}

void problemFrom(const QString& path, const QString& text, CaptureRows& out) {
    RowProblem p{path, 0, text};
    // "line 7: …" into its line and reason.
    if (text.startsWith(QLatin1String(kLinePrefix))) {
        const qsizetype colon = text.indexOf(QLatin1String(": "));
        bool ok = false;
        const qint64 line = text.mid(5, colon - 5).toLongLong(&ok);
        if (colon > 5 && ok) p = {path, line, text.mid(colon + 2)};
    }
    ++out.rowsFailed;
    if (out.problems.size() < static_cast<std::size_t>(InstrumentLoad::kNamedProblems))
        out.problems.push_back(p);
}

}  // namespace

bool isCaptureStart(const char* data, std::size_t size) {
    const std::size_t n = sizeof(kCaptureStart) - 1;
    return size >= n && std::memcmp(data, kCaptureStart, n) == 0;
}

CaptureRows decodeCapture(const QString& path, const std::atomic<bool>* cancel) {
    CaptureRows out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problemFrom(path, QStringLiteral("cannot read the capture (%1)").arg(file.errorString()),
                    out);
        return out;
    }
    // The decoders need the diagram's radius, not its pixels.
    GeometryCanvas canvas;
    Session session{SessionDeps{}};
    session.startHeadless(&canvas, {});
    QObject::connect(&session, &Session::frameDecoded, &session,
                     [&](FrameKind, const DecodeOutput& o) {
                         if (!o.reading) ++out.failedDecodes;
                     });
    QObject::connect(&session, &Session::readingTaken, &session, [&](const Reading& r) {
        if (cancel && cancel->load()) {
            out.cancelled = true;
            return;
        }
        const std::string number = deviceNumberText(r.text(Field::DeviceNumber)).toStdString();
        auto found = std::find(out.devices.begin(), out.devices.end(), number);
        if (found == out.devices.end()) {
            out.devices.push_back(number);
            out.deviceRows.push_back(0);
            found = out.devices.end() - 1;
        }
        const auto d = static_cast<std::size_t>(found - out.devices.begin());
        ++out.deviceRows[d];
        out.device.push_back(static_cast<std::uint16_t>(d));

        Recording& c = out.columns;
        const bool tech = r.kind == FrameKind::Tech;
        c.pushTime(r.pcTime, r.pcTime.toMSecsSinceEpoch());
        c.flags.push_back(static_cast<std::uint8_t>((tech ? Recording::kTech : 0) |
                                                    (r.marked() ? Recording::kMarked : 0)));
        const char16_t mark = r.wiringMark.unicode();
        c.wiring.push_back(mark > 0 && mark < 0x80 ? static_cast<std::uint8_t>(mark)
                                                   : kWiringUnknown);
        std::int32_t clock = kNoDeviceClock;
        if (tech) {
            const QByteArray date = r.text(Field::DeviceDate).toUtf8();
            const QByteArray time = r.text(Field::DeviceTime).toUtf8();
            if (!logtext::readDeviceClock(date.constData(), date.constData() + date.size(),
                                          time.constData(), time.constData() + time.size(), clock))
                clock = kNoDeviceClock;
        }
        c.deviceClock.push_back(clock);
        for (int q = 0; q < kQuantityCount; ++q) {
            const Field f = kQuantityFields[static_cast<std::size_t>(q)];
            // A KkkFrame carries no frequency or N current of its own.
            const bool own = tech || (f != Field::Frequency && f != Field::CurrentN);
            c.values[static_cast<std::size_t>(q)].push_back(own ? valueOf(r, f) : kNoValue);
        }
    });
    const FedCapture fed = feedCapture(session, file, CaptureReplay::Chunks::Gathered);
    out.hasClock = fed.clock.has_value();
    if (!fed.error.isEmpty()) problemFrom(path, fed.error, out);
    for (const QString& w : fed.warnings) problemFrom(path, w, out);
    return out;
}

}  // namespace orvek::analysis
