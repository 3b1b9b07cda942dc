#pragma once

#include <QtGlobal>
#include <cstddef>

#include "analysis/Recording.h"
#include "core/Reading.h"

namespace orvek::analysis {

// The readings of the running connection as a Recording, so the trends window draws, measures
// and saves them as it does a recording loaded from files. It keeps the last day by the newest
// reading's time, whatever span the window shows, and no more than kMaxReadings: the instrument
// sends two frames a second; three a second leave room. Readings go from the start in steps
// (kTrimReadings, or all those more than a day old once the oldest is kTrimMsecs past the day),
// so the plots' pyramids are made again a few times an hour rather than at every frame.
class LiveRecording {
  public:
    static constexpr qint64 kKeptMsecs = 24LL * 60 * 60'000;
    static constexpr std::size_t kMaxReadings = 24 * 60 * 60 * 3;
    static constexpr qint64 kTrimMsecs = 10 * 60'000;
    static constexpr std::size_t kTrimReadings = 2048;

    enum class Change {
        Appended,  // one reading more at the end
        Trimmed,   // ... and readings gone from the start: indices moved
        Restarted  // the PC clock went back: the recording began anew with this reading
    };
    Change add(const Reading& reading);
    void clear();

    const Recording& recording() const { return r_; }
    // Readings younger than a day that went because the recording was full.
    qint64 droppedByCount() const { return droppedByCount_; }

  private:
    void append(const Reading& reading, qint64 utcMs);
    void dropFront(std::size_t n);

    Recording r_;
    qint64 droppedByCount_ = 0;
};

}  // namespace orvek::analysis
