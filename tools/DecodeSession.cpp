#include "tools/DecodeSession.h"

#include <QJsonArray>
#include <QJsonValue>
#include <array>

#include "core/DiagramCanvas.h"

namespace orvek {

namespace {

// The views as this decode left them: each decode sets the views it writes afresh, so its own
// steps give their texts, whatever later decodes of the same read did to the fields.
QJsonObject decodeReport(FrameKind kind, const DecodeOutput& output, const DisplayFields& fields) {
    QJsonObject written;
    std::array<bool, kViewCount> viewsTouched{};
    std::array<QString, kViewCount> viewTexts;
    QJsonArray vectors;
    for (const DecodeStep& s : output.steps) {
        switch (s.kind) {
            case DecodeStep::Kind::SetField:
                written.insert(fieldName(s.field), s.text);
                break;
            case DecodeStep::Kind::SetView:
                viewsTouched[static_cast<int>(s.view)] = true;
                viewTexts[static_cast<int>(s.view)] = s.text;
                break;
            case DecodeStep::Kind::AppendView:
                viewsTouched[static_cast<int>(s.view)] = true;
                viewTexts[static_cast<int>(s.view)] += s.text;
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
        if (viewsTouched[i] && fields.viewKept(View(i)))
            views.insert(viewName(View(i)), viewTexts[i]);
    const bool marked = output.reading && output.reading->marked();
    return QJsonObject{{"event", kind == FrameKind::Kkk ? "kkk" : "tech"},
                       {"error", output.error ? QJsonValue(output.error->text()) : QJsonValue()},
                       {"check", marked ? QJsonValue(output.reading->check) : QJsonValue()},
                       {"fields", written},
                       {"views", views},
                       {"vectors", vectors}};
}

}  // namespace

void reportActions(Session& session, ActionReport report) {
    QObject::connect(&session, &Session::frameDecoded, &session,
                     [&session, report](FrameKind kind, const DecodeOutput& out) {
                         report(decodeReport(kind, out, session.fields()));
                     });
    QObject::connect(
        &session, &Session::statusLineAnswered, &session, [report](const QString& deviceTime) {
            report(QJsonObject{{"event", "status"},
                               {"fields", QJsonObject{{fieldName(Field::DeviceTime), deviceTime}}},
                               {"sent", "b"}});
        });
}

DecodeSession::DecodeSession(DiagramCanvas& canvas, Report report) : session_(SessionDeps{}) {
    // As the window leaves them after its creation.
    session_.startFresh();
    DisplayFields& f = session_.fields();
    f.setTicked(CheckBox::ProcessingOff, false);
    f.setTicked(CheckBox::ShowVoltageVectors, true);
    f.setTicked(CheckBox::ShowCurrentVectors, true);
    // Nothing shows the terminal here, and a live input would make it grow without end.
    session_.setTerminalKept(false);
    session_.setDiagram(&canvas);

    reportActions(session_, std::move(report));
}

void DecodeSession::feed(const QByteArray& bytes, bool lineBusy) {
    // Failures are reported with their decode; reception goes on regardless.
    session_.receiveChunk(bytes, lineBusy);
}

void DecodeSession::portOpened() {
    session_.connectionStarted();
}

}  // namespace orvek
