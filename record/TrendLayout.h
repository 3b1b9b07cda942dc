#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "record/TrendScale.h"

namespace orvek {

// How wide a text is and how tall a line, in the font the plots are drawn in.
struct TrendTextMetrics {
    std::function<int(const QString&)> width;
    int height = 16;
};

enum class TrendLabelKind { Legend, Value, Time, NoData };

// A text and the whole box it is drawn in.
struct TrendLabel {
    TrendLabelKind kind;
    int plot;
    QRect rect;
    QString text;
};

// What one of the stacked plots shows: its series' names for the legend ("Ua"), its unit, and the
// lowest and highest value its axis must hold (the series' unmarked values in the shown span and
// any limit lines shown); none when it has no value there.
struct TrendPanelInput {
    std::vector<QString> names;
    QString unit;
    std::optional<std::pair<double, double>> range;
};

// One of the stacked plots.
struct TrendPanel {
    QRect frame;                    // the frame; the values are drawn inside it
    std::optional<TrendAxis> axis;  // none: no value in the shown range
    std::vector<int> stepY;         // the y of each of the axis's steps, lowest value first
    std::vector<QRect> strokes;     // each series' stroke in the legend; empty when it did not fit
    // The y of a value, the axis's ends on the first and last pixel inside the frame.
    double yOf(double value) const;
};

// Everything the paint draws except the values themselves: the frames, the grid, the labels and
// the strip under the plots where events and gaps are marked. The plots share one time axis,
// labelled under the lowest. Labels are placed legends first, then values, then times; one that
// would cross the widget's edge or overlap a label already placed is left out, so every label
// shown is whole.
struct TrendLayout {
    TrendGeometry geometry;  // shared by the plots
    std::vector<TrendPanel> panels;
    std::vector<int> tickX;  // time grid lines
    qint64 tickStepMsecs = 0;
    std::vector<TrendLabel> labels;
    QRect marks;  // the events' strip: as wide as the frames, under the lowest
};

struct TrendLayoutInput {
    QSize size;
    TrendTextMetrics text;
    TrendRange shown;
    std::vector<TrendPanelInput> panels;
    // The local clock's seconds east of UTC at a time, for the time labels.
    std::function<int(qint64 msecs)> offsetAt;
    int marksHeight = 7;
};

TrendLayout layoutTrends(const TrendLayoutInput& in);

}  // namespace orvek
