#pragma once

#include <QChar>
#include <QString>

#include "core/Error.h"

namespace orvek {

// A frame text read the way the instrument's layout is described: positions count from 1, a
// field runs from a to b inclusive and is empty when b < a, and every delimiter is found by a
// scan from a known position. A scan that finds nothing ends the decode with a DecodeError
// naming what was missing, so no read ever leaves the text, whatever bytes the cable brought.
class FrameScanner {
  public:
    static constexpr QChar LF{u'\n'};
    static constexpr QChar CR{u'\r'};
    static constexpr QChar Blank{u' '};

    explicit FrameScanner(const QString& text) : text_(text) {}

    const QString& text() const { return text_; }
    int length() const { return static_cast<int>(text_.size()); }

    // The first position at or after `from` holding `x`. `missing` completes "missing …".
    int first(QChar x, int from, const QString& missing) const;
    // The last position at or before `from` holding `x`.
    int lastBefore(QChar x, int from, const QString& missing) const;
    // The position right after the n-th LF counted from `from` on.
    int afterNthLf(int n, int from, const QString& missing) const;

    // The characters at positions a..b; empty when b < a.
    QString field(int a, int b) const;
    QChar at(int pos) const;

  private:
    [[noreturn]] static void fail(const QString& missing);

    const QString& text_;
};

}  // namespace orvek
