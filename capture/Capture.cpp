#include "capture/Capture.h"

#include <QDir>
#include <QIODevice>
#include <QTimeZone>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace orvek {

namespace {

// Version 1's header without its LF, as the reader compares it.
constexpr QByteArrayView kHeaderLine("# orvek capture 1");
constexpr QByteArrayView kHeaderStem("# orvek capture ");
// How the errors show what a header should be.
constexpr char kHeaderForms[] = "'# orvek capture 2 <UTC time> <offset>' or '# orvek capture 1'";
constexpr char kClockExample[] = "2026-12-16T11:30:05.123Z +03:00";
// A zone's name as the header may carry it ("Europe/Moscow", "America/Argentina/Buenos_Aires",
// "Etc/GMT+3"): no more than this, in these characters.
constexpr qsizetype kMaxZoneId = 64;
// Reads from the device in blocks of this size: a few hundred lines of a capture at a time, and
// small enough that the buffer is not a fresh mapping from the system for every reader.
constexpr qint64 kReadBlock = 16 * 1024;
// Times and counts have at most this many digits, so they always fit in a qint64.
constexpr qsizetype kMaxDigits = 18;

QByteArray oneToken(const QString& text, bool blanksToo) {
    QByteArray out = text.toUtf8();
    for (char& c : out)
        if (c == '\n' || c == '\r' || (blanksToo && c == ' ')) c = '?';
    return out.isEmpty() ? QByteArray("?") : out;
}

// Decimal digits only: no sign, no blank, at least one digit.
bool parseDigits(QByteArrayView text, qint64& value) {
    if (text.isEmpty() || text.size() > kMaxDigits) return false;
    qint64 v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseHex(QByteArrayView text, QByteArray& bytes) {
    if (text.isEmpty() || text.size() % 2 != 0) return false;
    QByteArray out(text.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const int hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<char>(hi << 4 | lo);
    }
    bytes = std::move(out);
    return true;
}

// A token from the file as it may be shown in an error: bytes are characters, and a long one is
// cut.
QString shown(QByteArrayView token, qsizetype limit = 24) {
    if (token.size() <= limit) return QString::fromLatin1(token);
    return QString::fromLatin1(token.first(limit)) + QStringLiteral("...");
}
// A header's clock is longer than an event's token.
constexpr qsizetype kShownClock = 64;

QString nativeName(const QString& fileName) {
    return QDir::toNativeSeparators(fileName);
}

bool zoneIdChars(QByteArrayView id) {
    if (id.isEmpty() || id.size() > kMaxZoneId) return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '/' || c == '_' || c == '+' || c == '-'))
            return false;
    return true;
}

