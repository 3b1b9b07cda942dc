#include "record/EnergyState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "analysis/Spacing.h"
#include "core/Error.h"
#include "record/MqttPayload.h"

namespace orvek {
namespace {

const char kFormat[] = "orvek-energy 1";
// A state file is a few hundred bytes; anything much longer is not one of ours.
constexpr qint64 kMaxFileBytes = 64 * 1024;
constexpr int kKwhDecimals = 6;  // a milliwatt-hour

const char* const kNames[4] = {"activeImportWh", "activeExportWh", "reactiveImportVarh",
                               "reactiveExportVarh"};

std::array<double*, 4> members(EnergyState::Totals& t) {
    return {&t.activeImportWh, &t.activeExportWh, &t.reactiveImportVarh, &t.reactiveExportVarh};
}

std::array<double, 4> values(const EnergyState::Totals& t) {
    return {t.activeImportWh, t.activeExportWh, t.reactiveImportVarh, t.reactiveExportVarh};
}

EnergyState::Totals plus(EnergyState::Totals a, const analysis::EnergyTotals& e) {
    // [3]: the three phases together, as a three-phase meter counts.
    a.activeImportWh += e.activeImport[3];
    a.activeExportWh += e.activeExport[3];
    a.reactiveImportVarh += e.reactiveImport[3];
    a.reactiveExportVarh += e.reactiveExport[3];
    return a;
}

float power(const Reading& r, Field f) {
    return static_cast<float>(r.number(f));
}

QJsonArray phases(const std::array<float, 3>& v) {
    QJsonArray out;
    // NaN, a phase with no value, is JSON's null.
    for (float x : v) out.append(std::isnan(x) ? QJsonValue() : QJsonValue(double{x}));
    return out;
}

bool readPhases(const QJsonValue& v, std::array<float, 3>& out) {
    const QJsonArray a = v.toArray();
    if (a.size() != 3) return false;
    for (int k = 0; k < 3; ++k) {
        if (!a[k].isNull() && !a[k].isDouble()) return false;
        out[k] = a[k].isNull() ? analysis::kNoValue : static_cast<float>(a[k].toDouble());
    }
    return true;
}

// Why the bytes are no totals of `level`, or nothing.
QString damage(const QByteArray& bytes, const QString& level, EnergyState::Totals& out) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) return QStringLiteral("not JSON");
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toString() != QLatin1String(kFormat))
        return QStringLiteral("not a totals file");
    if (o.value(QStringLiteral("device")).toString() != level)
        return QStringLiteral("another instrument's");
    std::array<double*, 4> to = members(out);
    for (int k = 0; k < 4; ++k) {
        const QJsonValue v = o.value(QLatin1String(kNames[k]));
        if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < 0)
            return QStringLiteral("no %1").arg(QLatin1String(kNames[k]));
        *to[k] = v.toDouble();
    }
    return {};
}

}  // namespace

EnergyState::EnergyState(QString folder, Say say, MqttClock& clock)
    : folder_(std::move(folder)), say_(std::move(say)), clock_(clock) {}

EnergyState::~EnergyState() {
    if (!stopped_) stop(std::chrono::milliseconds(1000));
}

QString EnergyState::fileFor(const QString& deviceLevel) const {
    return QDir(folder_).filePath(QStringLiteral("orvek-energy-%1.json").arg(deviceLevel));
}

EnergyState::Meter& EnergyState::meterFor(const QString& deviceNumber) {
    // The same instrument, reading after reading, with or without the CR a KkkFrame leaves: its
    // number is turned into a level once.
    QStringView number(deviceNumber);
    while (number.endsWith(u'\r') || number.endsWith(u'\n')) number.chop(1);
    if (lastMeter_ >= 0 && number == lastNumber_) return meters_[lastMeter_];
    const QString level = deviceTopicLevel(deviceNumber);
    auto it = std::find_if(meters_.begin(), meters_.end(),
                           [&level](const Meter& m) { return m.level == level; });
    if (it == meters_.end()) {
        Meter m;
        m.level = level;
        meters_.push_back(std::move(m));
        load(meters_.back());
        it = meters_.end() - 1;
    }
    lastNumber_ = number.toString();
    lastMeter_ = static_cast<int>(it - meters_.begin());
    return *it;
}

