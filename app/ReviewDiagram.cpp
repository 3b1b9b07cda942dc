#include "app/ReviewDiagram.h"

#include <QDateTime>
#include <QLabel>
#include <QTimeZone>
#include <QVBoxLayout>

#include "analysis/Derived.h"
#include "app/DiagramSurface.h"
#include "app/TrendSeries.h"
#include "decode/DecodeWriter.h"
#include "diagram/VectorDiagram.h"

namespace orvek {
namespace {

using analysis::Quantity;
using analysis::seriesOf;

constexpr Field kVoltageAngles[3] = {Field::AngleUA, Field::AngleUB, Field::AngleUC};
constexpr Field kCurrentAngles[3] = {Field::AngleIA, Field::AngleIB, Field::AngleIC};

// The value of `s` at reading i, or at the nearest reading that has one (a kkk row carries no
// frequency), as the pane writes it.
QString valueOf(analysis::PlotSeries& series, analysis::SeriesId s, std::size_t i) {
    const auto j = analysis::nearestWithValue(series, s, i, 5000);
    return j ? trendValueText(series.values(s)[*j]) : QStringLiteral("—");
}

}  // namespace

ReviewDiagram::ReviewDiagram(QWidget* parent)
    : QWidget(parent),
      diagram_(std::make_unique<VectorDiagram>(kSide, kSide)),
      surface_(new DiagramSurface(this)),
      values_(new QLabel(this)) {
    setObjectName(QStringLiteral("reviewDiagram"));
    surface_->setObjectName(QStringLiteral("reviewDiagramSurface"));
    surface_->setFixedSize(kSide, kSide);
    values_->setObjectName(QStringLiteral("reviewDiagramValues"));
    values_->setTextFormat(Qt::PlainText);
    values_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    values_->setWordWrap(true);
    values_->setFixedWidth(kSide);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(surface_);
    layout->addWidget(values_, 1);
    diagram_->onPresent = [this](const QImage& picture) {
        surface_->setPicture(picture, diagram_->presentedChange());
    };
    diagram_->presentDiagram();
    values_->setText(QStringLiteral("Векторы в момент под указателем"));
}

ReviewDiagram::~ReviewDiagram() = default;

void ReviewDiagram::showReading(analysis::PlotSeries& series, std::optional<std::size_t> i) {
    const analysis::Recording& r = series.recording();
    if (i && *i >= r.size()) i.reset();
    if (i == reading_ && i) return;
    reading_ = i;
    if (!i) {
        diagram_->resetDiagram();
        diagram_->presentDiagram();
        values_->setText(QStringLiteral("Векторы в момент под указателем"));
        return;
    }
    // The decoders' own drawing of a frame's vectors, from the angles the reading carried, so
    // the pane draws what the main window drew: the same rounding, colours, lengths and labels.
    DecodeOutput out;
    DecodeInputs inputs;
    inputs.radius = diagram_->radius();
    runDecode(out, inputs, [&](DecodeWriter& w) {
        for (int k = 0; k < 3; ++k) {
            const float u = r.value(analysis::phaseOf(Quantity::AngleUA, k), *i);
            const float c = r.value(analysis::phaseOf(Quantity::AngleIA, k), *i);
            w.set(kVoltageAngles[k], analysis::hasValue(u) ? trendValueText(u) : QString());
            w.set(kCurrentAngles[k], analysis::hasValue(c) ? trendValueText(c) : QString());
        }
        w.resetDiagram();
        const std::uint8_t mark = r.wiring[*i];
        drawPhaseVectors(w, mark == analysis::kWiringUnknown ? QChar() : QChar(mark));
        w.presentDiagram();
    });
    applyDecode(out, scratch_, diagram_.get());
    // An angle that is no number ends the drawing there: what was drawn is still shown.
    if (!out.ok()) diagram_->presentDiagram();
    values_->setText(reviewReadingText(series, *i));
}

QString reviewReadingText(analysis::PlotSeries& series, std::size_t i) {
    const analysis::Recording& r = series.recording();
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(r.time[i], QTimeZone(r.offset[i] * 60));
    QString text = t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz")) +
                   (r.isTech(i) ? QStringLiteral(" (технический кадр)") : QString()) +
                   (r.isMarked(i) ? QStringLiteral(", отмечено проверкой") : QString());
    const bool lineToLine = r.wiring[i] == analysis::kWiringLineToLine;
    for (int k = 0; k < 3; ++k) {
        const QChar phase(QLatin1Char(static_cast<char>('a' + k)));
        const QString u = lineToLine ? QStringLiteral("U") + QString(phase) +
                                           QChar(QLatin1Char(static_cast<char>('a' + (k + 1) % 3)))
                                     : QStringLiteral("U") + phase;
        text += QStringLiteral("\n%1 %2 В  I%3 %4 А  φ %5°")
                    .arg(u, valueOf(series, seriesOf(analysis::phaseOf(Quantity::VoltageA, k)), i),
                         QString(phase),
                         valueOf(series, seriesOf(analysis::phaseOf(Quantity::CurrentA, k)), i),
                         valueOf(series, seriesOf(analysis::phaseOf(Quantity::AngleUIA, k)), i));
    }
    // Worked out for this reading alone: the pane follows the pointer, and making a derived
    // column of a week for one value would cost a good part of a second.
    const analysis::PowerTotals power = analysis::powerTotals(r, i);
    const analysis::Sequence u = analysis::voltageSequence(r, i);
    text += QStringLiteral("\nIN %1 А  |Ia+Ib+Ic| %2 А")
                .arg(valueOf(series, seriesOf(Quantity::CurrentN), i),
                     trendFigureText(analysis::currentVectorSum(r, i), 2));
    text += QStringLiteral("\nP %1 Вт  Q %2 вар  S %3 В·А")
                .arg(trendFigureText(power.p, 1), trendFigureText(power.q, 1),
                     trendFigureText(power.s, 1));
    text += QStringLiteral("\nf %1 Гц  u2 %2 %  u0 %3 %")
                .arg(valueOf(series, seriesOf(Quantity::Frequency), i), trendFigureText(u.u2, 2),
                     trendFigureText(u.u0, 2));
    return text;
}

}  // namespace orvek