// `digits` decimal digits at `at` of `text`, or -1.
int fixedDigits(QByteArrayView text, qsizetype at, int digits) {
    int v = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// "2026-12-16T11:30:05.123Z" into ms since 1970 UTC.
bool parseUtcTime(QByteArrayView t, qint64& ms) {
    if (t.size() != 24 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
        t[16] != ':' || t[19] != '.' || t[23] != 'Z')
        return false;
    const int year = fixedDigits(t, 0, 4), month = fixedDigits(t, 5, 2), day = fixedDigits(t, 8, 2);
    const int hour = fixedDigits(t, 11, 2), minute = fixedDigits(t, 14, 2);
    const int second = fixedDigits(t, 17, 2), milli = fixedDigits(t, 20, 3);
    const QDate date(year, month, day);
    if (year < 0 || month < 0 || day < 0 || !date.isValid() || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59 || milli < 0)
        return false;
    ms = QDateTime(date, QTime(hour, minute, second, milli), QTimeZone::utc()).toMSecsSinceEpoch();
    return true;
}

// "+03:00", "-09:30": seconds east of UTC, at most 14 hours either way.
bool parseOffset(QByteArrayView t, int& seconds) {
    if (t.size() != 6 || (t[0] != '+' && t[0] != '-') || t[3] != ':') return false;
    const int hours = fixedDigits(t, 1, 2), minutes = fixedDigits(t, 4, 2);
    if (hours < 0 || minutes < 0 || minutes > 59 || hours * 60 + minutes > 14 * 60) return false;
    seconds = (t[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    return true;
}

QByteArray twoDigits(int v) {
    return QByteArray::number(v / 10) + QByteArray::number(v % 10);
}

}  // namespace

CaptureClock CaptureClock::at(const QDateTime& now) {
    CaptureClock c;
    c.utcMs = now.toMSecsSinceEpoch();
    c.offsetSeconds = now.offsetFromUtc() / 60 * 60;
    QByteArray id;
    if (now.timeSpec() == Qt::TimeZone)
        id = now.timeZone().id();
    else if (now.timeSpec() == Qt::LocalTime)
        id = QTimeZone::systemTimeZoneId();
    // A name this PC cannot vouch for is left out; the offset alone still places every event.
    if (zoneIdChars(id)) {
        const QTimeZone zone(id);
        if (zone.isValid() && zone.offsetFromUtc(now) == c.offsetSeconds) c.zoneId = id;
    }
    return c;
}

QTimeZone CaptureClock::zone() const {
    if (!zoneId.isEmpty()) {
        const QTimeZone named(zoneId);
        const QDateTime open = QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone::utc());
        // Another PC may not know the name, or know other rules for it.
        if (named.isValid() && named.offsetFromUtc(open) == offsetSeconds) return named;
    }
    return QTimeZone(offsetSeconds);
}

QByteArray captureHeader(const std::optional<CaptureClock>& clock) {
    if (!clock) return kCaptureHeader;
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(clock->utcMs, QTimeZone::utc());
    const QDate d = utc.date();
    const QTime t = utc.time();
    const int minutes = std::abs(clock->offsetSeconds) / 60;
    // Digits written by hand: neither the locale nor Qt's date formats play a part.
    QByteArray line = "# orvek capture 2 ";
    line += QByteArray::number(d.year()).rightJustified(4, '0') + '-' + twoDigits(d.month()) + '-' +
            twoDigits(d.day()) + 'T' + twoDigits(t.hour()) + ':' + twoDigits(t.minute()) + ':' +
            twoDigits(t.second()) + '.' + QByteArray::number(t.msec()).rightJustified(3, '0') + 'Z';
    line += ' ';
    line += clock->offsetSeconds < 0 ? '-' : '+';
    line += twoDigits(minutes / 60) + ':' + twoDigits(minutes % 60);
    if (zoneIdChars(clock->zoneId)) line += ' ' + clock->zoneId;
    line += '\n';
    return line;
}

QByteArray captureKindName(CaptureKind kind) {
    switch (kind) {
        case CaptureKind::Open:
            return "open";
        case CaptureKind::Close:
            return "close";
        case CaptureKind::Rx:
            return "rx";
        case CaptureKind::Chunk:
            return "chunk";
        case CaptureKind::Tx:
            return "tx";
        case CaptureKind::Dtr:
            return "dtr";
    }
    return {};
}

CaptureEvent CaptureEvent::open(qint64 us, QString port, QString path) {
    CaptureEvent e;
    e.us = us;
    e.kind = CaptureKind::Open;
    e.port = std::move(port);
    e.path = std::move(path);
    return e;
}

CaptureEvent CaptureEvent::close(qint64 us) {
    CaptureEvent e;
    e.us = us;
    e.kind = CaptureKind::Close;
    return e;
}

CaptureEvent CaptureEvent::rx(qint64 us, QByteArray bytes) {
    CaptureEvent e;
    e.us = us;
    e.kind = CaptureKind::Rx;
    e.bytes = std::move(bytes);
    return e;
}

CaptureEvent CaptureEvent::chunk(qint64 us, qint64 count, bool busy) {
    CaptureEvent e;
    e.us = us;
    e.kind = CaptureKind::Chunk;
    e.count = count;
    e.busy = busy;
    return e;
}

CaptureEvent CaptureEvent::tx(qint64 us, QByteArray bytes) {
    CaptureEvent e;
    e.us = us;
    e.kind = CaptureKind::Tx;
    e.bytes = std::move(bytes);
    return e;
}

CaptureEvent CaptureEvent::setDtr(qint64 us, bool level) {
    CaptureEvent e;
    e.us = us;
    e.kind = CaptureKind::Dtr;
    e.dtr = level;
    return e;
}

QByteArray captureLine(const CaptureEvent& e) {
    QByteArray line = QByteArray::number(e.us);  // an integer: the locale plays no part
    line += ' ';
    line += captureKindName(e.kind);
    switch (e.kind) {
        case CaptureKind::Open:
            line += ' ' + oneToken(e.port, true) + ' ' + oneToken(e.path, false);
            break;
        case CaptureKind::Close:
            break;
        case CaptureKind::Rx:
        case CaptureKind::Tx:
            line += ' ' + e.bytes.toHex();
            break;
        case CaptureKind::Chunk:
            line += ' ' + QByteArray::number(e.count);
            if (e.busy) line += " busy";
            break;
        case CaptureKind::Dtr:
            line += e.dtr ? " 1" : " 0";
            break;
    }
    line += '\n';
    return line;
}

// --- writer

CaptureWriter::CaptureWriter(MonotonicUs clock, LocalClock wall)
    : clock_(std::move(clock)), wall_(std::move(wall)) {
    if (!clock_) {
        timer_.start();
        clock_ = [this] { return timer_.nsecsElapsed() / 1000; };
    }
}

CaptureWriter::~CaptureWriter() {
    close();
}

bool CaptureWriter::open(const QString& fileName, Existing existing) {
    close();
    error_.clear();
    const int error =
        // The capture is the exact record of the line, the instrument's PIN reply in clear.
        existing == Existing::Replace ? file_.replace(fileName, kOwnerOnly)
                                      : file_.create(fileName, kOwnerOnly);
    if (error != 0) {
        const QString why =
            error == EEXIST ? QStringLiteral("файл уже есть") : recordFailureReason(error);
        error_ = QStringLiteral("Запись обмена не начата: %1 (%2)").arg(why, nativeName(fileName));
        return false;
    }
    // Time 0 and the wall clock are read together, so that a replay places every event where it
    // was received.
    startUs_ = clock_();
    std::optional<CaptureClock> wall;
    if (wall_) wall = CaptureClock::at(wall_());
    lastUs_ = 0;
    if (const int e = file_.append(captureHeader(wall)); e != 0) {
        file_.remove();  // a file without its header is no capture
        error_ = QStringLiteral("Запись обмена не начата: %1 (%2)")
                     .arg(recordFailureReason(e), nativeName(fileName));
        return false;
    }
    return true;
}

void CaptureWriter::close() {
    file_.close();
}

void CaptureWriter::record(CaptureEvent e) {
    if (!file_.isOpen()) return;
    if ((e.kind == CaptureKind::Rx || e.kind == CaptureKind::Tx) && e.bytes.isEmpty()) return;
    if (e.kind == CaptureKind::Chunk && e.count < 1) return;
    // A clock that steps back (or a start in the future) must not make the file unreadable.
    e.us = std::max(lastUs_, clock_() - startUs_);
    lastUs_ = e.us;
    if (e.bytes.size() > kMaxBytesPerLine) {
        const QByteArray all = std::move(e.bytes);
        for (qsizetype at = 0; at < all.size(); at += kMaxBytesPerLine) {
            e.bytes = all.mid(at, kMaxBytesPerLine);
            if (const int error = file_.append(captureLine(e)); error != 0) return fail(error);
        }
        return;
    }
    if (const int error = file_.append(captureLine(e)); error != 0) fail(error);
}

void CaptureWriter::fail(int error) {
    // RowFile has cut the file back to its last whole line: a partial one would be read as the
    // cut line a crash leaves.
    file_.close();
    error_ = QStringLiteral("Запись обмена остановлена: %1 (%2)")
                 .arg(recordFailureReason(error), nativeName(file_.path()));
    if (onError_) onError_(error_);
}

int openCaptureFile(const QString& fileName, QString* error) {
    int why = 0;
    const int fd = openRegularFile(fileName, &why);
    if (fd < 0 && error)
        *error = why == kNotRegularFile ? QStringLiteral("not a regular file")
                                        : QString::fromLocal8Bit(std::strerror(why));
    return fd;
}

// --- reader

CaptureReader::CaptureReader(QIODevice& device) : device_(device) {}

QString CaptureProblem::english() const {
    using K = Kind;
    QString why;
    switch (kind) {
        case K::None:
            return {};
        case K::Unreadable:
            why = QStringLiteral("cannot read the capture (%1)").arg(token);
            break;
        case K::TooLong:
            why = QStringLiteral("longer than %1 bytes").arg(first);
            break;
        case K::Empty:
            why = QStringLiteral("not an orvek capture (the file is empty)");
            break;
        case K::NotCapture:
            why = QStringLiteral("not an orvek capture (expected %1)")
                      .arg(QLatin1String(kHeaderForms));
            break;
        case K::Version:
            why = QStringLiteral("capture version '%1' is not supported (expected %2)")
                      .arg(token, QLatin1String(kHeaderForms));
            break;
        case K::NoClock:
            why = QStringLiteral(
                      "a version 2 header needs the time the capture began (expected "
                      "'# orvek capture 2 %1')")
                      .arg(QLatin1String(kClockExample));
            break;
        case K::BadClock:
            why = QStringLiteral(
                      "bad start time '%1' in the header (expected a UTC time and "
                      "offset such as '%2')")
                      .arg(token, QLatin1String(kClockExample));
            break;
        case K::BadTime:
            why = QStringLiteral("bad time '%1'").arg(token);
            break;
        case K::TimeBack:
            why = QStringLiteral("time %1 is before %2").arg(first).arg(second);
            break;
        case K::NoEvent:
            why = QStringLiteral("no event after the time");
            break;
        case K::OpenNeedsArgs:
            why = QStringLiteral("'open' needs a COM name and a path");
            break;
        case K::CloseTakesNothing:
            why = QStringLiteral("'close' takes nothing after it");
            break;
        case K::NoBytes:
            why = QStringLiteral("'%1' needs its bytes in hex").arg(token);
            break;
        case K::BadHex:
            why = QStringLiteral("bad hex in '%1'").arg(token);
            break;
        case K::ChunkCount:
            why = QStringLiteral("'chunk' needs a count of 1 or more");
            break;
        case K::DtrLevel:
            why = QStringLiteral("'dtr' needs 0 or 1");
            break;
    }
    return QStringLiteral("line %1: %2").arg(line).arg(why);
}

QString CaptureProblem::russian() const {
    // The window names the events by what they are rather than by the file's English keywords.
    using K = Kind;
    const bool sent = token == QLatin1String("tx");
    QString why;
    switch (kind) {
        case K::None:
            return {};
        case K::Unreadable:
            why = QStringLiteral("файл не читается");
            break;
        case K::TooLong:
            why = QStringLiteral("строка длиннее %1 байт").arg(first);
            break;
        case K::Empty:
            why = QStringLiteral("файл пуст, это не запись обмена");
            break;
        case K::NotCapture:
            why = QStringLiteral("это не запись обмена: в начале нет её заголовка");
            break;
        case K::Version:
            why =
                QStringLiteral("версия записи «%1» не поддерживается, поддерживаются версии 1 и 2")
                    .arg(token);
            break;
        case K::NoClock:
            why = QStringLiteral("в заголовке записи версии 2 нет времени её начала");
            break;
        case K::BadClock:
            why = QStringLiteral("время начала записи «%1» записано неверно").arg(token);
            break;
        case K::BadTime:
            why = QStringLiteral("время «%1» не число").arg(token);
            break;
        case K::TimeBack:
            why = QStringLiteral("время %1 раньше времени строки перед ней (%2)")
                      .arg(first)
                      .arg(second);
            break;
        case K::NoEvent:
            why = QStringLiteral("после времени нет события");
            break;
        case K::OpenNeedsArgs:
            why = QStringLiteral("у открытия порта нет имени порта и пути");
            break;
        case K::CloseTakesNothing:
            why = QStringLiteral("после закрытия порта лишний текст");
            break;
        case K::NoBytes:
            why = sent ? QStringLiteral("у переданных байтов нет их записи")
                       : QStringLiteral("у принятых байтов нет их записи");
            break;
        case K::BadHex:
            why = sent ? QStringLiteral("переданные байты записаны не шестнадцатеричными цифрами")
                       : QStringLiteral("принятые байты записаны не шестнадцатеричными цифрами");
            break;
        case K::ChunkCount:
            why = QStringLiteral("у чтения нет числа байтов от 1");
            break;
        case K::DtrLevel:
            why = QStringLiteral("уровень линии готовности не 0 и не 1");
            break;
    }
    return QStringLiteral("строка %1: %2").arg(line).arg(why);
}

bool CaptureReader::failAt(CaptureProblem::Kind kind, QString token, qint64 first, qint64 second) {
    problem_ = CaptureProblem{kind, lineNo_, std::move(token), first, second};
    error_ = problem_.english();
    done_ = true;
    return false;
}

CaptureReader::Line CaptureReader::readLine(QByteArray& line) {
    for (;;) {
        const qsizetype lf = buffer_.indexOf('\n', std::max(pos_, scanned_));
        if (lf >= 0) {
            if (lf - pos_ > kMaxLineBytes) break;
            line = buffer_.sliced(pos_, lf - pos_);
            pos_ = lf + 1;
            scanned_ = pos_;
            return Line::Whole;
        }
        scanned_ = buffer_.size();
        if (buffer_.size() - pos_ > kMaxLineBytes) break;
        if (deviceEnded_) {
            if (pos_ == buffer_.size()) return Line::End;
            line = buffer_.sliced(pos_);
            pos_ = scanned_ = buffer_.size();
            return Line::CutShort;
        }
        // Lines are handed out by position; what they used is dropped once a block.
        buffer_.remove(0, pos_);
        scanned_ -= pos_;
        pos_ = 0;
        const qsizetype had = buffer_.size();
        buffer_.resize(had + kReadBlock);
        const qint64 n = device_.read(buffer_.data() + had, kReadBlock);
        buffer_.resize(had + std::max<qint64>(n, 0));
        if (n < 0) {
            ++lineNo_;
            failAt(CaptureProblem::Kind::Unreadable, device_.errorString());
            return Line::Failed;
        }
        if (n == 0) deviceEnded_ = true;
    }
    ++lineNo_;
    failAt(CaptureProblem::Kind::TooLong, {}, kMaxLineBytes);
    return Line::Failed;
}

bool CaptureReader::readHeader() {
    while (!headerRead_ && !done_) {
        QByteArray line;
        const Line got = readLine(line);
        if (got == Line::Failed) return false;
        if (got == Line::End) {
            ++lineNo_;
            return failAt(CaptureProblem::Kind::Empty);
        }
        ++lineNo_;
        if (got == Line::CutShort) {
            // What a crash leaves; the header itself may be cut, but nothing else may stand in
            // its place.
            if (!kHeaderStem.startsWith(line) && !line.startsWith(kHeaderStem))
                return failAt(CaptureProblem::Kind::NotCapture);
            warnings_ << QStringLiteral("line %1: cut short, skipped").arg(lineNo_);
            done_ = true;
            return false;
        }
        if (line.endsWith('\r')) line.chop(1);
        if (!parseHeader(line)) return false;
        headerRead_ = true;
    }
    return headerRead_;
}

bool CaptureReader::parseHeader(const QByteArray& lineBytes) {
    const QByteArrayView line(lineBytes);
    if (line == kHeaderLine) {
        version_ = 1;
        return true;
    }
    if (!line.startsWith(kHeaderStem)) return failAt(CaptureProblem::Kind::NotCapture);
    const QList<QByteArray> fields = lineBytes.sliced(kHeaderStem.size()).split(' ');
    if (fields[0] != "2")
        return failAt(CaptureProblem::Kind::Version,
                      shown(QByteArrayView(line).sliced(kHeaderStem.size())));
    if (fields.size() == 1) return failAt(CaptureProblem::Kind::NoClock);
    CaptureClock clock;
    if (fields.size() < 3 || !parseUtcTime(fields[1], clock.utcMs) ||
        !parseOffset(fields[2], clock.offsetSeconds))
        return failAt(CaptureProblem::Kind::BadClock,
                      shown(line.sliced(kHeaderStem.size() + 2), kShownClock));
    if (fields.size() > 3 && !fields[3].isEmpty()) {
        if (!zoneIdChars(fields[3]))
            return failAt(CaptureProblem::Kind::BadClock, shown(fields[3], kShownClock));
        clock.zoneId = fields[3];
    }
    version_ = 2;
    clock_ = clock;
    return true;
}

bool CaptureReader::next(CaptureEvent& event) {
    if (!readHeader()) return false;
    while (!done_) {
        QByteArray line;
        const Line got = readLine(line);
        if (got == Line::Failed) return false;
        if (got == Line::End) {
            done_ = true;
            return false;
        }
        ++lineNo_;
        if (got == Line::CutShort) {
            // What a crash leaves.
            warnings_ << QStringLiteral("line %1: cut short, skipped").arg(lineNo_);
            done_ = true;
            return false;
        }
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith('#')) continue;
        bool skip = false;
        if (!parse(line, event, skip)) return false;
        if (!skip) return true;
    }
    return false;
}

