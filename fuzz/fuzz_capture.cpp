// Arbitrary bytes as a capture file through the capture reader. Beyond not crashing: times come
// out in order, and every event it accepts, written back as its line, reads back as the same
// event, so a capture that is read and written again says the same thing.
#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>

#include "core/Capture.h"

namespace {

// What captureLine makes of a name or path it cannot write as it stands.
QString written(QString text, bool blanksToo) {
    for (QChar& c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
            (blanksToo && c == QLatin1Char(' ')))
            c = QLatin1Char('?');
    return text;
}

QList<orvek::CaptureEvent> readAll(const QByteArray& bytes, QString* error, QStringList* warnings) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    orvek::CaptureReader reader(buffer);
    QList<orvek::CaptureEvent> out;
    orvek::CaptureEvent e;
    while (reader.next(e)) out.append(e);
    *error = reader.error();
    *warnings = reader.warnings();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString error;
    QStringList warnings;
    const QList<orvek::CaptureEvent> events =
        readAll(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
                &error, &warnings);
    if (!error.isEmpty() && !warnings.isEmpty()) __builtin_trap();  // one or the other ends it

    QByteArray again(orvek::kCaptureHeader);
    QList<orvek::CaptureEvent> expected;
    qint64 last = 0;
    for (orvek::CaptureEvent e : events) {
        if (e.us < last) __builtin_trap();
        last = e.us;
        again += orvek::captureLine(e);
        e.port = written(e.port, true);
        e.path = written(e.path, false);
        expected.append(e);
    }
    QString error2;
    QStringList warnings2;
    if (readAll(again, &error2, &warnings2) != expected || !error2.isEmpty() ||
        !warnings2.isEmpty())
        __builtin_trap();
    return 0;
}
