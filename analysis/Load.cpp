#include "analysis/Load.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "analysis/LoadCapture.h"
#include "analysis/LogText.h"

namespace orvek::analysis {
namespace {

// Where a header column goes: a Quantity's index, or one of these.
enum Slot : int {
    kSlotIgnore = -1,
    kSlotPcTime = 100,
    kSlotKind,
    kSlotDevice,
    kSlotDate,
    kSlotTime,
    kSlotCheck,
};

struct LogColumn {
    const char* name;
    int slot;
};

constexpr int q(Quantity x) {
    return static_cast<int>(x);
}

// Every column a readings log has; Check, the last, only in newer ones.
constexpr LogColumn kLogColumns[] = {
    {"PcTime", kSlotPcTime},
    {"Kind", kSlotKind},
    {"DeviceNumber", kSlotDevice},
    {"DeviceDate", kSlotDate},
    {"DeviceTime", kSlotTime},
    {"VoltageA", q(Quantity::VoltageA)},
    {"VoltageB", q(Quantity::VoltageB)},
    {"VoltageC", q(Quantity::VoltageC)},
    {"Frequency", q(Quantity::Frequency)},
    {"CurrentA", q(Quantity::CurrentA)},
    {"CurrentB", q(Quantity::CurrentB)},
    {"CurrentC", q(Quantity::CurrentC)},
    {"CurrentN", q(Quantity::CurrentN)},
    {"PowerSA", q(Quantity::PowerSA)},
    {"PowerSB", q(Quantity::PowerSB)},
    {"PowerSC", q(Quantity::PowerSC)},
    {"PowerPA", q(Quantity::PowerPA)},
    {"PowerPB", q(Quantity::PowerPB)},
    {"PowerPC", q(Quantity::PowerPC)},
    {"PowerQA", q(Quantity::PowerQA)},
    {"PowerQB", q(Quantity::PowerQB)},
    {"PowerQC", q(Quantity::PowerQC)},
    {"AngleUA", q(Quantity::AngleUA)},
    {"AngleUB", q(Quantity::AngleUB)},
    {"AngleUC", q(Quantity::AngleUC)},
    {"AngleIA", q(Quantity::AngleIA)},
    {"AngleIB", q(Quantity::AngleIB)},
    {"AngleIC", q(Quantity::AngleIC)},
    {"AngleUIA", q(Quantity::AngleUIA)},
    {"AngleUIB", q(Quantity::AngleUIB)},
    {"AngleUIC", q(Quantity::AngleUIC)},
    {"CosA", q(Quantity::CosA)},
    {"CosB", q(Quantity::CosB)},
    {"CosC", q(Quantity::CosC)},
    {"RecordsSpan", kSlotIgnore},
};
constexpr const char* kCheckColumn = "Check";
constexpr std::uint16_t kNoRow = 0xFFFF;
// Threads by default: past four the load gains little (a week: 370 ms on two, 280 on four, 220
// on fifteen) and each thread holds a few megabytes more at its peak.
constexpr int kDefaultThreads = 4;
constexpr std::size_t kMaxDevicesPerPiece = 0xFFF0;
const char* const kUnsavedFailuresNote = "не сохранено сбоев до первого полного кадра: ";

struct Header {
    std::vector<int> fieldSlots;  // per field of a row
};

enum class FileKind { Log, Failures, Capture };

struct SourceFile {
    QString path;
    FileKind kind = FileKind::Log;
    std::unique_ptr<QFile> file;
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t bodyStart = 0;  // after the header line
    Header header;
    int mainDevice = -1;  // global id of the instrument most of its rows belong to
};

struct NamedProblem {
    std::int64_t line;
    std::string reason;
};

struct Piece {
    int file = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool last = false;  // the file's last piece: a line without its end there is a cut line
    std::size_t lines = 0;
    std::size_t rowBase = 0;
    std::int64_t firstLine = 0;
    // Parse results.
    std::vector<std::string> devices;  // local ids
    std::vector<std::size_t> deviceRows;
    std::int64_t failed = 0;
    std::vector<NamedProblem> named;
};

// Every column of every row read, sized for the lines counted, before rows are put in order.
struct RawRows {
    Recording columns;
    std::vector<std::uint16_t> device;  // a piece's local id, then the global one; kNoRow: none
};

void parallelFor(std::size_t n, int threads, const std::function<void(std::size_t)>& work) {
    const std::size_t count = std::min<std::size_t>(n, static_cast<std::size_t>(threads));
    if (count <= 1) {
        for (std::size_t i = 0; i < n; ++i) work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    pool.reserve(count);
    for (std::size_t t = 0; t < count; ++t)
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < n; i = next++) work(i);
        });
    for (std::thread& t : pool) t.join();
}

