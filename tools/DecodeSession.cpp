#include "tools/DecodeSession.h"

#include <QJsonArray>
#include <QJsonValue>
#include <array>

#include "core/DiagramCanvas.h"

namespace orvek {

DecodeSession::DecodeSession(DiagramCanvas& canvas, Report report)
    : session_(SessionDeps{}), report_(std::move(report)) {
    // As the window leaves them after its creation.
    session_.startFresh();
    DisplayFields& f = session_.fields();
    f.setTicked(CheckBox::ProcessingOff, false);
    f.setTicked(CheckBox::ShowVoltageVectors, true);
    f.setTicked(CheckBox::ShowCurrentVectors, true);
    // Nothing shows the terminal here, and a live input would make it grow without end.
    session_.setTerminalKept(false);
    session_.setDiagram(&canvas);

    QObject::connect(&session_, &Session::frameDecoded, &session_,
                     [this](FrameKind kind, const DecodeOutput& out) { decoded(kind, out); });
    QObject::connect(
        &session_, &Session::statusLineAnswered, &session_, [this](const QString& deviceTime) {
            report_(QJsonObject{{"event", "status"},
                                {"fields", QJsonObject{{fieldName(Field::DeviceTime), deviceTime}}},
                                {"sent", "b"}});
        });
}

void DecodeSession::feed(const QByteArray& bytes, bool lineBusy) {
    // Failures are reported with their decode; reception goes on regardless.
    session_.receiveChunk(bytes, lineBusy);
}

void DecodeSession::portOpened() {
    session_.connectionStarted();
}

void DecodeSession::decoded(FrameKind kind, const DecodeOutput& output) {
    QJsonObject written;
    std::array<bool, kViewCount> viewsTouched{};
    QJsonArray vectors;
    for (const DecodeStep& s : output.steps) {
        switch (s.kind) {
            case DecodeStep::Kind::SetField:
                written.insert(fieldName(s.field), s.text);
                break;
            case DecodeStep::Kind::SetView:
            case DecodeStep::Kind::AppendView:
                viewsTouched[static_cast<int>(s.view)] = true;
                break;
            case DecodeStep::Kind::DrawVector:
                vectors.append(QJsonObject{{"angle", s.angle},
                                           {"arrow", s.arrow ? 1 : 0},
                                           {"color", s.color.name()},
                                           {"label", s.text},
                                           {"length", s.length},
                                           {"width", s.width}});
                break;
            default:
                break;
        }
    }
    QJsonObject views;
    for (int i = 0; i < kViewCount; ++i)
        if (viewsTouched[i]) views.insert(viewName(View(i)), fields().view(View(i)));
    report_(QJsonObject{{"event", kind == FrameKind::Kkk ? "kkk" : "tech"},
                        {"error", output.error ? QJsonValue(output.error->text()) : QJsonValue()},
                        {"fields", written},
                        {"views", views},
                        {"vectors", vectors}});
}

}  // namespace orvek
