#include <array>
#include <limits>

#include "core/ValueRules.h"
#include "decode/DecodeWriter.h"
#include "decode/FrameDecoders.h"
#include "decode/FrameLayouts.h"
#include "decode/FrameScanner.h"

namespace orvek {
namespace {

using Fields3 = std::array<Field, 3>;

// The records counter counts minutes; the instrument may group its digits with blanks or
// points, so those (and commas and line ends) are dropped before it is read as a whole number.
// One that does not read fails the decode and counts 0.
int recordsMinutes(DecodeWriter& w, const QString& counter) {
    if (w.failed()) return 0;
    QString rest;
    for (QChar ch : counter)
        if (ch != u' ' && ch != u'.' && ch != u',' && ch != u'\n' && ch != u'\r') rest += ch;
    const auto fail = [&w, &rest]() {
        w.fail(ConversionError(
            QStringLiteral("''%1'' is not a valid integer value").arg(visibleText(rest))));
        return 0;
    };
    qsizetype i = 0;
    bool negative = false;
    if (i < rest.size() && (rest[i] == u'+' || rest[i] == u'-')) negative = rest[i++] == u'-';
    if (i == rest.size()) return fail();
    qint64 magnitude = 0;
    for (; i < rest.size(); ++i) {
        const char16_t ch = rest[i].unicode();
        if (ch < u'0' || ch > u'9') return fail();
        magnitude = magnitude * 10 + (ch - u'0');
        if (magnitude > qint64(std::numeric_limits<qint32>::max()) + 1) return fail();
    }
    const qint64 n = negative ? -magnitude : magnitude;
    if (n > std::numeric_limits<qint32>::max()) return fail();
    return static_cast<int>(n);
}

QString recordsSpan(int minutes) {
    const qint64 n = minutes;
    const qint64 days = n / 1440;  // C++ division truncates toward zero, as the span is read
    const qint64 r = n - 1440 * days;
    const qint64 hours = r / 60;
    const qint64 mins = r - 60 * hours;
    return decimalText(days) + QStringLiteral(" дн.") + decimalText(hours) + QStringLiteral(" ч.") +
           decimalText(mins) + QStringLiteral(" м.");
}

// A row: three fields, the first starting after the first LF from `from`, the first two ending
// at a ",", the last at the line's CR LF. Returns the first position of the third field, where
// the scan for the next row starts.
int readRow(DecodeWriter& w, const FrameScanner& sc, int from, const layout::Row& row) {
    // The row's name is put into words only for a failure.
    const auto missing = [&row](const char* what) {
        return [&row, what] { return QLatin1String(what) + QString::fromUtf16(row.name); };
    };
    const Fields3& out = row.fields;
    const int l = sc.first(FrameScanner::LF, from, missing("LF before the "));
    const int x = sc.first(u',', l, missing("',' in the "));
    const int y = sc.first(u',', x + 1, missing("',' in the "));
    const int z = sc.first(FrameScanner::LF, y + 1, missing("LF at the end of the "));
    w.set(out[0], sc.field(l + 1, x - 1));
    w.set(out[1], sc.field(x + 1, y - 1));
    w.set(out[2], sc.field(y + 1, z - 2));
    return y + 1;
}

// The first blank after the first "." from `from`: where a decimal number with text after it ends.
int blankAfterPoint(const FrameScanner& sc, int from, const QString& what) {
    const int point =
        sc.first(u'.', from, [&what] { return QStringLiteral("'.' in the ") + what; });
    return sc.first(FrameScanner::Blank, point,
                    [&what] { return QStringLiteral("' ' after the ") + what; });
}

void decodeTech(DecodeWriter& w, const QStringList& chunks) {
    const QString text = showFrameText(w, chunks, View::TechFrameView);
    const FrameScanner sc(text, w);
    const QChar LF = FrameScanner::LF;

    // Header: the number line after the "###" line, then the date and the time.
    const int h = sc.first(u'#', 1, QStringLiteral("'#' for the header"));
    const int a = sc.first(LF, h, QStringLiteral("LF at the end of the header line"));
    const int b = sc.first(LF, a + 1, QStringLiteral("LF at the end of the number line"));
    w.set(Field::DeviceNumber, sc.field(a + 1, b - 1));
    const int d = sc.first(u'.', b + 1, QStringLiteral("'.' in the date"));
    const int e = sc.first(FrameScanner::Blank, d, QStringLiteral("' ' after the date"));
    w.set(Field::DeviceDate, sc.field(b + 1, e - 1));
    const int c = sc.first(u':', e, QStringLiteral("':' for the time"));
    const int ft = sc.first(LF, c, QStringLiteral("LF at the end of the time's line"));
    w.set(Field::DeviceTime, sc.field(e + 1, ft - 2));

    // Main line: three voltages and the frequency, two groups passed over, the records counter.
    using namespace layout::tech;
    const int m = sc.afterNthLf(kMainLine - 1, 1, QStringLiteral("LF before the main line"));
    const QString mainComma = QStringLiteral("',' in the main line");
    const int k1 = sc.first(u',', m, mainComma);
    const int k2 = sc.first(u',', k1 + 1, mainComma);
    const int k3 = sc.first(u',', k2 + 1, mainComma);
    w.set(kMainFields[0], sc.field(m, k1 - 1));
    w.set(kMainFields[1], sc.field(k1 + 1, k2 - 1));
    w.set(kMainFields[2], sc.field(k2 + 1, k3 - 1));
    const int s1 = blankAfterPoint(sc, k3 + 1, QStringLiteral("frequency"));
    w.set(kMainFields[3], sc.field(k3 + 1, s1 - 1));
    int s3 = s1;
    for (int g = 0; g < kPassedOverGroups; ++g)
        s3 = blankAfterPoint(sc, s3 + 1, QStringLiteral("main line"));
    const int k4 = sc.first(u',', s3 + 1, QStringLiteral("',' after the records counter"));

    w.set(Field::RecordsSpan, recordsSpan(recordsMinutes(w, sc.field(s3 + 1, k4 - 1))));

    // Current block: the current row is the third line after the "+".
    const int q = sc.first(kCurrentMarker, s3 + 1, QStringLiteral("'+' block"));
    const int i = sc.afterNthLf(kCurrentRowAfterMarker, q, QStringLiteral("LF in the '+' block"));
    const QString currentComma = QStringLiteral("',' in the current row");
    const int j1 = sc.first(u',', i, currentComma);
    const int j2 = sc.first(u',', j1 + 1, currentComma);
    const int j3 = sc.first(u',', j2 + 1, currentComma);
    w.set(kCurrentFields[0], sc.field(i, j1 - 1));
    w.set(kCurrentFields[1], sc.field(j1 + 1, j2 - 1));
    w.set(kCurrentFields[2], sc.field(j2 + 1, j3 - 1));
    const int s4 = blankAfterPoint(sc, j3 + 1, QStringLiteral("neutral current"));
    w.set(kCurrentFields[3], sc.field(j3 + 1, s4 - 1));

    // Power block, then the angle block that follows it: each row is read from the position of
    // the last field of the row before.
    const int star = sc.first(kPowerMarker, j3 + 1, QStringLiteral("'*' block"));
    int next = star;
    for (const layout::Row& row : kPowerRows) next = readRow(w, sc, next, row);
    const int u = sc.first(kAngleMarker, next, QStringLiteral("'y' block"));
    next = u;
    for (const layout::Row& row : kAngleRows) next = readRow(w, sc, next, row);

    // Voltage-to-current block: its row is the line that holds the first "." after the "t".
    const int t = sc.first(kAngleUiMarker, 1, QStringLiteral("'t' block"));
    const int p = sc.first(u'.', t, QStringLiteral("'.' after the 't'"));
    const int l0 = sc.lastBefore(LF, p, QStringLiteral("LF before the voltage-to-current row"));
    readRow(w, sc, l0, kAngleUiRow);

    showCosines(w);

    w.consumed();
    w.resetDiagram();

    // The wiring mark: the character after the last blank before that ".", which the log
    // records after the frame.
    const int blank = sc.lastBefore(FrameScanner::Blank, p,
                                    QStringLiteral("' ' before the voltage-to-current row"));
    const QChar mark = sc.at(blank + 1);
    w.appendView(View::FrameLog, QStringLiteral("\r\n") + mark);
    drawPhaseVectors(w, mark);
    w.presentDiagram();
}

}  // namespace

void decodeTechFrame(const QStringList& chunks, const DecodeInputs& inputs, DecodeOutput& out) {
    runDecode(out, inputs, [&chunks](DecodeWriter& w) { decodeTech(w, chunks); });
}

DecodeOutput decodeTechFrame(const QStringList& chunks, const DecodeInputs& inputs) {
    DecodeOutput out;
    decodeTechFrame(chunks, inputs, out);
    return out;
}

}  // namespace orvek