void EnergyState::load(Meter& m) {
    if (folder_.isEmpty()) return;
    const QString path = fileFor(m.level);
    const QString who = QStringLiteral("energy totals of %1: ").arg(m.level);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        say_(who + QStringLiteral("no %1 yet; counting from zero").arg(path), false);
        return;
    }
    QString why;
    QByteArray bytes;
    QFile f(path);
    // Only a regular file is opened: a FIFO put in its place would hold the recorder up.
    if (!info.isFile()) {
        why = QStringLiteral("not a regular file");
    } else if (!f.open(QIODevice::ReadOnly)) {
        why = f.errorString();
    } else {
        bytes = f.read(kMaxFileBytes + 1);
        f.close();
    }
    Totals loaded;
    if (why.isEmpty()) {
        why = bytes.size() > kMaxFileBytes ? QStringLiteral("too long")
                                           : damage(bytes, m.level, loaded);
    }
    if (why.isEmpty()) {
        m.base = loaded;
        m.durable = loaded;
        resume(m, QJsonDocument::fromJson(bytes).object());
        return;
    }
    // Kept for whoever wants to know what happened; the next save writes a sound one.
    const QString kept = path + QStringLiteral(".damaged");
    QFile::remove(kept);
    const bool moved = QFile::rename(path, kept);
    say_(who + QStringLiteral("%1 is damaged (%2)%3; counting from zero")
                   .arg(path, why, moved ? QStringLiteral(", kept as %1").arg(kept) : QString()),
         true);
}

void EnergyState::resume(Meter& m, const QJsonObject& o) {
    // The last reading before the stop, where the counting goes on from if the next comes within
    // a gap of it; without one (a file of an older kind) the next reading starts afresh.
    const QJsonValue last = o.value(QStringLiteral("lastPcTimeMs"));
    const double spacing = o.value(QStringLiteral("spacingMs")).toDouble(-1);
    std::array<float, 3> p{}, q{};
    if (!last.isDouble() || spacing < 0 || !readPhases(o.value(QStringLiteral("lastP")), p) ||
        !readPhases(o.value(QStringLiteral("lastQ")), q))
        return;
    m.any = true;
    m.seen = true;
    m.lastMs = static_cast<std::int64_t>(last.toDouble());
    m.lastSeenMs = m.lastMs;
    m.lastP = p;
    m.lastQ = q;
    m.integrator.add(m.lastMs, p, q);
    if (spacing > 0) {
        m.recent[0] = static_cast<std::int64_t>(spacing);
        m.recentCount = 1;
        m.recentNext = 1;
    }
}

std::int64_t EnergyState::medianSpacing(const Meter& m) const {
    if (m.recentCount == 0) return 0;
    // The lower median, as readingSpacing() takes it over a whole recording.
    std::array<std::int64_t, kRecentSpacings> sorted = m.recent;
    const auto end = sorted.begin() + m.recentCount;
    const auto at = sorted.begin() + (m.recentCount - 1) / 2;
    std::nth_element(sorted.begin(), at, end);
    return *at;
}

EnergyState::Totals EnergyState::countedBy(const Meter& m) const {
    return plus(m.base, m.integrator.totals());
}

bool EnergyState::isGap(const Meter& m, std::int64_t step) const {
    // No threshold is below the rule's least: the median is wanted only beyond it. It is the
    // median of the spacings before this one, so that a first long pause (a meter new or
    // resumed with no spacing of its own yet) is judged by the least, never by itself.
    if (step <= analysis::Spacing::kMinimumGapMs) return false;
    return step > analysis::gapThresholdMs(static_cast<double>(medianSpacing(m)));
}

void EnergyState::rememberSpacing(Meter& m, std::int64_t step) {
    m.recent[static_cast<std::size_t>(m.recentNext)] = step;
    m.recentNext = (m.recentNext + 1) % kRecentSpacings;
    m.recentCount = std::min(m.recentCount + 1, kRecentSpacings);
}

