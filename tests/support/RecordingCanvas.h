#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/DiagramCanvas.h"

namespace orvek::testing {

// A diagram that writes down what it is asked to do, in order, instead of drawing.
class RecordingCanvas : public DiagramCanvas {
  public:
    struct Vector {
        int angle = 0;
        int width = 0;
        int length = 0;
        VectorColor color;
        QString label;
        bool arrow = false;
    };

    explicit RecordingCanvas(int r = 174) : r_(r) {}

    void resetDiagram() override {
        log << QStringLiteral("reset");
        ++resets;
        vectors.clear();
    }
    void drawVector(int angle, int width, VectorColor color, int length, const QString& label,
                    bool arrow) override {
        log << QStringLiteral("draw %1 %2 %3 %4 %5 %6")
                   .arg(angle)
                   .arg(width)
                   .arg(color.name())
                   .arg(length)
                   .arg(label)
                   .arg(arrow ? 1 : 0);
        vectors.append({angle, width, length, color, label, arrow});
    }
    void presentDiagram() override {
        log << QStringLiteral("present");
        ++presents;
    }
    int radius() const override { return r_; }
    void setReferenceAngle(int angle) override { log << QStringLiteral("ref %1").arg(angle); }

    QStringList draws() const { return log.filter(QStringLiteral("draw ")); }

    QStringList log;        // "reset", "ref 0", "draw 0 1 #ffff00 174 Ua 1", "present", ...
    QList<Vector> vectors;  // drawn since the last reset
    int resets = 0;
    int presents = 0;

  private:
    int r_;
};

}  // namespace orvek::testing
