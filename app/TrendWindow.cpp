#include "app/TrendWindow.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "core/ValueRules.h"
#include "record/ReadingsRow.h"
#include "record/ViewExport.h"

namespace orvek {
namespace {

const QString kSavePicture = QStringLiteral("Сохранить картинку…");
const QString kSaveData = QStringLiteral("Сохранить данные…");
const QString kReadoutHint =
    QStringLiteral("Наведите указатель на график: здесь появятся значения трёх фаз в тот момент");

QString spanText(int minutes) {
    return minutes > 60 ? decimalText(minutes / 60) + QStringLiteral(" ч")
                        : decimalText(minutes) + QStringLiteral(" мин");
}

}  // namespace

QColor trendPhaseColour(int phase) {
    switch (phase) {
        case 0:
            return QColor(184, 134, 11);
        case 1:
            return QColor(0, 128, 0);
        default:
            return QColor(200, 0, 0);
    }
}

TrendPlot::TrendPlot(const TrendHistory& history, QWidget* parent)
    : QWidget(parent), history_(history) {
    setObjectName(QStringLiteral("trendPlot"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setMinimumSize(320, 300);
}

void TrendPlot::sampleAdded(bool restarted) {
    laidOut_ = false;
    if (!isVisible() || window()->isMinimized()) {
        stale_ = true;  // nothing is drawn; the next paint catches up from the history
        return;
    }
    if (restarted) stale_ = true;
    if (!stale_) columns_.add(history_.samples().back());
    update();
}

void TrendPlot::setSpanMsecs(qint64 msecs) {
    span_ = msecs;
    laidOut_ = false;
    update();
}

void TrendPlot::forgetColumns() {
    stale_ = true;
    laidOut_ = false;
    update();
}

void TrendPlot::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        textWidths_.clear();
        laidOut_ = false;
    }
    QWidget::changeEvent(event);
}

void TrendPlot::resizeEvent(QResizeEvent* event) {
    laidOut_ = false;
    QWidget::resizeEvent(event);
}

void TrendPlot::ensureColumns(const TrendGeometry& g) {
    // One column per pixel inside the frame, and one more for the line in from the left edge.
    if (!stale_ && columns_.columnMsecs() == g.columnMsecs && columns_.maxColumns() == g.width + 1)
        return;
    columns_.rebuild(history_.samples(), history_.firstAtOrAfter(g.columnStart(g.firstIndex - 1)),
                     g.columnMsecs, g.width + 1);
    stale_ = false;
}

void TrendPlot::refresh() {
    if (laidOut_) return;
    TrendLayoutInput in;
    in.size = size();
    // Measuring a text shapes it, a good part of a layout's cost; the same few dozen labels come
    // back frame after frame.
    in.text = {[this](const QString& text) {
                   const auto known = textWidths_.constFind(text);
                   if (known != textWidths_.cend()) return *known;
                   if (textWidths_.size() > 1000) textWidths_.clear();
                   const int w = fontMetrics().horizontalAdvance(text);
                   textWidths_.insert(text, w);
                   return w;
               },
               fontMetrics().height()};
    in.shown = shownRange();
    in.offsetAt = [this](qint64 msecs) {
        return zone_.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()));
    };
    // The value axes set the left margin, and the margin the columns the values are read from;
    // widths of labels seldom change, so this settles at the first or second pass.
    TrendGeometry g = layout_.geometry;
    if (g.width <= 2) g = trendGeometry(in.shown, 64, std::max(2, width() - 100));
    for (int pass = 0; pass < 3; ++pass) {
        g = trendGeometry(in.shown, g.left, g.width);
        ensureColumns(g);
        for (int k = 0; k < 3; ++k)
            in.ranges[k] = columns_.range(g.firstIndex, g.lastIndex(), 3 * k, 3 * k + 3);
        layout_ = layoutTrends(in);
        if (layout_.geometry.left == g.left && layout_.geometry.width == g.width) break;
        g = layout_.geometry;
    }
    ensureColumns(layout_.geometry);
    laidOut_ = true;
}

const TrendLayout& TrendPlot::layout() {
    refresh();
    return layout_;
}

TrendReadout TrendPlot::readoutAt(int x) {
    return trendReadout(history_, layout().geometry, x);
}

QString TrendPlot::readoutText(int x) {
    return trendReadoutText(readoutAt(x), zone_);
}

QImage TrendPlot::picture() {
    const std::optional<int> pointer = pointerX_;
    pointerX_.reset();
    const QImage image = grab().toImage();
    pointerX_ = pointer;
    return image;
}

