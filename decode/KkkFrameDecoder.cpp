#include <array>

#include "core/ValueRules.h"
#include "decode/DecodeWriter.h"
#include "decode/FrameDecoders.h"
#include "decode/FrameLayouts.h"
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

    // Lines 8 and 9 sit at fixed line numbers (counted by their LFs); lines 10 to 14 each follow
    // the one before.
    using layout::kkk::kRows;
    const int headerEnd =
        sc.afterNthLf(layout::kkk::kHeaderLines, 1, QStringLiteral("LF before line 8")) - 1;
    int lf = headerEnd;
    for (size_t r = 0; r < kRows.size(); ++r) {
        const int lineNo = layout::kkk::kFirstRowLine + static_cast<int>(r);
        if (r == 1)
            lf = sc.first(FrameScanner::LF, headerEnd + 1, QStringLiteral("LF before line 9"));
        lf = readLine(w, sc, lf, lineNo, kRows[r].fields, kRows[r].angles);
    }
    const int lf14 = lf;

    // The instrument sends no voltage-to-current angles in this frame; they are the differences
    // of the wrapped angles as shown.
    for (size_t p = 0; p < 3; ++p) {
        const Extended d = w.number(w.get(layout::kkk::kVoltageAngles.fields[p])) -
                           w.number(w.get(layout::kkk::kCurrentAngles.fields[p]));
        w.set(layout::kAngleUiFields[p], CutToThreeDecimals(FormatGeneral(WrapAngle(d))));
    }
    // The cosine is taken of the difference angle as shown, already cut.
    showCosines(w);

    w.consumed();
    w.resetDiagram();

    // The wiring mark: the character after the last blank of the line after the rows.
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
