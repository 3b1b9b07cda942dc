/*
 * Records what a decode shows as an ordered list of steps, which applyDecode later replays on the
 * display fields and, where there is one, the diagram. The free functions here add the steps that
 * show the frame text, the cosines and the phase vectors. The last two read angles back from the
 * writer, so the angle fields must be set before they run. A failure does not unwind the call:
 * later field writes are dropped, and number() gives zero.
 */
#include "decode/DecodeWriter.h"

#include <array>
#include <utility>

#include "core/DiagramCanvas.h"
#include "core/Protocol.h"
#include "core/ValueRules.h"

namespace orvek {
namespace {

// The labels are QStringLiterals, which the steps share without a copy.
struct Phase {
    Field voltageAngle;
    Field currentAngle;
    QString lineLabel;   // a line-to-line connection ("3")
    QString phaseLabel;  // any other wiring
    QString currentLabel;
    VectorColor color;
};

// Built once, on the first call. The array's order is the drawing order within the voltages and
// within the currents.
const std::array<Phase, 3>& phases() {
    static const std::array<Phase, 3> kPhases{{
        {Field::AngleUA, Field::AngleIA, QStringLiteral("Uab"), QStringLiteral("Ua"),
         QStringLiteral("Ia"), VectorColor{255, 255, 0}},
        {Field::AngleUB, Field::AngleIB, QStringLiteral("Ubc"), QStringLiteral("Ub"),
         QStringLiteral("Ib"), VectorColor{0, 128, 0}},
        {Field::AngleUC, Field::AngleIC, QStringLiteral("Uca"), QStringLiteral("Uc"),
         QStringLiteral("Ic"), VectorColor{255, 0, 0}},
    }};
    return kPhases;
}

}  // namespace

void DecodeWriter::set(Field f, const QString& text) {
    if (failed()) return;
    // A second write to the same field replaces the text here, while both steps stay in the list
    // and are replayed in turn.
    written_[static_cast<int>(f)] = text;
    DecodeStep& s = out_.steps.emplace_back();
    s.kind = DecodeStep::Kind::SetField;
    s.field = f;
    s.text = text;
}

void DecodeWriter::setView(View v, const QString& text) {
    DecodeStep s;
    s.kind = DecodeStep::Kind::SetView;
    s.view = v;
    s.text = text;
    add(std::move(s));
}

void DecodeWriter::appendView(View v, const QString& text) {
    DecodeStep s;
    s.kind = DecodeStep::Kind::AppendView;
    s.view = v;
    s.text = text;
    add(std::move(s));
}

void DecodeWriter::resetDiagram() {
    DecodeStep s;
    s.kind = DecodeStep::Kind::ResetDiagram;
    add(std::move(s));
}

void DecodeWriter::referenceAngle(int angle) {
    DecodeStep s;
    s.kind = DecodeStep::Kind::ReferenceAngle;
    s.angle = angle;
    add(std::move(s));
}

void DecodeWriter::drawVector(int angle, int width, VectorColor color, int length,
                              const QString& label, bool arrow) {
    DecodeStep s;
    s.kind = DecodeStep::Kind::DrawVector;
    s.angle = angle;
    s.width = width;
    s.color = color;
    s.length = length;
    // The label travels in the member that holds the text of field and view steps; applyDecode
    // tells them apart by kind.
    s.text = label;
    s.arrow = arrow;
    add(std::move(s));
}

void DecodeWriter::presentDiagram() {
    DecodeStep s;
    s.kind = DecodeStep::Kind::PresentDiagram;
    add(std::move(s));
}

// Callers calculate on without checking, so a text that is no number yields zero and marks the
// decode failed. Once failed, later texts are not even parsed, and the first bad one stays the
// reported cause.
Extended DecodeWriter::number(QStringView text) {
    if (failed()) return 0;
    if (const std::optional<Extended> value = TryParseFrameNumber(text)) return *value;
    fail(NotANumberError(text));
    return 0;
}

QString frameLogSeparator() {
    return QStringLiteral("--------------\n\r");
}

QString showFrameText(DecodeWriter& w, const QStringList& chunks, View frameView) {
    w.setView(View::FrameLog, frameLogSeparator());
    QString text;
    for (const QString& chunk : chunks) {
        w.appendView(View::FrameLog, chunk);
        text += chunk;
    }
    // Both views are filled before the check below, so a rejected frame can still be read on
    // screen. The joined text is returned in that case too.
    w.setView(frameView, text);
    w.frameText(text);
    // The receive path hands the assembler one message at a time, yet a frame whose end was lost
    // goes on collecting until the next start of its kind: values read from such a text could
    // belong to another message, so the decode ends before any field is written.
    const QString other = protocol::secondMessageStart(text);
    if (!other.isEmpty())
        w.fail(DecodeError(
            QStringLiteral("another message starts inside the frame: '%1'").arg(other)));
    return text;
}

// Cosines are cut, not rounded. An angle of "90" becomes 1.57 radians, whose cosine 0.000796… is
// shown as "0.000".
void showCosines(DecodeWriter& w) {
    for (const auto& [angle, cosine] :
         {std::pair{Field::AngleUIA, Field::CosA}, std::pair{Field::AngleUIB, Field::CosB},
          std::pair{Field::AngleUIC, Field::CosC}})
        w.set(cosine, CutToThreeDecimals(FormatGeneral(PhaseCosine(w.number(w.get(angle))))));
}

void drawPhaseVectors(DecodeWriter& w, QChar wiringMark) {
    w.wiringMark(wiringMark);
    const DecodeInputs& in = w.inputs();
    const bool lineToLine = wiringMark == u'3';
    for (const Phase& p : phases()) {
        // Ties go to the even degree: "120.5" gives 120 and "121.5" gives 122.
        const int angle = RoundHalfEven(w.number(w.get(p.voltageAngle)));
        w.referenceAngle(angle);
        if (in.showVoltageVectors)
            w.drawVector(angle, 1, p.color, in.radius, lineToLine ? p.lineLabel : p.phaseLabel,
                         true);
    }
    // Current vectors are half as long as voltage vectors and drawn wider. A radius of 174 gives
    // 87; 175 gives 87.5, which rounds to the even 88.
    const int currentLength = RoundHalfEven(static_cast<Extended>(in.radius) / 2);
    for (const Phase& p : phases()) {
        const int angle = RoundHalfEven(w.number(w.get(p.currentAngle)));
        w.referenceAngle(angle);
        if (in.showCurrentVectors)
            w.drawVector(angle, 3, p.color, currentLength, p.currentLabel, true);
    }
}

// Order matters: the log's separator replaces the old text before the chunks are appended. Only
// the steps are read here, so those recorded before a failure are applied as well.
void applyDecode(const DecodeOutput& output, DisplayFields& fields, DiagramCanvas* diagram) {
    for (const DecodeStep& s : output.steps) {
        switch (s.kind) {
            case DecodeStep::Kind::SetField:
                fields.set(s.field, s.text);
                break;
            case DecodeStep::Kind::SetView:
                fields.setView(s.view, s.text);
                break;
            case DecodeStep::Kind::AppendView:
                fields.appendView(s.view, s.text);
                break;
            case DecodeStep::Kind::ResetDiagram:
                // With a null diagram the drawing steps are skipped, and fields and views are
                // still updated.
                if (diagram) diagram->resetDiagram();
                break;
            case DecodeStep::Kind::ReferenceAngle:
                if (diagram) diagram->setReferenceAngle(s.angle);
                break;
            case DecodeStep::Kind::DrawVector:
                if (diagram)
                    diagram->drawVector(s.angle, s.width, s.color, s.length, s.text, s.arrow);
                break;
            case DecodeStep::Kind::PresentDiagram:
                if (diagram) diagram->presentDiagram();
                break;
        }
    }
}

}  // namespace orvek