// Each thread gives back what it has read every megabyte, so the threads hold a few megabytes of
// text resident between them whatever the size of their pieces.
constexpr long kReleaseBytes = 1 << 20;

// What was read of a mapped range goes back to the system: a file-backed page comes back from
// the page cache should it be read again, so nothing is lost, and a week's 300 MB of text is
// never resident at once.
void release(const SourceFile& f, std::size_t begin, std::size_t end) {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t b = (begin + page - 1) / page * page;
    const std::size_t e = end / page * page;
    if (e > b) madvise(const_cast<char*>(f.data) + b, e - b, MADV_DONTNEED);
}

QString text(const char* b, const char* e) {
    return QString::fromUtf8(b, static_cast<qsizetype>(e - b));
}

// The header line's names (a name may be quoted).
QStringList headerNames(const char* b, const char* e) {
    if (e - b >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) b += 3;
    if (e > b && e[-1] == '\r') --e;
    QStringList names;
    const char* f = b;
    for (const char* p = b;; ++p) {
        if (p == e || *p == ',') {
            QString name = text(f, p);
            if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) &&
                name.endsWith(QLatin1Char('"')))
                name = name.mid(1, name.size() - 2);
            names << name;
            if (p == e) break;
            f = p + 1;
        }
    }
    return names;
}

// The file's kind from its header, or why it is none.
QString classify(SourceFile& f) {
    if (f.size == 0) return QStringLiteral("%1 is empty, not a readings log").arg(f.path);
    if (isCaptureStart(f.data, f.size)) {
        f.kind = FileKind::Capture;
        return {};
    }
    const char* nl = static_cast<const char*>(std::memchr(f.data, '\n', f.size));
    const char* headerEnd = nl ? nl : f.data + f.size;
    f.bodyStart = nl ? static_cast<std::size_t>(nl - f.data) + 1 : f.size;
    const QStringList names = headerNames(f.data, headerEnd);
    if (names ==
        QStringList{QStringLiteral("PcTime"), QStringLiteral("Kind"), QStringLiteral("Message")}) {
        f.kind = FileKind::Failures;
        return {};
    }
    f.kind = FileKind::Log;
    f.header.fieldSlots.assign(static_cast<std::size_t>(names.size()), kSlotIgnore);
    for (const LogColumn& c : kLogColumns) {
        const qsizetype at = names.indexOf(QLatin1String(c.name));
        if (at < 0)
            return QStringLiteral("%1 is not a readings log: its header has no column %2")
                .arg(f.path, QLatin1String(c.name));
        f.header.fieldSlots[static_cast<std::size_t>(at)] = c.slot;
    }
    const qsizetype check = names.indexOf(QLatin1String(kCheckColumn));
    if (check >= 0) f.header.fieldSlots[static_cast<std::size_t>(check)] = kSlotCheck;
    return {};
}

