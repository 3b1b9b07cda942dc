#include "tools/DecodeSession.h"

#include <QJsonValue>

namespace orvek {

DecodeSession::DecodeSession(DiagramCanvas& canvas, Report report)
    : canvas_(canvas), report_(std::move(report)), context_{store_, fields_, *this} {
    // As the window leaves them after its creation: value fields blank, views cleared.
    for (int i = 0; i < kFieldCount; ++i)
        if (static_cast<Field>(i) != Field::PortStatus) fields_.set(static_cast<Field>(i), {});
    for (View v : {View::TerminalView, View::TechFrameView, View::KkkFrameView, View::FrameLog})
        fields_.clearView(v);
    fields_.setTicked(CheckBox::ProcessingOff, false);
    fields_.setTicked(CheckBox::ShowVoltageVectors, true);
    fields_.setTicked(CheckBox::ShowCurrentVectors, true);
    fields_.setObserver(this);

    FrameDecoders decoders{[this] { decodeFrame("kkk", DecodeKkkFrame); },
                           [this] { decodeFrame("tech", DecodeTechFrame); }};
    path_ = std::make_unique<ReceivePath>(fields_, pin_, store_, std::move(decoders),
                                          [this](char c) { sendCommand(c); });
}

DecodeSession::~DecodeSession() {
    fields_.setObserver(nullptr);
}

void DecodeSession::feed(const QByteArray& bytes) {
    // Failures are reported with their decode; reception goes on regardless.
    path_->handleChunk(ReceivePath::chunkFromBytes(bytes));
}

void DecodeSession::decodeFrame(const char* event, void (*decoder)(DecodeContext&)) {
    written_ = {};
    viewsSet_.fill(false);
    vectors_ = {};
    recording_ = true;
    QJsonValue error = QJsonValue::Null;
    const auto finish = [&] {
        recording_ = false;
        QJsonObject views;
        for (int i = 0; i < kViewCount; ++i)
            if (viewsSet_[i]) views.insert(viewName(View(i)), fields_.view(View(i)));
        report_(QJsonObject{{"event", QString::fromLatin1(event)},
                            {"error", error},
                            {"fields", written_},
                            {"views", views},
                            {"vectors", vectors_}});
    };
    try {
        decoder(context_);
    } catch (const DecodeError& e) {
        error = e.text();
        finish();
        throw;  // the receive path deals with it as it does in the window
    }
    finish();
}

void DecodeSession::sendCommand(char command) {
    report_(QJsonObject{
        {"event", "status"},
        {"fields", QJsonObject{{fieldName(Field::DeviceTime), fields_.get(Field::DeviceTime)}}},
        {"sent", QString(QLatin1Char(command))}});
}

void DecodeSession::fieldChanged(Field f, const QString& text) {
    if (recording_) written_.insert(fieldName(f), text);
}

void DecodeSession::viewReplaced(View v, const QString&) {
    if (recording_) viewsSet_[static_cast<int>(v)] = true;
}

void DecodeSession::viewAppended(View v, const QString&) {
    if (recording_) viewsSet_[static_cast<int>(v)] = true;
}

void DecodeSession::drawVector(int angle, int width, QColor color, int length, const QString& STR,
                               int STRL) {
    if (recording_)
        vectors_.append(QJsonObject{{"angle", angle},
                                    {"arrow", STRL},
                                    {"color", color.name()},
                                    {"label", STR},
                                    {"length", length},
                                    {"width", width}});
    canvas_.drawVector(angle, width, color, length, STR, STRL);
}

}  // namespace orvek