bool CaptureReader::parse(const QByteArray& lineBytes, CaptureEvent& event, bool& skip) {
    const QByteArrayView line(lineBytes);
    const qsizetype blank = line.indexOf(' ');
    const QByteArrayView timeText = blank < 0 ? line : line.first(blank);
    qint64 us = 0;
    if (!parseDigits(timeText, us)) return failAt(CaptureProblem::Kind::BadTime, shown(timeText));
    if (us < lastUs_) return failAt(CaptureProblem::Kind::TimeBack, {}, us, lastUs_);
    if (blank < 0) return failAt(CaptureProblem::Kind::NoEvent);
    const QByteArrayView rest = line.sliced(blank + 1);
    const qsizetype blank2 = rest.indexOf(' ');
    const QByteArrayView name = blank2 < 0 ? rest : rest.first(blank2);
    const bool hasArgs = blank2 >= 0;
    const QByteArrayView args = hasArgs ? rest.sliced(blank2 + 1) : QByteArrayView();
    if (name.isEmpty()) return failAt(CaptureProblem::Kind::NoEvent);
    lastUs_ = us;

    CaptureEvent e;
    e.us = us;
    if (name == "open") {
        const qsizetype cut = args.indexOf(' ');
        if (cut <= 0 || cut + 1 >= args.size()) return failAt(CaptureProblem::Kind::OpenNeedsArgs);
        e = CaptureEvent::open(us, QString::fromUtf8(args.first(cut)),
                               QString::fromUtf8(args.sliced(cut + 1)));
    } else if (name == "close") {
        if (hasArgs) return failAt(CaptureProblem::Kind::CloseTakesNothing);
        e = CaptureEvent::close(us);
    } else if (name == "rx" || name == "tx") {
        const QString what = QString::fromLatin1(name);
        if (!hasArgs || args.isEmpty()) return failAt(CaptureProblem::Kind::NoBytes, what);
        QByteArray bytes;
        if (!parseHex(args, bytes)) return failAt(CaptureProblem::Kind::BadHex, what);
        e = name == "rx" ? CaptureEvent::rx(us, std::move(bytes))
                         : CaptureEvent::tx(us, std::move(bytes));
    } else if (name == "chunk") {
        qint64 n = 0;
        QByteArrayView count = args;
        const bool busy = args.endsWith(" busy");
        if (busy) count.chop(5);
        if (!hasArgs || !parseDigits(count, n) || n < 1)
            return failAt(CaptureProblem::Kind::ChunkCount);
        e = CaptureEvent::chunk(us, n, busy);
    } else if (name == "dtr") {
        if (args != "0" && args != "1") return failAt(CaptureProblem::Kind::DtrLevel);
        e = CaptureEvent::setDtr(us, args == "1");
    } else {
        skip = true;  // an event of a later version of the format
        return true;
    }
    event = std::move(e);
    return true;
}

}  // namespace orvek
