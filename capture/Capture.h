#pragma once

// The wire capture: what crossed a serial port, one event a line, so a session can be recorded
// and played back. A file looks like this (times in microseconds since the capture began):
//
//   # orvek capture 2 2026-12-16T11:30:05.123Z +03:00 Europe/Moscow
//   0 open COM3 /dev/ttyUSB0
//   1520 rx 30323a35373a30390d0a
//   11604 chunk 10
//   11630 dtr 0
//   11650 tx 62
//   11652 dtr 1
//   998000 close
//
// The header names the format's version and, from version 2 on, the wall clock at the capture's
// time 0: the UTC time with milliseconds ("Z" at its end), the PC's offset from UTC then
// ("+03:00"), and, where the PC's zone has a name, that name, so that a replay gives every event
// the time it was received, in the zone it was received in. Version 1 ("# orvek capture 1") has
// no clock: its events can be placed only relative to each other. Fields after the zone are for
// later versions of the header and are skipped.
//
// Fields are separated by one blank and lines end with LF. The path of "open" is the rest of its
// line (UTF-8, blanks allowed); bytes are lower-case hex; "chunk N" is one read of N >= 1 bytes by
// the receive handler. Lines starting with "#" are comments. Readers skip event names they do not
// know, so the format can grow.

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <functional>
#include <optional>

#include "core/RowFile.h"
#include "core/TimeSource.h"

class QIODevice;

namespace orvek {

enum class CaptureKind { Open, Close, Rx, Chunk, Tx, Dtr };

// "open", "close", "rx", "chunk", "tx", "dtr": the name the event has in a file.
QByteArray captureKindName(CaptureKind kind);

struct CaptureEvent {
    qint64 us = 0;  // microseconds since the capture began
    CaptureKind kind = CaptureKind::Close;
    QString port;       // Open: the COM name ("COM3")
    QString path;       // Open: the device path
    QByteArray bytes;   // Rx: bytes that became available; Tx: bytes written
    qint64 count = 0;   // Chunk: bytes the receive handler read as one chunk
    bool busy = false;  // Chunk: read at the cap while bytes still came ("chunk N busy")
    bool dtr = false;   // Dtr: the line's new level

    bool operator==(const CaptureEvent&) const = default;

    static CaptureEvent open(qint64 us, QString port, QString path);
    static CaptureEvent close(qint64 us);
    static CaptureEvent rx(qint64 us, QByteArray bytes);
    static CaptureEvent chunk(qint64 us, qint64 count, bool busy = false);
    static CaptureEvent tx(qint64 us, QByteArray bytes);
    static CaptureEvent setDtr(qint64 us, bool level);
};

// The wall clock of a capture's time 0 (from version 2 on).
struct CaptureClock {
    qint64 utcMs = 0;       // ms since 1970 UTC
    int offsetSeconds = 0;  // the PC's offset from UTC then, east positive, whole minutes
    QByteArray zoneId;      // the PC's zone by name ("Europe/Moscow"); empty: none known

    bool operator==(const CaptureClock&) const = default;

    // The clock of a capture opened at `now`: its zone's name when `now` is in a named zone (the
    // PC's local time is in the system's) that gives the same offset then.
    static CaptureClock at(const QDateTime& now);
    // The zone of the readings received: the named zone where this PC knows it and it gives the
    // header's offset at the open, else the offset alone.
    QTimeZone zone() const;
    // When an event at `us` was received, ms since 1970 UTC: whole milliseconds towards the
    // past, as the receive handler counts the time of a chunk's first byte.
    qint64 msAt(qint64 us) const { return utcMs + (us >= 0 ? us / 1000 : -((-us + 999) / 1000)); }
};

// Version 1's header, with its LF: a capture without a clock.
inline constexpr char kCaptureHeader[] = "# orvek capture 1\n";
// The header of a capture with `clock` (version 2), or without one (version 1), with its LF:
// "# orvek capture 2 2026-12-16T11:30:05.123Z +03:00 Europe/Moscow".
QByteArray captureHeader(const std::optional<CaptureClock>& clock);

// The event's line with its LF. A blank in the COM name, and a CR or LF anywhere in the open
// line, become "?", so the line always reads back as one event.
QByteArray captureLine(const CaptureEvent& event);

// Writes a capture file as events come, each line handed to the operating system at once: a crash
// or a pulled cable loses at most the line being written. Lines go through RowFile, as the rows of
// the readings log do: a write that fails (a full disk, the file or its folder deleted) stops the
// capture for good, the file keeps its whole lines only and is closed, the reason is told once,
// and later events are ignored. Nothing here throws.
class CaptureWriter {
  public:
    // Microseconds on a monotonic clock; only differences count.
    using MonotonicUs = std::function<qint64()>;
    using ErrorHandler = std::function<void(const QString& text)>;
    enum class Existing { Refuse, Replace };

    // rx and tx lines carry at most this many bytes; more become several lines of the same time,
    // so no line comes near the reader's limit.
    static constexpr qsizetype kMaxBytesPerLine = 256 * 1024;

    // Without a clock, a QElapsedTimer's. `wall` gives the PC's time at the open, for the header
    // (the system's unless given); none writes a capture without a clock (version 1), as the
    // simulator does for a run whose times are simulated.
    explicit CaptureWriter(MonotonicUs clock = {}, LocalClock wall = systemClock());
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // Called once, with the same text as error(), when a write fails after open() succeeded:
    // "Запись обмена остановлена: на диске нет места (/tmp/wire.cap)".
    void setErrorHandler(ErrorHandler handler) { onError_ = std::move(handler); }

