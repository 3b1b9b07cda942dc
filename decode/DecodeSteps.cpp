/*
 * Shows a frame's text and draws its vectors straight on the context's fields and diagram.
 * logAndJoin takes the chunks from the store and fills two views with them; drawPhaseVectors reads
 * the angle texts back from the fields, so the decoder must have written them before. Nothing here
 * undoes what was already shown when an exception ends the decode.
 */
#include "decode/DecodeSteps.h"

#include <QColor>
#include <array>

#include "core/ValueRules.h"

namespace orvek {
namespace {

struct Phase {
    Field voltageAngle;
    Field currentAngle;
    const char* lineLabel;   // a line-to-line connection ("3")
    const char* phaseLabel;  // any other wiring
    const char* currentLabel;
    QColor color;
};

const std::array<Phase, 3>& phases() {
    static const std::array<Phase, 3> kPhases{{
        {Field::AngleUA, Field::AngleIA, "Uab", "Ua", "Ia", QColor(255, 255, 0)},
        {Field::AngleUB, Field::AngleIB, "Ubc", "Ub", "Ib", QColor(0, 128, 0)},
        {Field::AngleUC, Field::AngleIC, "Uca", "Uc", "Ic", QColor(255, 0, 0)},
    }};
    return kPhases;
}

}  // namespace

QString frameLogSeparator() {
    return QStringLiteral("--------------\n\r");
}

QString logAndJoin(DecodeContext& ctx, View frameView) {
    ctx.fields.setView(View::FrameLog, frameLogSeparator());
    QString text;
    for (const QString& chunk : ctx.store.frameChunks()) {
        ctx.fields.appendView(View::FrameLog, chunk);
        text += chunk;
    }
    ctx.fields.setView(frameView, text);
    return text;
}

void drawPhaseVectors(DecodeContext& ctx, QChar wiringMark) {
    const int r = ctx.diagram.radius();
    const bool lineToLine = wiringMark == u'3';
    for (const Phase& p : phases()) {
        // The angle is parsed before the box is looked at, so a text that is not a number throws
        // even when no vector would be drawn.
        const int angle = RoundHalfEven(ParseFrameNumber(ctx.fields.get(p.voltageAngle)));
        ctx.diagram.setReferenceAngle(angle);
        if (ctx.fields.ticked(CheckBox::ShowVoltageVectors))
            ctx.diagram.drawVector(angle, 1, p.color, r,
                                   QString::fromLatin1(lineToLine ? p.lineLabel : p.phaseLabel), 1);
    }
    // Current vectors are half as long as voltage vectors; a half goes to the even number, so
    // radius 173 gives 86.5 and then 86.
    const int currentLength = RoundHalfEven(static_cast<Extended>(r) / 2);
    for (const Phase& p : phases()) {
        const int angle = RoundHalfEven(ParseFrameNumber(ctx.fields.get(p.currentAngle)));
        ctx.diagram.setReferenceAngle(angle);
        if (ctx.fields.ticked(CheckBox::ShowCurrentVectors))
            ctx.diagram.drawVector(angle, 3, p.color, currentLength,
                                   QString::fromLatin1(p.currentLabel), 1);
    }
}

}  // namespace orvek