QString openFile(SourceFile& f) {
    f.file = std::make_unique<QFile>(f.path);
    if (!f.file->open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(f.path, f.file->errorString());
    f.size = static_cast<std::size_t>(f.file->size());
    if (f.size > 0) {
        uchar* m = f.file->map(0, static_cast<qint64>(f.size));
        if (!m) return QStringLiteral("cannot read %1: %2").arg(f.path, f.file->errorString());
        f.data = reinterpret_cast<const char*>(m);
        madvise(m, f.size, MADV_SEQUENTIAL);
    }
    return classify(f);
}

// Whether a file begins as a wire capture does.
bool isCaptureFile(const QFileInfo& info) {
    QFile f(info.filePath());
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray start = f.read(32);
    return isCaptureStart(start.constData(), static_cast<std::size_t>(start.size()));
}

// The files that the paths name, each once, in the order given; a folder's in name order.
QString listFiles(const QStringList& paths, std::vector<SourceFile>& files) {
    static const QRegularExpression snapshot(QStringLiteral("-snapshot(-\\d+)?\\.csv$"));
    std::set<QString> seen;
    const auto add = [&](const QFileInfo& info) {
        const QString canonical = info.canonicalFilePath();
        if (!seen.insert(canonical).second) return;
        SourceFile f;
        f.path = info.filePath();
        files.push_back(std::move(f));
    };
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            return QStringLiteral("cannot read %1: no such file or folder").arg(path);
        if (info.isDir()) {
            const QDir dir(path);
            if (!dir.isReadable()) return QStringLiteral("cannot read folder %1").arg(path);
            const QFileInfoList entries = dir.entryInfoList(QDir::Files, QDir::Name);
            int taken = 0;
            for (const QFileInfo& e : entries) {
                // A capture goes by its header, whatever its name.
                const bool csv = e.suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
                if (csv ? snapshot.match(e.fileName()).hasMatch() : !isCaptureFile(e)) continue;
                add(e);
                ++taken;
            }
            if (taken == 0)
                return QStringLiteral("%1: no readings log (*.csv) in this folder, nor a capture")
                    .arg(path);
        } else {
            add(info);
        }
    }
    return {};
}

// Pieces of about pieceBytes, each ending after a line end.
void planPieces(const std::vector<SourceFile>& files, std::size_t pieceBytes,
                std::vector<Piece>& pieces) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        const SourceFile& f = files[i];
        if (f.kind != FileKind::Log) continue;
        std::size_t at = f.bodyStart;
        do {
            Piece p;
            p.file = static_cast<int>(i);
            p.begin = at;
            std::size_t end = f.size;
            if (f.size - at > pieceBytes) {
                const void* nl =
                    std::memchr(f.data + at + pieceBytes - 1, '\n', f.size - (at + pieceBytes - 1));
                if (nl) end = static_cast<std::size_t>(static_cast<const char*>(nl) - f.data) + 1;
            }
            p.end = end;
            p.last = end == f.size;
            pieces.push_back(std::move(p));
            at = end;
        } while (at < f.size);
    }
}

void countLines(const SourceFile& f, Piece& p) {
    std::size_t n = 0;
    const char* b = f.data + p.begin;
    const char* e = f.data + p.end;
    const char* released = b;
    while (b < e) {
        if (b - released > kReleaseBytes) {
            release(f, static_cast<std::size_t>(released - f.data),
                    static_cast<std::size_t>(b - f.data));
            released = b;
        }
        const void* nl = std::memchr(b, '\n', static_cast<std::size_t>(e - b));
        if (!nl) {
            ++n;  // a last line without its end: still a row to count (as a cut one)
            break;
        }
        ++n;
        b = static_cast<const char*>(nl) + 1;
    }
    p.lines = n;
    release(f, p.begin, p.end);
}

// One row's error, formatted only when it is to be named.
struct RowError {
    enum Kind { None, FieldCount, BadTime, BadKind, BadNumber, Unterminated, AfterQuote, Cut };
    Kind kind = None;
    int field = 0;
    const char* b = nullptr;
    const char* e = nullptr;
    int fields = 0;
    int expected = 0;

    void set(Kind k, int f, const char* tb = nullptr, const char* te = nullptr) {
        if (kind != None) return;
        kind = k;
        field = f;
        b = tb;
        e = te;
    }
};

const char* slotName(int slot) {
    for (const LogColumn& c : kLogColumns)
        if (c.slot == slot) return c.name;
    return "?";
}

std::string describe(const RowError& err, const Header& h) {
    const auto quoted = [&] { return "'" + std::string(err.b, err.e) + "'"; };
    const auto name = [&] {
        return std::string(slotName(h.fieldSlots[static_cast<std::size_t>(err.field)]));
    };
    switch (err.kind) {
        case RowError::FieldCount:
            return std::to_string(err.fields) + " fields where the header has " +
                   std::to_string(err.expected);
        case RowError::BadTime:
            return "PcTime is not a time: " + quoted();
        case RowError::BadKind:
            return "Kind is neither kkk nor tech: " + quoted();
        case RowError::BadNumber:
            return name() + " is not a number: " + quoted();
        case RowError::Unterminated:
            return "a quoted field is not closed on its line";
        case RowError::AfterQuote:
            return "text after a closing quote";
        case RowError::Cut:
            return "the last line is cut (no line end)";
        case RowError::None:
            break;
    }
    return {};
}

