#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "analysis/Energy.h"
#include "core/Reading.h"
#include "record/MqttClock.h"
#include "record/WholeFileWriter.h"

namespace orvek {

// The recorder's energy totals, per instrument (its device number): active and reactive energy,
// imported and exported, integrated from each reading's phase powers over its PcTime by the
// analysis' own integrator (analysis/Energy.h, the three-phase P = PA + PB + PC, trapezoids cut
// where the power changes sign), so that the report and the recorder give the same number for
// the same readings. A spacing longer than the gap rule's threshold (analysis/Spacing.h: 5 s, or
// three times the median spacing of the last readings where that is longer) is not bridged: a
// pulled cable, an outage or a restart adds nothing for its time.
//
// Kept in the folder given, one file an instrument ("orvek-energy-<device>.json", the device as
// its topic level), written whole (WholeFileWriter) every kSaveEveryMs while readings come and on
// stop(), on a thread of its own; with the totals go the last reading's time and powers and the
// spacing the gap rule found, so that a restart quicker than a gap is bridged as the report
// bridges it, and a longer one is not. What is published is what is already on the disk: a total
// that a consumer has seen never comes back smaller after a crash or a power cut, and nothing is
// counted twice; it lags what is counted by about kSaveEveryMs (twice that while a save is slower
// than it: the writer keeps only the newest waiting). A minute, since each save is synced, about
// 0.4 ms of the recorder's time, where counting a reading takes 0.2 µs. A file that is missing or
// damaged starts that instrument from zero and says so once (a damaged one is kept beside it as
// "….damaged"); without a folder nothing is kept and what is counted is published at once.
class EnergyState {
  public:
    static constexpr int kSaveEveryMs = 60000;
    struct Totals {
        double activeImportWh = 0;
        double activeExportWh = 0;
        double reactiveImportVarh = 0;
        double reactiveExportVarh = 0;
        bool operator==(const Totals&) const = default;
    };
    // One English line for the recorder's standard error; `warning` for what went wrong.
    using Say = std::function<void(const QString& line, bool warning)>;

    EnergyState(QString folder, Say say, MqttClock& clock = systemMqttClock());
    ~EnergyState();  // stop() with a short bound when still running
    EnergyState(const EnergyState&) = delete;
    EnergyState& operator=(const EnergyState&) = delete;

    void add(const Reading& reading);

    // The instrument's totals as counted so far; as published (see above); zero for one with no
    // reading yet. `deviceNumber` as a reading or a row names it.
    Totals counted(const QString& deviceNumber);
    Totals published(const QString& deviceNumber);
    // published() as the payload's texts, in payloadEnergyColumns()'s order: kWh and kvarh.
    QStringList publishedTexts(const QString& deviceNumber);

    // Writes what is counted whole and waits for it, at most `bound`. Readings after it are not
    // counted.
    void stop(std::chrono::milliseconds bound = std::chrono::milliseconds(3000));

    // The file that keeps the instrument of this topic level.
    QString fileFor(const QString& deviceLevel) const;

  private:
    static constexpr int kRecentSpacings = 31;
    // The integrator bridges every spacing: the gap rule is applied here, on the recent spacings.
    static constexpr std::int64_t kNoGap = std::numeric_limits<std::int64_t>::max();
    struct Meter {
        QString level;
        Totals base;     // loaded, and what the integrators that a gap ended counted
        Totals durable;  // on the disk
        analysis::EnergyIntegrator integrator{kNoGap};
        bool any = false;         // a reading was counted (or resumed from the file)
        std::int64_t lastMs = 0;  // of the last reading counted
        bool seen = false;        // any reading at all, marked ones too
        std::int64_t lastSeenMs = 0;
        std::array<float, 3> lastP{}, lastQ{};  // of the reading at lastMs
        std::array<std::int64_t, kRecentSpacings> recent{};
        int recentCount = 0;
        int recentNext = 0;
        QStringList texts;  // publishedTexts() of textsOf
        Totals textsOf;
        bool textsMade = false;
    };
    struct Pending {
        quint64 batch;
        std::vector<Totals> totals;  // of meters_[0 … size)
    };

    Meter& meterFor(const QString& deviceNumber);
    void load(Meter& m);
    void resume(Meter& m, const QJsonObject& file);
    std::int64_t medianSpacing(const Meter& m) const;
    Totals countedBy(const Meter& m) const;
    // Whether `step` after the last reading counted is a gap, by the spacings before it.
    bool isGap(const Meter& m, std::int64_t step) const;
    static void rememberSpacing(Meter& m, std::int64_t step);
    void save();
    // Takes what the writer has done: the totals it wrote become the published ones.
    void refresh();

    QString folder_;
    Say say_;
    MqttClock& clock_;
    std::vector<Meter> meters_;
    QString lastNumber_;  // the device number last asked for, and its meter
    int lastMeter_ = -1;
    WholeFileWriter writer_;
    std::vector<Pending> pending_;
    quint64 lastFinished_ = 0;  // writer_.finished() at the last refresh()
    qint64 lastSaveMs_ = -1;
    bool changed_ = false;  // counted more since the last save
    bool failureSaid_ = false;
    bool stopped_ = false;
};

}  // namespace orvek