// Only the columns the pointer's line leaves and enters are painted again; the raster engine
// clips the rest, which saves about a fifth of a whole paint per move (trend_window_bench).
void TrendPlot::updatePointerStrip() {
    if (pointerX_) update(QRect(*pointerX_, 0, 1, height()));
}

void TrendPlot::mouseMoveEvent(QMouseEvent* event) {
    updatePointerStrip();
    pointerX_ = event->position().toPoint().x();
    updatePointerStrip();
    tellReadout();
}

void TrendPlot::leaveEvent(QEvent* event) {
    updatePointerStrip();
    pointerX_.reset();
    tellReadout();
    QWidget::leaveEvent(event);
}

void TrendPlot::tellReadout() {
    const QString text =
        pointerX_ && layout().geometry.inside(*pointerX_) ? readoutText(*pointerX_) : QString();
    if (text == readout_) return;
    readout_ = text;
    emit readoutChanged(text);
}

void TrendPlot::paintEvent(QPaintEvent*) {
    refresh();
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const TrendGeometry& g = layout_.geometry;
    const QPen gridPen(QColor(225, 225, 225), 1);
    const QPen framePen(QColor(150, 150, 150), 1);

    for (const TrendPanel& panel : layout_.panels) {
        p.setPen(framePen);
        p.drawRect(panel.frame.adjusted(0, 0, -1, -1));
        p.setPen(gridPen);
        for (int x : layout_.tickX)
            p.drawLine(x, panel.frame.top() + 1, x, panel.frame.bottom() - 1);
        for (std::size_t j = 1; j + 1 < panel.stepY.size(); ++j)
            p.drawLine(panel.frame.left() + 1, panel.stepY[j], panel.frame.right() - 1,
                       panel.stepY[j]);
        for (int s = 0; s < 3; ++s)
            if (!panel.strokes[s].isNull()) p.fillRect(panel.strokes[s], trendPhaseColour(s));
    }
    for (const TrendLabel& label : layout_.labels) {
        p.setPen(label.kind == TrendLabelKind::Legend ? Qt::black : Qt::darkGray);
        p.drawText(label.rect, Qt::AlignCenter, label.text);
    }

    // The columns drawn: those inside the frame and the one left of it, for the line coming in.
    const int from =
        static_cast<int>(std::max<qint64>(0, g.firstIndex - 1 - columns_.firstIndex()));
    const int to = static_cast<int>(
        std::min<qint64>(columns_.count(), g.lastIndex() - columns_.firstIndex() + 1));
    std::vector<QLineF> lines;
    std::vector<QPointF> points;
    for (int k = 0; k < 3; ++k) {
        const TrendPanel& panel = layout_.panels[k];
        if (!panel.axis) continue;
        p.save();
        p.setClipRect(panel.frame.adjusted(1, 1, -1, -1));
        for (int s = 0; s < 3; ++s) {
            lines.clear();
            points.clear();
            bool havePrev = false;
            QPointF prev;
            for (int i = from; i < to; ++i) {
                const TrendCell& c = columns_.cell(i, 3 * k + s);
                if (!c.has) continue;
                const double x = g.xOfIndex(columns_.firstIndex() + i) + 0.5;
                const QPointF first(x, panel.yOf(c.first));
                if (c.joined && havePrev)
                    lines.emplace_back(prev, first);
                else
                    points.push_back(first);  // a lone value is still seen
                if (c.lo != c.hi) lines.emplace_back(x, panel.yOf(c.lo), x, panel.yOf(c.hi));
                prev = QPointF(x, panel.yOf(c.last));
                havePrev = true;
            }
            // One-pixel lines take the raster engine's fast path, at half the cost of wider ones
            // (trend_window_bench); a lone value gets a bigger dot so it is still seen.
            p.setPen(QPen(trendPhaseColour(s), 1));
            p.drawLines(lines.data(), static_cast<int>(lines.size()));
            p.setPen(QPen(trendPhaseColour(s), 3));
            p.drawPoints(points.data(), static_cast<int>(points.size()));
        }
        p.restore();
    }

    if (pointerX_ && g.inside(*pointerX_)) {
        p.setPen(QPen(QColor(110, 110, 110), 1, Qt::DotLine));
        for (const TrendPanel& panel : layout_.panels)
            p.drawLine(*pointerX_, panel.frame.top() + 1, *pointerX_, panel.frame.bottom() - 1);
    }
    // New samples move the values under a pointer that stands still.
    if (pointerX_) tellReadout();
}