// The device number without the CR or LF that a KkkFrame leaves, its doubled quotes made one.
std::string deviceText(const char* b, const char* e, bool escaped) {
    std::string s;
    if (escaped) {
        for (const char* p = b; p < e; ++p) {
            s += *p;
            if (*p == '"' && p + 1 < e && p[1] == '"') ++p;
        }
    } else {
        s.assign(b, e);
    }
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

void parsePiece(const SourceFile& f, Piece& piece, RawRows& raw) {
    const Header& h = f.header;
    const int expectedFields = static_cast<int>(h.fieldSlots.size());
    Recording& cols = raw.columns;
    const char* p = f.data + piece.begin;
    const char* const end = f.data + piece.end;
    std::size_t row = piece.rowBase;
    std::int64_t line = piece.firstLine;
    std::size_t lastDevice = kNoRow;
    std::string device;
    // A quantity left out has no column: its fields are read and checked, and not kept.
    std::array<float*, kQuantityCount> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = cols.values[i].empty() ? nullptr : cols.values[i].data();
    float* const frequency = values[static_cast<std::size_t>(Quantity::Frequency)];
    float* const currentN = values[static_cast<std::size_t>(Quantity::CurrentN)];

    while (p < end) {
        const char* nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* le = nl ? nl : end;
        const char* next = nl ? nl + 1 : end;
        if (le > p && le[-1] == '\r') --le;
        RowError err;
        if (!nl) err.set(RowError::Cut, 0);

        bool tech = false;
        bool marked = false;
        RowError techOnly;  // a kkk row's repeated fields may say anything
        const char* dateB = nullptr;
        const char* dateE = nullptr;
        const char* timeB = nullptr;
        const char* timeE = nullptr;
        const char* devB = nullptr;
        const char* devE = nullptr;
        bool devEscaped = false;
        int field = 0;
        const char* c = p;
        for (;;) {
            const char* fb = c;
            const char* fe = c;
            bool escaped = false;
            if (c < le && *c == '"') {
                fb = ++c;
                for (;;) {
                    while (c < le && *c != '"') ++c;
                    if (c == le) {
                        err.set(RowError::Unterminated, field);
                        break;
                    }
                    if (c + 1 < le && c[1] == '"') {
                        escaped = true;
                        c += 2;
                        continue;
                    }
                    break;
                }
                if (c == le) break;
                fe = c++;
                if (c < le && *c != ',') {
                    err.set(RowError::AfterQuote, field);
                    break;
                }
            } else {
                while (c < le && *c != ',') ++c;
                fe = c;
            }
            if (field < expectedFields) {
                const int slot = h.fieldSlots[static_cast<std::size_t>(field)];
                if (slot >= 0 && slot < kQuantityCount) {
                    float v;
                    if (logtext::readNumber(fb, fe, v)) {
                        if (float* column = values[static_cast<std::size_t>(slot)]) column[row] = v;
                    } else if (slot == q(Quantity::Frequency) || slot == q(Quantity::CurrentN)) {
                        techOnly.set(RowError::BadNumber, field, fb, fe);
                    } else {
                        err.set(RowError::BadNumber, field, fb, fe);
                    }
                } else {
                    switch (slot) {
                        case kSlotPcTime:
                            if (!logtext::readPcTime(fb, fe, cols.time[row], cols.offset[row]))
                                err.set(RowError::BadTime, field, fb, fe);
                            break;
                        case kSlotKind:
                            if (fe - fb == 4 && std::memcmp(fb, "tech", 4) == 0)
                                tech = true;
                            else if (!(fe - fb == 3 && std::memcmp(fb, "kkk", 3) == 0))
                                err.set(RowError::BadKind, field, fb, fe);
                            break;
                        case kSlotDevice:
                            devB = fb;
                            devE = fe;
                            devEscaped = escaped;
                            break;
                        case kSlotDate:
                            dateB = fb;
                            dateE = fe;
                            break;
                        case kSlotTime:
                            timeB = fb;
                            timeE = fe;
                            break;
                        case kSlotCheck:
                            marked = fe > fb;
                            break;
                        default:
                            break;
                    }
                }
            }
            ++field;
            if (c >= le) break;
            ++c;  // the comma
        }
        if (err.kind == RowError::None && field != expectedFields) {
            err.set(RowError::FieldCount, 0);
            err.fields = field;
            err.expected = expectedFields;
        }
        if (err.kind == RowError::None && tech && techOnly.kind != RowError::None) err = techOnly;

        if (err.kind == RowError::None) {
            std::string_view dev(devB, static_cast<std::size_t>(devE - devB));
            bool same = lastDevice != kNoRow && !devEscaped;
            if (same) {
                const std::string& last = piece.devices[lastDevice];
                std::string_view trimmed = dev;
                while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == '\n'))
                    trimmed.remove_suffix(1);
                same = trimmed == last;
            }
            if (!same) {
                device = deviceText(devB, devE, devEscaped);
                const auto found = std::find(piece.devices.begin(), piece.devices.end(), device);
                if (found != piece.devices.end()) {
                    lastDevice = static_cast<std::size_t>(found - piece.devices.begin());
                } else if (piece.devices.size() < kMaxDevicesPerPiece) {
                    lastDevice = piece.devices.size();
                    piece.devices.push_back(device);
                    piece.deviceRows.push_back(0);
                } else {
                    lastDevice = kNoRow;  // garbage device numbers by the ten thousand
                }
            }
            if (lastDevice != kNoRow) {
                raw.device[row] = static_cast<std::uint16_t>(lastDevice);
                ++piece.deviceRows[lastDevice];
                cols.flags[row] = static_cast<std::uint8_t>((tech ? Recording::kTech : 0) |
                                                            (marked ? Recording::kMarked : 0));
                cols.wiring[row] = kWiringUnknown;
                std::int32_t clock = kNoDeviceClock;
                if (tech && dateB && timeB &&
                    !logtext::readDeviceClock(dateB, dateE, timeB, timeE, clock))
                    clock = kNoDeviceClock;
                cols.deviceClock[row] = clock;
                if (!tech) {
                    if (frequency) frequency[row] = kNoValue;
                    if (currentN) currentN[row] = kNoValue;
                }
            }
        }
        if (err.kind != RowError::None || lastDevice == kNoRow) {
            ++piece.failed;
            if (piece.named.size() < static_cast<std::size_t>(InstrumentLoad::kNamedProblems))
                piece.named.push_back({line, err.kind != RowError::None
                                                 ? describe(err, h)
                                                 : std::string("too many device numbers")});
        }
        ++row;
        ++line;
        p = next;
    }
    release(f, piece.begin, piece.end);
}

