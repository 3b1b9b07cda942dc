#pragma once

#include <QColor>
#include <QDateTime>
#include <QWidget>
#include <algorithm>
#include <array>

#include "core/DisplayFields.h"
#include "record/TrendHistory.h"
#include "record/TrendScale.h"

class QComboBox;

namespace orvek {

// The phase colours of the trends: a dark gold for A (the diagram's yellow is unreadable on
// white), green for B, red for C.
QColor trendPhaseColour(int phase);

// The three stacked plots: voltages, currents, active powers against PC time. A paint reads the
// history's pixel columns, never the samples, so it costs in proportion to the width.
class TrendPlot : public QWidget {
    Q_OBJECT
  public:
    explicit TrendPlot(const TrendHistory& history, QWidget* parent = nullptr);

    // A sample was added to the history (`restarted`: the history began anew).
    void sampleAdded(bool restarted);
    // The history's span changed: the columns are rebuilt at the next paint.
    void spanChanged();
    const TrendColumns& columns() const { return columns_; }

    // The left and right margins around each plot's drawing area.
    static constexpr int kLeft = 64;
    static constexpr int kRight = 12;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Pixel columns inside a plot's frame: one per column of the history.
    int dataWidth() const { return std::max(1, width() - kLeft - kRight - 2); }
    void rebuild();

    const TrendHistory& history_;
    TrendColumns columns_;
    bool stale_ = true;  // the columns no longer match the history or the width
};

// The trends window: separate, non-modal, one per main window. Give it every frame that decodes
// completely (addFrame); while hidden it only keeps the history, and draws nothing.
class TrendWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::array<int, 4> kSpans{5, 15, 30, 60};  // minutes

    explicit TrendWindow(QWidget* parent = nullptr);

    // One frame that decoded completely, with the fields as the window shows them after it.
    void addFrame(const QDateTime& pcTime, const DisplayFields& fields);
    void addSample(const TrendSample& sample);

    // One of kSpans; sets the span control and the history's length. False for any other value.
    bool setSpanMinutes(int minutes);
    int spanMinutes() const { return history_.spanMinutes(); }

    const TrendHistory& history() const { return history_; }
    TrendPlot* plot() const { return plot_; }
    QComboBox* spanBox() const { return spanBox_; }

  private:
    TrendHistory history_;
    TrendPlot* plot_;
    QComboBox* spanBox_;
};

}  // namespace orvek
