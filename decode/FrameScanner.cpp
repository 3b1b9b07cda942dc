#include "decode/FrameScanner.h"

namespace orvek {

void FrameScanner::fail(const QString& missing) {
    throw DecodeError(QStringLiteral("missing ") + missing);
}

int FrameScanner::first(QChar x, int from, const QString& missing) const {
    if (from < 1) from = 1;
    if (from > length()) fail(missing);
    const qsizetype i = text_.indexOf(x, from - 1);
    if (i < 0) fail(missing);
    return static_cast<int>(i) + 1;
}

int FrameScanner::lastBefore(QChar x, int from, const QString& missing) const {
    if (from > length()) from = length();
    if (from < 1) fail(missing);
    const qsizetype i = text_.lastIndexOf(x, from - 1);
    if (i < 0) fail(missing);
    return static_cast<int>(i) + 1;
}

int FrameScanner::afterNthLf(int n, int from, const QString& missing) const {
    int pos = from - 1;
    for (int k = 0; k < n; ++k) pos = first(LF, pos + 1, missing);
    return pos + 1;
}

QString FrameScanner::field(int a, int b) const {
    if (b < a) return {};
    // The scans only hand out positions inside the text; a range outside it would be a fault
    // in a decoder, and it still must not read past the text.
    if (a < 1 || b > length()) throw DecodeError(QStringLiteral("field outside the frame text"));
    return text_.mid(a - 1, b - a + 1);
}

QChar FrameScanner::at(int pos) const {
    if (pos < 1 || pos > length())
        throw DecodeError(QStringLiteral("position outside the frame text"));
    return text_.at(pos - 1);
}

}  // namespace orvek