// A failures file's records (RFC 4180: a quoted message may hold a line end): each is a failed
// decode, but for the note of those held before the first frame and not kept, which counts them.
std::int64_t countFailures(const SourceFile& f) {
    std::int64_t count = 0;
    std::vector<std::string> fields(1);
    bool quoted = false;
    const auto endRecord = [&] {
        const bool blank = fields.size() == 1 && fields[0].empty();
        if (!blank) {
            const std::string note = kUnsavedFailuresNote;
            if (fields.size() == 3 && fields[1].empty() && fields[2].rfind(note, 0) == 0) {
                std::int64_t n = 0;
                for (char ch : fields[2].substr(note.size()))
                    if (ch >= '0' && ch <= '9') n = n * 10 + (ch - '0');
                count += n;
            } else {
                ++count;
            }
        }
        fields.assign(1, std::string());
    };
    for (std::size_t i = f.bodyStart; i < f.size; ++i) {
        const char ch = f.data[i];
        if (quoted) {
            if (ch == '"') {
                if (i + 1 < f.size && f.data[i + 1] == '"') {
                    fields.back() += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                fields.back() += ch;
            }
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            fields.emplace_back();
        } else if (ch == '\n') {
            endRecord();
        } else if (ch != '\r') {
            fields.back() += ch;
        }
    }
    endRecord();  // a cut last record still was a failure
    return count;
}

// One column of the loaded rows into each instrument's, in its order; the loaded one is freed
// before the next is built, so loading never holds two copies of the readings.
template <typename T, typename Member>
void gather(std::vector<T>& column, const std::vector<std::vector<std::uint32_t>>& order,
            std::vector<InstrumentLoad>& out, Member member) {
    for (std::size_t d = 0; d < order.size(); ++d) {
        std::vector<T>& target = member(out[d].recording);
        const std::size_t n = order[d].size();
        const std::uint32_t* idx = order[d].data();
        target.resize(n);
        for (std::size_t i = 0; i < n; ++i) target[i] = column[idx[i]];
    }
    std::vector<T>().swap(column);
}

// The same reading twice: every column equal, bit for bit (so NaN matches NaN).
bool sameReading(const Recording& r, std::uint32_t a, std::uint32_t b) {
    if (r.flags[a] != r.flags[b] || r.offset[a] != r.offset[b] ||
        r.deviceClock[a] != r.deviceClock[b])
        return false;
    for (const auto& c : r.values)
        if (!c.empty() && std::memcmp(&c[a], &c[b], sizeof(float)) != 0) return false;
    return true;
}

// A capture's decoded rows into the loaded ones at its piece's place; its columns are freed once
// copied.
void placeCaptureRows(CaptureRows& c, const Piece& piece, RawRows& raw) {
    Recording& cols = raw.columns;
    const std::size_t base = piece.rowBase;
    const Recording& from = c.columns;
    std::copy(from.time.begin(), from.time.end(), cols.time.begin() + base);
    std::copy(from.offset.begin(), from.offset.end(), cols.offset.begin() + base);
    std::copy(from.flags.begin(), from.flags.end(), cols.flags.begin() + base);
    std::copy(from.wiring.begin(), from.wiring.end(), cols.wiring.begin() + base);
    std::copy(from.deviceClock.begin(), from.deviceClock.end(), cols.deviceClock.begin() + base);
    for (std::size_t q = 0; q < from.values.size(); ++q)
        std::copy(from.values[q].begin(), from.values[q].end(), cols.values[q].begin() + base);
    std::copy(c.device.begin(), c.device.end(), raw.device.begin() + base);
    c.columns = Recording();
}

}  // namespace

