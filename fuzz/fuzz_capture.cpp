// Arbitrary bytes as a capture file through the capture reader. Beyond not crashing: times come
// out in order, and the header's clock and every event it accepts, written back as their lines,
// read back as the same, so a capture that is read and written again says the same thing. Then
// through the replay of its chunks, both ways: gathered again, the chunks hold every byte received,
// in order, none longer than its bound; recorded, they are the chunk lines' counts.
#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "capture/Capture.h"
#include "capture/CaptureReplay.h"

namespace {

// What captureLine makes of a name or path it cannot write as it stands.
QString written(QString text, bool blanksToo) {
    for (QChar& c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
            (blanksToo && c == QLatin1Char(' ')))
            c = QLatin1Char('?');
    return text;
}

QList<QByteArray> replayed(const QByteArray& bytes, orvek::CaptureReplay::Chunks how,
                           QString* error) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    orvek::CaptureReplay replay(buffer, how);
    QList<QByteArray> chunks;
    orvek::CaptureReplay::Step step;
    while (replay.next(step))
        if (step.kind == orvek::CaptureReplay::Step::Kind::Chunk) chunks.append(step.bytes);
    *error = replay.error();
    return chunks;
}

void checkReplay(const QByteArray& bytes, const QList<orvek::CaptureEvent>& events,
                 bool readerFailed) {
    using orvek::CaptureReplay;
    QString error;
    const QList<QByteArray> gathered = replayed(bytes, CaptureReplay::Chunks::Gathered, &error);
    if (error.isEmpty() != !readerFailed) __builtin_trap();  // only the reader's errors
    if (!readerFailed) {
        QByteArray received, read;
        for (const orvek::CaptureEvent& e : events)
            if (e.kind == orvek::CaptureKind::Rx) received += e.bytes;
        for (const QByteArray& c : gathered) {
            if (c.isEmpty() || c.size() > orvek::kMaxChunkBytes) __builtin_trap();
            read += c;
        }
        if (read != received) __builtin_trap();
    }
    const QList<QByteArray> recorded = replayed(bytes, CaptureReplay::Chunks::Recorded, &error);
    qsizetype k = 0;
    for (const orvek::CaptureEvent& e : events) {
        if (e.kind != orvek::CaptureKind::Chunk || k == recorded.size()) continue;
        if (recorded[k++].size() != e.count) __builtin_trap();
    }
    if (k != recorded.size()) __builtin_trap();
}

QList<orvek::CaptureEvent> readAll(const QByteArray& bytes, QString* error, QStringList* warnings,
                                   std::optional<orvek::CaptureClock>* clock) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    orvek::CaptureReader reader(buffer);
    QList<orvek::CaptureEvent> out;
    orvek::CaptureEvent e;
    while (reader.next(e)) out.append(e);
    *error = reader.error();
    *warnings = reader.warnings();
    *clock = reader.clock();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString error;
    QStringList warnings;
    std::optional<orvek::CaptureClock> clock;
    const QList<orvek::CaptureEvent> events =
        readAll(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
                &error, &warnings, &clock);
    if (!error.isEmpty() && !warnings.isEmpty()) __builtin_trap();  // one or the other ends it
    checkReplay(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
                events, !error.isEmpty());

    QByteArray again = orvek::captureHeader(clock);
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
    std::optional<orvek::CaptureClock> clock2;
    if (readAll(again, &error2, &warnings2, &clock2) != expected || !error2.isEmpty() ||
        !warnings2.isEmpty() || clock2 != clock)
        __builtin_trap();
    return 0;
}
