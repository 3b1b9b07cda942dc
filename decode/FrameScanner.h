#pragma once

#include <QChar>
#include <QString>
#include <type_traits>

#include "core/Error.h"
#include "decode/DecodeWriter.h"

namespace orvek {

// A frame text read the way the instrument's layout is described: positions count from 1, a
// field runs from a to b inclusive and is empty when b < a, and every delimiter is found by a
// scan from a known position. A scan that finds nothing fails the decode with a DecodeError
// naming what was missing, so no read ever leaves the text, whatever bytes the cable brought.
//
// The failure goes to the decode's writer (see DecodeWriter): once the decode has failed, a scan
// finds nothing (position 0), a field is empty and a character is none. What was missing is put
// into words only then: `missing` is a text, or a function that makes it.
class FrameScanner {
  public:
    static constexpr QChar LF{u'\n'};
    static constexpr QChar CR{u'\r'};
    static constexpr QChar Blank{u' '};

    FrameScanner(const QString& text, DecodeWriter& w) : text_(text), w_(w) {}

    const QString& text() const { return text_; }
    int length() const { return static_cast<int>(text_.size()); }

    // The first position at or after `from` holding `x`. `missing` completes "missing …".
    template <typename Missing>
    int first(QChar x, int from, const Missing& missing) const {
        return found(findFirst(x, from), missing);
    }
    // The last position at or before `from` holding `x`.
    template <typename Missing>
    int lastBefore(QChar x, int from, const Missing& missing) const {
        return found(findLast(x, from), missing);
    }
    // The position right after the n-th LF counted from `from` on.
    template <typename Missing>
    int afterNthLf(int n, int from, const Missing& missing) const {
        int pos = from - 1;
        for (int k = 0; k < n; ++k) pos = first(LF, pos + 1, missing);
        return w_.failed() ? 0 : pos + 1;
    }

    // The characters at positions a..b; empty when b < a.
    QString field(int a, int b) const;
    QChar at(int pos) const;

  private:
    // 0 when there is none, or the decode has failed.
    int findFirst(QChar x, int from) const;
    int findLast(QChar x, int from) const;

    template <typename Missing>
    int found(int pos, const Missing& missing) const {
        if (pos == 0 && !w_.failed()) {
            if constexpr (std::is_invocable_v<const Missing&>)
                fail(missing());
            else
                fail(missing);
        }
        return pos;
    }
    void fail(const QString& missing) const;

    const QString& text_;
    DecodeWriter& w_;
};

}  // namespace orvek