TrendWindow::TrendWindow(QWidget* parent, TrendWindowDeps deps)
    : QWidget(parent, Qt::Window),
      deps_(std::move(deps)),
      plot_(new TrendPlot(history_, this)),
      spanBox_(new QComboBox(this)),
      readout_(new QLabel(kReadoutHint, this)),
      idleText_(kReadoutHint),
      notices_(this, deps_.show),
      dialogs_(deps_.dialogs
                   ? deps_.dialogs
                   : std::make_shared<FileDialogs>(QDir::homePath(), deps_.chooseSaveFile)) {
    setWindowTitle(QStringLiteral("Графики — ORVEK"));
    spanBox_->setObjectName(QStringLiteral("trendSpan"));
    for (int minutes : kSpans) spanBox_->addItem(spanText(minutes), minutes);
    plot_->setSpanMsecs(qint64(kDefaultSpan) * 60'000);
    spanBox_->setCurrentIndex(spanBox_->findData(kDefaultSpan));
    connect(spanBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        plot_->setSpanMsecs(qint64(spanBox_->itemData(index).toInt()) * 60'000);
    });

    // Two lines' room whatever it says, so a readout never resizes the plots under the pointer.
    readout_->setObjectName(QStringLiteral("trendReadout"));
    readout_->setWordWrap(true);
    readout_->setTextFormat(Qt::PlainText);
    readout_->setFixedHeight(2 * readout_->fontMetrics().lineSpacing() + 4);
    readout_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(plot_, &TrendPlot::readoutChanged, this, &TrendWindow::showReadout);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Период:"), this));
    bar->addWidget(spanBox_);
    bar->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(plot_, 1);
    layout->addWidget(readout_);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const std::unique_ptr<QMenu> menu(createMenu());
        menu->exec(mapToGlobal(at));
    });
    resize(900, 600);
}

void TrendWindow::addReading(const Reading& reading) {
    addSample(trendSample(reading));
}

void TrendWindow::addSample(const TrendSample& sample) {
    const qint64 dropped = history_.droppedByCount();
    plot_->sampleAdded(history_.add(sample));
    if ((dropped == 0) != (history_.droppedByCount() == 0) && readout_->text() == idleText_)
        showReadout(QString());
}

bool TrendWindow::setSpanMinutes(int minutes) {
    const int index = spanBox_->findData(minutes);
    if (index < 0) return false;
    spanBox_->setCurrentIndex(index);  // the box's signal sets the plots' span
    return true;
}

QMenu* TrendWindow::createMenu() {
    auto* menu = new QMenu(this);
    menu->addAction(kSavePicture, this, [this] { savePicture(); });
    const TrendRange shown = shownRange();
    QAction* data = menu->addAction(kSaveData, this, [this] { saveData(); });
    data->setEnabled(history_.firstAtOrAfter(shown.start) < history_.size());
    return menu;
}

QString TrendWindow::chooseSaveFile(const QString& caption, const QString& suffix) {
    const qint64 newest =
        history_.empty() ? QDateTime::currentMSecsSinceEpoch() : history_.samples().back().msecs;
    return dialogs_->saveFile(
        this, caption,
        QStringLiteral("orvek-trends-%1%2")
            .arg(fileTimeStamp(QDateTime::fromMSecsSinceEpoch(newest, QTimeZone::systemTimeZone())),
                 suffix));
}

void TrendWindow::savePicture() {
    // What was on screen when asked, not what the frames made of it while the dialog was open.
    const QImage image = plot_->picture();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    const bool encoded = !image.isNull() && image.save(&buffer, "PNG");
    const QString path = chooseSaveFile(kSavePicture, QStringLiteral(".png"));
    if (path.isEmpty()) return;
    const QString why = encoded ? writeWholeFile(path, png) : QStringLiteral("нет изображения");
    if (!why.isEmpty())
        notices_.post(QStringLiteral("Картинка графиков не сохранена: %1 (%2)").arg(why, path));
}

void TrendWindow::saveData() {
    const TrendRange shown = shownRange();
    const QByteArray csv = trendCsv(history_, shown.start, shown.end, QTimeZone::systemTimeZone());
    const QString path = chooseSaveFile(kSaveData, QStringLiteral(".csv"));
    if (path.isEmpty()) return;
    const QString why = writeWholeFile(path, csv);
    if (!why.isEmpty())
        notices_.post(QStringLiteral("Данные графиков не сохранены: %1 (%2)").arg(why, path));
}

void TrendWindow::showReadout(const QString& text) {
    // Frames faster than the history holds for a day push its oldest out early: the plots then
    // show less than the span, and this says why.
    idleText_ = history_.droppedByCount() == 0
                    ? kReadoutHint
                    : kReadoutHint + QStringLiteral(
                                         ". Старые значения отброшены: история держит "
                                         "не больше %1 кадров")
                                         .arg(decimalText(TrendHistory::kMaxSamples));
    readout_->setText(text.isEmpty() ? idleText_ : text);
}

}  // namespace orvek
