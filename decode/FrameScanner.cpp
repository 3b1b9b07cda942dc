#include "decode/FrameScanner.h"

namespace orvek {

void FrameScanner::fail(const QString& missing) const {
    w_.fail(DecodeError(QStringLiteral("missing ") + missing));
}

int FrameScanner::findFirst(QChar x, int from) const {
    if (w_.failed()) return 0;
    if (from < 1) from = 1;
    if (from > length()) return 0;
    return static_cast<int>(text_.indexOf(x, from - 1)) + 1;
}

int FrameScanner::findLast(QChar x, int from) const {
    if (w_.failed()) return 0;
    if (from > length()) from = length();
    if (from < 1) return 0;
    return static_cast<int>(text_.lastIndexOf(x, from - 1)) + 1;
}

QString FrameScanner::field(int a, int b) const {
    if (w_.failed() || b < a) return {};
    // The scans only hand out positions inside the text; a range outside it would be a fault
    // in a decoder, and it still must not read past the text.
    if (a < 1 || b > length()) {
        w_.fail(DecodeError(QStringLiteral("field outside the frame text")));
        return {};
    }
    return text_.mid(a - 1, b - a + 1);
}

QChar FrameScanner::at(int pos) const {
    if (w_.failed()) return {};
    if (pos < 1 || pos > length()) {
        w_.fail(DecodeError(QStringLiteral("position outside the frame text")));
        return {};
    }
    return text_.at(pos - 1);
}

}  // namespace orvek