void EnergyState::add(const Reading& r) {
    if (stopped_) return;
    Meter& m = meterFor(r.text(Field::DeviceNumber));
    const std::int64_t t = r.pcTime.toMSecsSinceEpoch();
    const bool gap = !r.marked() && m.any && t > m.lastMs && isGap(m, t - m.lastMs);
    // The spacing is that of every reading, marked ones too, as the report takes it over a log.
    // A pause that is itself a gap is not remembered: among the few spacings a meter has at its
    // start it would set the rule for the next pause (a first pause of three hours would bridge
    // one of twenty minutes), where the report's median over a whole log is the readings' own.
    if (m.seen && t > m.lastSeenMs) {
        const std::int64_t step = t - m.lastSeenMs;
        if (!isGap(m, step)) rememberSpacing(m, step);
    }
    // A clock set back is followed: the spacings go on from the reading's own time.
    m.lastSeenMs = t;
    m.seen = true;
    // A marked reading may carry a power ten times what was measured (no decimal point): the
    // report leaves it out and bridges over it, and so does the total.
    if (r.marked()) return;
    if (gap) {
        // Nothing is known of the energy in a gap: what was counted stays, and counting starts
        // again from this reading.
        m.base = countedBy(m);
        m.integrator = analysis::EnergyIntegrator(kNoGap);
    }
    m.any = true;
    m.lastMs = t;
    m.lastP = {power(r, Field::PowerPA), power(r, Field::PowerPB), power(r, Field::PowerPC)};
    m.lastQ = {power(r, Field::PowerQA), power(r, Field::PowerQB), power(r, Field::PowerQC)};
    m.integrator.add(t, m.lastP, m.lastQ);
    changed_ = true;
    if (folder_.isEmpty()) return;
    refresh();
    const qint64 now = clock_.nowMs();
    if (lastSaveMs_ < 0 || now - lastSaveMs_ >= kSaveEveryMs) save();
}

void EnergyState::save() {
    lastSaveMs_ = clock_.nowMs();
    changed_ = false;
    std::vector<WholeFileWriter::File> files;
    Pending pending{0, {}};
    for (const Meter& m : meters_) {
        const Totals t = countedBy(m);
        QJsonObject o{{QStringLiteral("format"), QLatin1String(kFormat)},
                      {QStringLiteral("device"), m.level}};
        const std::array<double, 4> v = values(t);
        for (int k = 0; k < 4; ++k) o.insert(QLatin1String(kNames[k]), v[k]);
        if (m.any) {
            o.insert(QStringLiteral("lastPcTimeMs"), static_cast<double>(m.lastMs));
            o.insert(QStringLiteral("lastP"), phases(m.lastP));
            o.insert(QStringLiteral("lastQ"), phases(m.lastQ));
            o.insert(QStringLiteral("spacingMs"), static_cast<double>(medianSpacing(m)));
        }
        files.push_back({fileFor(m.level), QJsonDocument(o).toJson(QJsonDocument::Indented)});
        pending.totals.push_back(t);
    }
    pending.batch = writer_.write(std::move(files));
    pending_.push_back(std::move(pending));
}

void EnergyState::refresh() {
    // Nothing new from the writer, reading after reading.
    const quint64 finished = writer_.finished();
    if (finished == lastFinished_) return;
    lastFinished_ = finished;
    const quint64 written = writer_.written();
    for (const Pending& p : pending_) {
        if (p.batch > written) break;
        // Each batch holds every meter known when it was made; a later one supersedes it.
        for (std::size_t i = 0; i < p.totals.size(); ++i) meters_[i].durable = p.totals[i];
    }
    std::erase_if(pending_, [finished](const Pending& p) { return p.batch <= finished; });
    if (const auto failed = writer_.takeFailure()) {
        if (!failureSaid_) {
            failureSaid_ = true;
            say_(QStringLiteral("energy totals: cannot write %1: %2; the totals published wait "
                                "until they are kept")
                     .arg(failed->first, systemErrorLine(failed->second)),
                 true);
        }
    }
}

EnergyState::Totals EnergyState::counted(const QString& deviceNumber) {
    return countedBy(meterFor(deviceNumber));
}

EnergyState::Totals EnergyState::published(const QString& deviceNumber) {
    if (folder_.isEmpty()) return counted(deviceNumber);
    refresh();
    return meterFor(deviceNumber).durable;
}

QStringList EnergyState::publishedTexts(const QString& deviceNumber) {
    const Totals t = published(deviceNumber);
    Meter& m = meterFor(deviceNumber);
    // The published totals move once a save has been written: the texts are made then.
    if (!m.textsMade || !(t == m.textsOf)) {
        m.texts.clear();
        for (double v : values(t)) m.texts << jsonDecimals(v / 1000, kKwhDecimals);
        m.textsOf = t;
        m.textsMade = true;
    }
    return m.texts;
}

void EnergyState::stop(std::chrono::milliseconds bound) {
    if (stopped_) return;
    stopped_ = true;
    if (folder_.isEmpty()) return;
    if (changed_) save();
    writer_.wait(std::chrono::steady_clock::now() + bound);
    refresh();
}

}  // namespace orvek
