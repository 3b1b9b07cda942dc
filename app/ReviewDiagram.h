#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "analysis/PlotSeries.h"
#include "core/DisplayFields.h"

class QLabel;

namespace orvek {

class DiagramSurface;
class VectorDiagram;

// The phasor diagram at one reading of a recording, in a pane of the trends window: drawn by the
// main window's diagram code from the reading's angles, as the window drew it when the frame
// came, with the reading's time and values beside it.
class ReviewDiagram : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSide = 280;

    explicit ReviewDiagram(QWidget* parent = nullptr);
    ~ReviewDiagram() override;

    // Reading i of the series' recording; none: the blank diagram and a hint.
    void showReading(analysis::PlotSeries& series, std::optional<std::size_t> i);
    std::optional<std::size_t> reading() const { return reading_; }

    DiagramSurface* surface() const { return surface_; }
    QLabel* values() const { return values_; }

  private:
    std::unique_ptr<VectorDiagram> diagram_;
    DisplayFields scratch_;  // the fields the decoders' drawing steps write besides the vectors
    DiagramSurface* surface_;
    QLabel* values_;
    std::optional<std::size_t> reading_;
};

// What the pane says of reading i: its time, then each phase's voltage, current and angle, the
// powers, the frequency and the unbalance.
QString reviewReadingText(analysis::PlotSeries& series, std::size_t i);

}  // namespace orvek
