#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace orvek {

// The slots that hold the chunks of the frame being assembled, shared by both frame kinds.
// Slots are numbered 1..100 and keep their text until overwritten; the frame's chunks are the
// slots 1 .. fillIndex-1.
class ChunkStore {
  public:
    static constexpr int kSlots = 100;

    void start() { fillIndex_ = 1; }
    // As at start-up: started, and every slot empty.
    void clear() {
        start();
        slots_.fill(QString());
    }
    // Puts the chunk into slot fillIndex and advances. Returns false, writing nothing,
    // when all 100 slots of the frame are taken.
    bool store(const QString& chunk);
    bool full() const { return fillIndex_ > kSlots; }

    int fillIndex() const { return fillIndex_; }
    const QString& slot(int n) const { return slots_[static_cast<size_t>(n - 1)]; }  // 1..100
    QStringList frameChunks() const;  // slots 1 .. fillIndex-1 in order

  private:
    std::array<QString, kSlots> slots_;
    int fillIndex_ = 1;
};

}  // namespace orvek
