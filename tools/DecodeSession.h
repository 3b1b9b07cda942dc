#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <array>
#include <functional>
#include <memory>

#include "core/DisplayFields.h"
#include "core/PinState.h"
#include "decode/FrameDecoders.h"
#include "diagram/DiagramCanvas.h"
#include "receive/ChunkStore.h"
#include "receive/ReceivePath.h"

namespace orvek {

// The window's receive path and decoders without the window: the same ChunkStore and display
// fields (ProcessingOff unticked, both vector boxes ticked), drawing on the canvas given (the tool
// gives a 409 x 409 VectorDiagram). Every action
// of the receive path that changes something is handed to `report` as one JSON object:
//   a decode:      {"event": "kkk"|"tech", "error": null|text, "fields": {...}, "views": {...},
//                   "vectors": [{"angle", "arrow", "color", "label", "length", "width"}...]}
//   a status line: {"event": "status", "fields": {"DeviceTime": text}, "sent": "b"}
class DecodeSession : private DisplayObserver, private DiagramCanvas {
  public:
    using Report = std::function<void(const QJsonObject&)>;

    DecodeSession(DiagramCanvas& canvas, Report report);
    ~DecodeSession() override;

    // One receive event: the bytes become one chunk, a byte per character.
    void feed(const QByteArray& bytes);

    const DisplayFields& fields() const { return fields_; }

  private:
    void decodeFrame(const char* event, void (*decoder)(DecodeContext&));
    void sendCommand(char command);

    // What a decode writes, seen as it happens.
    void fieldChanged(Field f, const QString& text) override;
    void viewReplaced(View v, const QString& text) override;
    void viewAppended(View v, const QString& chunk) override;

    // The decoders draw through here, so the phase vectors are seen; the grid's rays are drawn
    // inside the canvas's own reset.
    void resetDiagram() override { canvas_.resetDiagram(); }
    void drawVector(int angle, int width, QColor color, int length, const QString& STR,
                    int STRL) override;
    void presentDiagram() override { canvas_.presentDiagram(); }
    int radius() const override { return canvas_.radius(); }
    void setReferenceAngle(int angle) override { canvas_.setReferenceAngle(angle); }

    DiagramCanvas& canvas_;
    Report report_;
    DisplayFields fields_;
    PinState pin_;
    ChunkStore store_;
    DecodeContext context_;
    std::unique_ptr<ReceivePath> path_;

    bool recording_ = false;
    QJsonObject written_;
    std::array<bool, kViewCount> viewsSet_{};
    QJsonArray vectors_;
};

}  // namespace orvek
