#include "tools/DecodeSession.h"

#include <QJsonArray>
#include <QJsonValue>
#include <array>

#include "core/DiagramCanvas.h"
#include "record/ReadingsRow.h"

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
    return QJsonObject{
        {"event", kind == FrameKind::Kkk ? "kkk" : "tech"},
        {"PcTime", output.reading ? QJsonValue(isoPcTime(output.reading->pcTime)) : QJsonValue()},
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

DecodeSession::DecodeSession(DiagramCanvas& canvas, Report report)
    : canvas_(canvas), session_(SessionDeps{}) {
    session_.startHeadless(&canvas_);
    reportActions(session_, std::move(report));
}

void DecodeSession::feed(const QByteArray& bytes, bool lineBusy) {
    // Failures are reported with their decode; reception goes on regardless.
    session_.receiveChunk(bytes, lineBusy);
}

void DecodeSession::portOpened() {
    session_.connectionStarted();
}

FedCapture DecodeSession::feedCapture(QIODevice& capture, CaptureReplay::Chunks chunks,
                                      const CaptureStarted& started) {
    // Each capture is a recording of its own: its times start afresh.
    session_.startHeadless(&canvas_);
    return orvek::feedCapture(session_, capture, chunks, started);
}

}  // namespace orvek