LoadResult load(const QStringList& paths, const LoadOptions& options) {
    LoadResult result;
    const int threads = options.threads > 0
                            ? options.threads
                            : std::clamp(QThread::idealThreadCount(), 1, kDefaultThreads);
    const auto cancelled = [&] { return options.cancel && options.cancel->load(); };

    std::vector<SourceFile> files;
    if (paths.isEmpty()) {
        result.error = QStringLiteral("no readings log given");
        return result;
    }
    result.error = listFiles(paths, files);
    if (!result.error.isEmpty()) return result;
    for (SourceFile& f : files) {
        result.error = openFile(f);
        if (!result.error.isEmpty()) return result;
    }

    std::vector<Piece> pieces;
    planPieces(files, static_cast<std::size_t>(std::max<std::int64_t>(1 << 16, options.pieceBytes)),
               pieces);
    parallelFor(pieces.size(), threads, [&](std::size_t i) {
        if (!cancelled()) countLines(files[static_cast<std::size_t>(pieces[i].file)], pieces[i]);
    });
    // Each capture decoded through a session of its own, its rows a piece of their own.
    std::vector<std::size_t> captureFiles;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].kind == FileKind::Capture) captureFiles.push_back(i);
    std::vector<CaptureRows> captures(files.size());
    parallelFor(captureFiles.size(), threads, [&](std::size_t k) {
        const std::size_t i = captureFiles[k];
        if (!cancelled()) captures[i] = decodeCapture(files[i].path, options.cancel);
    });
    if (cancelled()) {
        result.cancelled = true;
        return result;
    }
    for (std::size_t i : captureFiles) {
        CaptureRows& c = captures[i];
        Piece p;
        p.file = static_cast<int>(i);
        p.lines = c.columns.size();
        p.devices = c.devices;
        p.deviceRows = c.deviceRows;
        p.failed = c.rowsFailed;
        for (const RowProblem& problem : c.problems)
            p.named.push_back({problem.line, problem.reason.toStdString()});
        pieces.push_back(std::move(p));
    }
    std::size_t rows = 0;
    std::int64_t totalBytes = 0;
    std::int64_t lineInFile = 2;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i == 0 || pieces[i].file != pieces[i - 1].file) lineInFile = 2;
        pieces[i].rowBase = rows;
        pieces[i].firstLine = lineInFile;
        rows += pieces[i].lines;
        lineInFile += static_cast<std::int64_t>(pieces[i].lines);
        totalBytes += static_cast<std::int64_t>(pieces[i].end - pieces[i].begin);
    }
    if (rows >= 0xFFFFFFFFu) {
        result.error = QStringLiteral("too many rows to load at once: %1").arg(rows);
        return result;
    }

    RawRows raw;
    raw.columns.resize(rows);
    for (std::size_t k = 0; k < raw.columns.values.size(); ++k)
        if (options.leaveOut.test(k)) std::vector<float>().swap(raw.columns.values[k]);
    raw.device.assign(rows, kNoRow);
    std::mutex progressLock;
    std::int64_t done = 0;
    parallelFor(pieces.size(), threads, [&](std::size_t i) {
        if (cancelled()) return;
        Piece& p = pieces[i];
        if (files[static_cast<std::size_t>(p.file)].kind == FileKind::Capture) {
            placeCaptureRows(captures[static_cast<std::size_t>(p.file)], p, raw);
            return;
        }
        parsePiece(files[static_cast<std::size_t>(p.file)], p, raw);
        if (options.progress) {
            const std::lock_guard<std::mutex> lock(progressLock);
            done += static_cast<std::int64_t>(p.end - p.begin);
            options.progress(done, totalBytes);
        }
    });
    if (cancelled()) {
        result.cancelled = true;
        return result;
    }

    // Local device ids to global ones; each file belongs to the instrument most of its rows do.
    std::map<std::string, int> deviceIds;
    std::vector<std::string> deviceNames;
    std::vector<std::map<int, std::size_t>> fileDevices(files.size());
    for (Piece& p : pieces) {
        std::vector<std::uint16_t> toGlobal(p.devices.size());
        for (std::size_t d = 0; d < p.devices.size(); ++d) {
            auto [it, added] =
                deviceIds.try_emplace(p.devices[d], static_cast<int>(deviceNames.size()));
            if (added) deviceNames.push_back(p.devices[d]);
            toGlobal[d] = static_cast<std::uint16_t>(it->second);
            fileDevices[static_cast<std::size_t>(p.file)][it->second] += p.deviceRows[d];
        }
        if (p.devices.empty()) continue;
        for (std::size_t r = p.rowBase; r < p.rowBase + p.lines; ++r)
            if (raw.device[r] != kNoRow) raw.device[r] = toGlobal[raw.device[r]];
    }
    if (deviceNames.size() >= kNoRow) {
        result.error =
            QStringLiteral("too many device numbers to load at once: %1").arg(deviceNames.size());
        return result;
    }
    // Instruments in device-number order.
    std::vector<int> rank(deviceNames.size());
    {
        int k = 0;
        for (const auto& [name, id] : deviceIds) rank[static_cast<std::size_t>(id)] = k++;
    }
    result.instruments.resize(deviceNames.size());
    for (const auto& [name, id] : deviceIds)
        result.instruments[static_cast<std::size_t>(rank[static_cast<std::size_t>(id)])]
            .recording.device = QString::fromStdString(name);

    std::map<QString, int> logOwner;  // the file's path without ".csv" → instrument
    for (std::size_t i = 0; i < files.size(); ++i) {
        SourceFile& f = files[i];
        if (f.kind == FileKind::Failures) continue;
        std::size_t most = 0;
        for (const auto& [id, n] : fileDevices[i])
            if (n > most) {
                most = n;
                f.mainDevice = rank[static_cast<std::size_t>(id)];
            }
        if (f.mainDevice >= 0) {
            result.instruments[static_cast<std::size_t>(f.mainDevice)].files << f.path;
            logOwner[f.path.chopped(4)] = f.mainDevice;
        }
        for (const auto& [id, n] : fileDevices[i]) {
            InstrumentLoad& other =
                result.instruments[static_cast<std::size_t>(rank[static_cast<std::size_t>(id)])];
            if (rank[static_cast<std::size_t>(id)] != f.mainDevice && !other.files.contains(f.path))
                other.files << f.path;
        }
    }
    for (const Piece& p : pieces) {
        const SourceFile& f = files[static_cast<std::size_t>(p.file)];
        std::int64_t* failed = &result.unassignedRowsFailed;
        std::vector<RowProblem>* named = &result.unassignedProblems;
        if (f.mainDevice >= 0) {
            InstrumentLoad& in = result.instruments[static_cast<std::size_t>(f.mainDevice)];
            failed = &in.rowsFailed;
            named = &in.problems;
        }
        *failed += p.failed;
        for (const NamedProblem& n : p.named)
            if (named->size() < static_cast<std::size_t>(InstrumentLoad::kNamedProblems))
                named->push_back({f.path, n.line, QString::fromStdString(n.reason)});
    }
    // A capture's decodes that gave no reading are its instrument's failed decodes.
    for (std::size_t i : captureFiles)
        if (files[i].mainDevice >= 0)
            result.instruments[static_cast<std::size_t>(files[i].mainDevice)].failedDecodes +=
                captures[i].failedDecodes;
        else
            result.unassignedFailedDecodes += captures[i].failedDecodes;
    std::vector<CaptureRows>().swap(captures);
    for (SourceFile& f : files) {
        if (f.kind != FileKind::Failures) continue;
        const std::int64_t n = countFailures(f);
        static const QString suffix = QStringLiteral("-failures.csv");
        const auto owner =
            f.path.endsWith(suffix) ? logOwner.find(f.path.chopped(suffix.size())) : logOwner.end();
        if (owner == logOwner.end()) {
            result.unassignedFailedDecodes += n;
        } else {
            InstrumentLoad& in = result.instruments[static_cast<std::size_t>(owner->second)];
            in.failedDecodes += n;
            in.failuresFiles << f.path;
        }
    }
    for (SourceFile& f : files) {
        if (f.data) f.file->unmap(reinterpret_cast<uchar*>(const_cast<char*>(f.data)));
        f.data = nullptr;
        f.file.reset();
    }

    // Each instrument's rows in time order (stable: rows of one instant stay in file order),
    // repeats dropped.
    std::vector<std::vector<std::uint32_t>> order(deviceNames.size());
    {
        std::vector<std::size_t> counts(deviceNames.size(), 0);
        for (std::uint16_t d : raw.device)
            if (d != kNoRow) ++counts[static_cast<std::size_t>(rank[d])];
        for (std::size_t d = 0; d < counts.size(); ++d) order[d].reserve(counts[d]);
        for (std::size_t r = 0; r < rows; ++r)
            if (raw.device[r] != kNoRow)
                order[static_cast<std::size_t>(rank[raw.device[r]])].push_back(
                    static_cast<std::uint32_t>(r));
    }
    std::vector<std::uint16_t>().swap(raw.device);
    const std::vector<std::int64_t>& time = raw.columns.time;
    parallelFor(order.size(), threads, [&](std::size_t d) {
        std::vector<std::uint32_t>& o = order[d];
        const auto earlier = [&](std::uint32_t a, std::uint32_t b) { return time[a] < time[b]; };
        if (!std::is_sorted(o.begin(), o.end(), earlier))
            std::stable_sort(o.begin(), o.end(), earlier);
        std::size_t kept = 0;
        std::size_t runStart = 0;  // the first kept row of the current instant
        std::int64_t runTime = 0;
        for (std::size_t i = 0; i < o.size(); ++i) {
            const std::uint32_t r = o[i];
            if (i == 0 || time[r] != runTime) {
                runTime = time[r];
                runStart = kept;
            }
            bool repeat = false;
            for (std::size_t k = runStart; k < kept && !repeat; ++k)
                repeat = sameReading(raw.columns, o[k], r);
            if (repeat) {
                ++result.instruments[d].duplicates;
            } else {
                o[kept++] = r;
            }
        }
        o.resize(kept);
    });

    Recording& cols = raw.columns;
    gather(
        cols.time, order, result.instruments, [](Recording & r) -> auto& { return r.time; });
    gather(
        cols.offset, order, result.instruments, [](Recording & r) -> auto& { return r.offset; });
    gather(
        cols.flags, order, result.instruments, [](Recording & r) -> auto& { return r.flags; });
    gather(
        cols.wiring, order, result.instruments, [](Recording & r) -> auto& { return r.wiring; });
    gather(
        cols.deviceClock, order, result.instruments,
        [](Recording & r) -> auto& { return r.deviceClock; });
    for (std::size_t k = 0; k < cols.values.size(); ++k)
        if (!options.leaveOut.test(k))
            gather(
                cols.values[k], order,
                result.instruments, [k](Recording & r) -> auto& { return r.values[k]; });
    return result;
}

}  // namespace orvek::analysis
