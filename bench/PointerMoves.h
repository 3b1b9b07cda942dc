#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include "app/TrendPlot.h"

namespace orvek {

// The pointer moved across the plot once an iteration, a different column each time, and the
// event loop left to paint what the move asked for: the readout, the diagram, the strips.
inline void movePointerAcross(benchmark::State& state, TrendPlot* plot) {
    const TrendGeometry& g = plot->layout().geometry;
    int k = 0;
    for (auto _ : state) {
        const QPointF at(g.left + (k++ * 37) % g.width, plot->height() / 2);
        QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(plot, &move);
        QCoreApplication::processEvents();  // the loop paints what was asked
    }
}

}  // namespace orvek
