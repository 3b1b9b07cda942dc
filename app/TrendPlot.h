#pragma once

#include <QHash>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "analysis/Events.h"
#include "analysis/PlotSeries.h"
#include "analysis/Quality.h"
#include "app/TrendSeries.h"
#include "record/TrendLayout.h"
#include "record/TrendScale.h"

namespace orvek {

// What the plots read: a recording's series, the rule that breaks their lines, and what the
// analysis found in it. The window owns it and tells the plot when it changed.
struct TrendPlotSource {
    analysis::PlotSeries* series = nullptr;  // none: nothing to show
    qint64 silenceMs = kTrendSilenceMsecs;   // a spacing longer than this breaks a line
    std::vector<analysis::Event> events;
    std::vector<analysis::Gap> gaps;
    double nominalVoltage = 230;  // for the limit lines
    double nominalFrequency = 50;
};

// A mark on the events' strip under the plots.
enum class TrendMarkKind { Dip, Swell, Interruption, Gap };
QColor trendMarkColour(TrendMarkKind kind);
struct TrendMark {
    TrendMarkKind kind;
    int x0, x1;        // the pixels it covers, both included
    std::size_t item;  // the event's (or, for a gap, the gap's) place in the source's list
};
// Where the source's events and gaps fall on the strip, gaps first so that events are drawn over
// them.
std::vector<TrendMark> trendMarks(const TrendPlotSource& source, const TrendGeometry& g);

// The stacked plots against PC time: one column of lowest, highest, first and last value per
// pixel, read from the series' pyramids, so a paint costs in proportion to the width whatever the
// span. The wheel zooms about the pointer, a drag with the left button pans, a drag with the right
// button (or with Shift) selects a span; the plot only asks, through its signals, and the window
// decides what is shown.
class TrendPlot : public QWidget {
    Q_OBJECT
  public:
    explicit TrendPlot(QWidget* parent = nullptr);

    void setSource(const TrendPlotSource* source);
    // The source's readings changed (appended, dropped, or another recording).
    void dataChanged();
    void setRange(const TrendRange& shown);
    const TrendRange& range() const { return range_; }
    // Indices into trendGroups(), top to bottom.
    void setGroups(const std::vector<int>& groups);
    const std::vector<int>& groups() const { return groups_; }
    void setBandsShown(bool shown);
    bool bandsShown() const { return bands_; }
    // The moment the diagram shows, drawn as a line; none: no line.
    void setMoment(std::optional<qint64> msecs);

    // The layout as the next paint draws it, the columns brought up to date for it.
    const TrendLayout& layout();
    // Series s of plot `panel` over the columns left of the frame to its right edge.
    const analysis::SeriesColumns& columns(int panel, int s);
    const std::vector<TrendMark>& marks();
    // The reading the plots show at x (the nearest to the column's middle on a line or in it),
    // the column's middle time, and the line under the plots that says what it holds.
    std::optional<std::size_t> readingAt(int x, qint64* atMsecs = nullptr);
    QString readoutText(int x);
    // The time at x, and the x of a time.
    qint64 timeAt(int x);
    // The plots as drawn, without the pointer's and the moment's lines and the selection.
    QImage picture();

    // What the tooltip over a mark of the events' strip says.
    std::function<QString(const TrendMark&)> describeMark;

  signals:
    // The readout under the pointer changed; empty when the pointer left the plots.
    void readoutChanged(const QString& text);
    // The pointer is over column x of the plots.
    void pointerAt(int x);
    void zoomRequested(double fraction, double steps);
    // A drag with the left button: `from` moved by `fraction` of its length (positive: later).
    void panRequested(const TrendRange& from, double fraction);
    void spanSelected(qint64 a, qint64 b);
    void menuRequested(const QPoint& global);
    // A paint has finished: the plots are on screen.
    void painted();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    enum class Drag { None, Pan, Select };
    struct PanelSeries {
        std::vector<TrendTrace> traces;
        std::vector<analysis::SeriesColumns> columns;
    };

    void refresh();
    void computeColumns(const TrendGeometry& g);
    void tellReadout();
    void updateStrip(std::optional<int> x);
    std::optional<int> momentX();
    std::vector<double> bandsOf(int panel) const;
    void paintSeries(QPainter& p, const TrendPanel& panel, const TrendTrace& trace,
                     const analysis::SeriesColumns& c, const TrendGeometry& g);
    int offsetAt(qint64 msecs) const;

    const TrendPlotSource* source_ = nullptr;
    TrendRange range_{0, 15 * 60'000, false};
    std::vector<int> groups_;
    bool bands_ = false;
    std::optional<qint64> moment_;

    std::vector<PanelSeries> panels_;
    std::vector<std::size_t> bounds_;  // the columns' first readings, and the end of the last
    TrendGeometry columnsFor_;         // the geometry the columns were made for
    bool columnsValid_ = false;
    TrendLayout layout_;
    bool laidOut_ = false;
    std::vector<TrendMark> marks_;
    QHash<QString, int> textWidths_;  // in the plot's font

    std::optional<int> pointerX_;
    QString readout_;
    Drag drag_ = Drag::None;
    QPoint pressAt_;
    TrendRange pressRange_;
    std::optional<int> selectX_;  // the other end of the selection
    bool moved_ = false;          // the press became a drag
};

}  // namespace orvek
