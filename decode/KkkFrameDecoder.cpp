#include <array>

#include "core/ValueRules.h"
#include "decode/DecodeWriter.h"
#include "decode/FrameDecoders.h"
#include "decode/FrameScanner.h"

namespace orvek {
namespace {

using Fields3 = std::array<Field, 3>;

// Angles arrive in any range; the window shows them wrapped back towards -180..180.
void writeAngle(DecodeWriter& w, Field f, const QString& received) {
    w.set(f, received);
    w.set(f, FormatGeneral(WrapAngle(w.number(received))));
}

// One line of three fields that starts right after the LF at `lf`: the first two end at a ",",
// the last at the line's CR LF. Returns the LF that ends the line, where the next line starts.
// Angle lines write and wrap each field as soon as its end is found, so a rejected angle leaves
// the ones before it wrapped and the ones after it untouched.
int readLine(DecodeWriter& w, const FrameScanner& sc, int lf, int lineNo, const Fields3& out,
             bool angles) {
    const auto comma = [lineNo] { return QStringLiteral("',' in line %1").arg(lineNo); };
    const auto end = [lineNo] { return QStringLiteral("LF at the end of line %1").arg(lineNo); };
    if (angles) {
        const int a = sc.first(u',', lf + 1, comma);
        writeAngle(w, out[0], sc.field(lf + 1, a - 1));
        const int b = sc.first(u',', a + 1, comma);
        writeAngle(w, out[1], sc.field(a + 1, b - 1));
        const int e = sc.first(FrameScanner::LF, b + 1, end);
        writeAngle(w, out[2], sc.field(b + 1, e - 2));
        return e;
    }
    const int a = sc.first(u',', lf + 1, comma);
    const int b = sc.first(u',', a + 1, comma);
    const int e = sc.first(FrameScanner::LF, b + 1, end);
    w.set(out[0], sc.field(lf + 1, a - 1));
    w.set(out[1], sc.field(a + 1, b - 1));
    w.set(out[2], sc.field(b + 1, e - 2));
    return e;
}

void decodeKkk(DecodeWriter& w, const QStringList& chunks) {
    const QString text = showFrameText(w, chunks, View::KkkFrameView);
    const FrameScanner sc(text, w);

    // Time: two characters before the first ":" up to the character before the line's CR LF.
    const int c = sc.first(u':', 1, QStringLiteral("':' for the time"));
    if (c < 3) {
        w.fail(DecodeError(QStringLiteral("missing ':' at position 3 or later for the time")));
        return;
    }
    const int e = sc.first(FrameScanner::LF, c, QStringLiteral("LF at the end of the time's line"));
    w.set(Field::DeviceTime, sc.field(c - 2, e - 2));

    // Number: the whole line after the one holding the "kkk" marker, its CR included.
    const int k = sc.first(u'k', c - 2, QStringLiteral("'k' after the time"));
    const int m = sc.first(FrameScanner::LF, k, QStringLiteral("LF at the end of the kkk line"));
    const int n =
        sc.first(FrameScanner::LF, m + 1, QStringLiteral("LF at the end of the number line"));
    w.set(Field::DeviceNumber, sc.field(m + 1, n - 1));

    // Lines 8 and 9 sit at fixed line numbers; lines 10 to 14 each follow the one before.
    const int lf7 = sc.afterNthLf(7, 1, QStringLiteral("LF before line 8")) - 1;
    readLine(w, sc, lf7, 8, {Field::VoltageA, Field::VoltageB, Field::VoltageC}, false);
    const int lf8 = sc.first(FrameScanner::LF, lf7 + 1, QStringLiteral("LF before line 9"));
    int lf = readLine(w, sc, lf8, 9, {Field::CurrentA, Field::CurrentB, Field::CurrentC}, false);
    lf = readLine(w, sc, lf, 10, {Field::PowerSA, Field::PowerSB, Field::PowerSC}, false);
    lf = readLine(w, sc, lf, 11, {Field::PowerPA, Field::PowerPB, Field::PowerPC}, false);
    lf = readLine(w, sc, lf, 12, {Field::PowerQA, Field::PowerQB, Field::PowerQC}, false);
    lf = readLine(w, sc, lf, 13, {Field::AngleUA, Field::AngleUB, Field::AngleUC}, true);
    const int lf14 =
        readLine(w, sc, lf, 14, {Field::AngleIA, Field::AngleIB, Field::AngleIC}, true);

    // The instrument sends no voltage-to-current angles in this frame; they are the differences
    // of the wrapped angles as shown.
    const std::array<std::array<Field, 3>, 3> phases{{
        {Field::AngleUA, Field::AngleIA, Field::AngleUIA},
        {Field::AngleUB, Field::AngleIB, Field::AngleUIB},
        {Field::AngleUC, Field::AngleIC, Field::AngleUIC},
    }};
    for (const auto& p : phases) {
        const Extended d = w.number(w.get(p[0])) - w.number(w.get(p[1]));
        w.set(p[2], CutToThreeDecimals(FormatGeneral(WrapAngle(d))));
    }
    // The cosine is taken of the difference angle as shown, already cut.
    showCosines(w);

    w.consumed();
    w.resetDiagram();

    // The wiring mark: the character after the last blank of line 15.
    const int lf15 =
        sc.first(FrameScanner::LF, lf14 + 1, QStringLiteral("LF at the end of line 15"));
    const int blank =
        sc.lastBefore(FrameScanner::Blank, lf15, QStringLiteral("' ' before the end of line 15"));
    drawPhaseVectors(w, sc.at(blank + 1));
    w.presentDiagram();
}

}  // namespace

void decodeKkkFrame(const QStringList& chunks, const DecodeInputs& inputs, DecodeOutput& out) {
    runDecode(out, inputs, [&chunks](DecodeWriter& w) { decodeKkk(w, chunks); });
}

DecodeOutput decodeKkkFrame(const QStringList& chunks, const DecodeInputs& inputs) {
    DecodeOutput out;
    decodeKkkFrame(chunks, inputs, out);
    return out;
}

}  // namespace orvek