    // Creates the file and writes the header with the wall clock's time; the capture's time 0 is
    // now. An existing file is
    // replaced only when asked, and only a regular file. Either way the file is readable by its
    // owner alone (0600): it holds the instrument's PIN reply as it came. On failure returns false,
    // error() says why ("Запись обмена не начата: файл уже есть (/tmp/wire.cap)"), and no file of
    // this capture is left behind.
    bool open(const QString& fileName, Existing existing = Existing::Refuse);
    // Ends the capture; the file holds every line written. Events after it are ignored.
    void close();
    bool isOpen() const { return file_.isOpen(); }
    const QString& error() const { return error_; }
    QString fileName() const { return file_.path(); }

    // Writes the event at the clock's time (never earlier than the event before). Empty rx and tx
    // and chunks of fewer than one byte are not events and write nothing.
    void record(CaptureEvent event);
    void portOpened(const QString& port, const QString& path) {
        record(CaptureEvent::open(0, port, path));
    }
    void portClosed() { record(CaptureEvent::close(0)); }
    void received(const QByteArray& bytes) { record(CaptureEvent::rx(0, bytes)); }
    void chunkRead(qint64 count, bool busy = false) { record(CaptureEvent::chunk(0, count, busy)); }
    void sent(const QByteArray& bytes) { record(CaptureEvent::tx(0, bytes)); }
    void dtrSet(bool level) { record(CaptureEvent::setDtr(0, level)); }

  private:
    void fail(int error);

    MonotonicUs clock_;
    LocalClock wall_;
    QElapsedTimer timer_;
    RowFile file_;
    ErrorHandler onError_;
    QString error_;
    qint64 startUs_ = 0;
    qint64 lastUs_ = 0;
};

// Opens a capture to be read. Only a regular file is a capture: a FIFO would leave the reader
// waiting for a writer, perhaps for ever. Returns the descriptor, or -1 with why in *error
// ("not a regular file", the system's text).
int openCaptureFile(const QString& fileName, QString* error);

// What makes a line no capture's line, kept as a kind and its particulars so that each side words
// it: the tools in English (scripts read what they print), the window in Russian.
struct CaptureProblem {
    enum class Kind {
        None,
        Unreadable,         // `token`: the system's words
        TooLong,            // `first`: the longest line taken
        Empty,              // the file holds nothing
        NotCapture,         // the first line is no header
        Version,            // `token`: the version the header names
        NoClock,            // version 2 without its clock
        BadClock,           // `token`: the clock's UTC time or offset as it stands
        BadTime,            // `token`: the time as it stands
        TimeBack,           // `first` is before `second`, the time of the line before
        NoEvent,            // a time and nothing after it
        OpenNeedsArgs,      // "open" without its COM name and path
        CloseTakesNothing,  // "close" with text after it
        NoBytes,            // `token`: "rx" or "tx", without bytes
        BadHex,             // `token`: "rx" or "tx", with bytes that are no hex
        ChunkCount,         // "chunk" without a count of 1 or more
        DtrLevel,           // "dtr" with a level other than 0 or 1
    };
    Kind kind = Kind::None;
    qint64 line = 0;  // counting from 1
    QString token;
    qint64 first = 0;
    qint64 second = 0;

    QString english() const;  // "line 7: bad hex in 'rx'"
    QString russian() const;  // "строка 7: принятые байты записаны не шестнадцатеричными цифрами"
};

// Reads a capture from a device opened for reading, one line at a time: memory stays within one
// line, and a line longer than kMaxLineBytes is refused. next() stops at the first bad line and
// error() names it ("line 7: bad hex in 'rx'"; problem() holds it for a Russian wording). A last
// line without its LF is what a crash leaves: it is skipped with a warning, and everything before
// it is delivered. Empty lines and comments are skipped. The header is read with the first
// event, or by readHeader() before it.
class CaptureReader {
  public:
    static constexpr qsizetype kMaxLineBytes = 1024 * 1024;

    explicit CaptureReader(QIODevice& device);

    // Reads the header if it has not been read: false when it is no capture's (error() says
    // why), or when the file ends before it.
    bool readHeader();
    // Once the header is read: the format's version (1 or 2), and the wall clock of time 0 (none
    // in version 1).
    int version() const { return version_; }
    const std::optional<CaptureClock>& clock() const { return clock_; }

    // The next event; false at the end or on an error (then error() is not empty).
    bool next(CaptureEvent& event);
    const QString& error() const { return error_; }
    const CaptureProblem& problem() const { return problem_; }
    const QStringList& warnings() const { return warnings_; }
    // The line of the event next() returned last (or of the error), counting from 1.
    qint64 lineNumber() const { return lineNo_; }

  private:
    enum class Line { Whole, CutShort, End, Failed };
    Line readLine(QByteArray& line);
    bool parse(const QByteArray& line, CaptureEvent& event, bool& skip);
    bool parseHeader(const QByteArray& line);
    bool failAt(CaptureProblem::Kind kind, QString token = {}, qint64 first = 0, qint64 second = 0);

    QIODevice& device_;
    QByteArray buffer_;      // bytes read; those before pos_ are handed out already
    qsizetype pos_ = 0;      // where the next line starts
    qsizetype scanned_ = 0;  // buffer_ holds no LF between pos_ and here
    bool deviceEnded_ = false;
    qint64 lineNo_ = 0;
    qint64 lastUs_ = 0;
    bool done_ = false;
    bool headerRead_ = false;
    int version_ = 0;
    std::optional<CaptureClock> clock_;
    QString error_;
    CaptureProblem problem_;
    QStringList warnings_;
};

}  // namespace orvek
