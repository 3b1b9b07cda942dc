// Pictures of the trends window with a day's history in simulated time, for people and for the
// documents: a day of a supply under a daily load, with a 25-minute pause in reception and a minute
// in which phase B's current was no number. Offscreen; needs no display.
//
//   build/bench/trend_window_shots FOLDER
//
// Writes trends-24h.png, trends-6h.png, trends-60min.png, trends-5min.png (spans of the full day),
// trends-readout.png (the pointer on the 24-hour plot), trends-fitted.png (100 s of history under
// a 24-hour span) and trends-narrow.png (the day at the window's narrowest).
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <cmath>
#include <cstdio>

#include "app/TrendWindow.h"
#include "core/ValueRules.h"
#include "tests/support/SampleReadings.h"

namespace {

using namespace orvek;

constexpr qint64 kStart = 1'797'400'000'000;  // 2026-12-16T05:46:40Z
constexpr qint64 kEvery = 500;                // two frames a second

QString decimals(double v, int places) {
    const double scale = std::pow(10.0, places);
    return FormatGeneral(static_cast<Extended>(std::round(v * scale) / scale));
}

constexpr Field kPlotted[9] = {Field::VoltageA, Field::VoltageB, Field::VoltageC,
                               Field::CurrentA, Field::CurrentB, Field::CurrentC,
                               Field::PowerPA,  Field::PowerPB,  Field::PowerPC};

// The frame `n` of the day: voltages sag as the load rises in the day and falls at night.
Reading frameOfTheDay(qint64 n) {
    const double hours = n * kEvery / 3'600'000.0;
    const double load =
        0.55 + 0.35 * std::sin(2 * M_PI * (hours - 3) / 24) + 0.05 * std::sin(2 * M_PI * hours * 4);
    DisplayFields fields;
    for (int p = 0; p < 3; ++p) {
        const double noise = ((n * 7919 + p * 104729) % 21 - 10) / 50.0;
        const double u = 231 - 7 * load + 0.6 * (p - 1) + noise;
        const double i = (4 + 22 * load) * (1 + 0.06 * p) + noise / 4;
        fields.set(kPlotted[p], decimals(u, 1));
        fields.set(kPlotted[3 + p], decimals(i, 2));
        fields.set(kPlotted[6 + p], decimals(u * i * 0.93, 1));
    }
    if (hours > 15 && hours < 15 + 1.0 / 60) fields.set(Field::CurrentB, QStringLiteral("4.83?"));
    return testing::readingFrom(FrameKind::Kkk, QDateTime::fromMSecsSinceEpoch(kStart + n * kEvery),
                                fields);
}

void fill(TrendWindow& window, qint64 frames) {
    for (qint64 n = 0; n < frames; ++n) {
        const double hours = n * kEvery / 3'600'000.0;
        if (hours > 9 && hours < 9 + 25.0 / 60) continue;  // the pause
        window.addReading(frameOfTheDay(n));
        if (n % 5000 == 0) QCoreApplication::processEvents();
    }
}

bool shoot(TrendWindow& window, const QDir& folder, const QString& name) {
    window.repaint();
    QCoreApplication::processEvents();
    const QString path = folder.filePath(name);
    if (window.grab().save(path)) return true;
    std::fprintf(stderr, "trend_window_shots: cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: trend_window_shots FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists() && !QDir().mkpath(folder.path())) return 1;

    TrendWindow day;
    day.resize(900, 600);
    day.show();
    fill(day, 24 * 3600 * 1000 / kEvery);
    bool ok = true;
    for (const auto& [minutes, name] : {std::pair{1440, "trends-24h.png"},
                                        {360, "trends-6h.png"},
                                        {60, "trends-60min.png"},
                                        {5, "trends-5min.png"}}) {
        day.setSpanMinutes(minutes);
        ok &= shoot(day, folder, QString::fromLatin1(name));
    }

    day.setSpanMinutes(1440);
    day.repaint();
    const TrendGeometry& g = day.plot()->layout().geometry;
    const QPointF at(g.left + g.width * 0.62, day.plot()->height() / 2);
    QMouseEvent move(QEvent::MouseMove, at, day.plot()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(day.plot(), &move);
    ok &= shoot(day, folder, QStringLiteral("trends-readout.png"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(day.plot(), &leave);

    day.resize(day.minimumSizeHint().width(), 420);
    ok &= shoot(day, folder, QStringLiteral("trends-narrow.png"));

    TrendWindow fitted;
    fitted.resize(900, 600);
    fitted.setSpanMinutes(1440);
    fitted.show();
    fill(fitted, 100'000 / kEvery);
    ok &= shoot(fitted, folder, QStringLiteral("trends-fitted.png"));
    return ok ? 0 : 1;
}
