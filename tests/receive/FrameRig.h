#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "core/DisplayFields.h"
#include "core/PinState.h"
#include "receive/ChunkStore.h"
#include "receive/ReceivePath.h"

namespace orvek::testing {

// A receive path whose decoders and command sender record what they saw. The recording decoders
// behave like real ones that succeed (clear the complete mark, reset the store) unless told to
// fail.
class FrameRig {
  public:
    DisplayFields fields;
    PinState pin;
    ChunkStore store;

    QStringList calls;  // "kkk: chunk1|chunk2" or "tech: ..." in the order the decoders ran
    QString commands;   // one letter per send
    bool failKkk = false;
    bool failTech = false;
    bool failCommand = false;
    bool completeMarkSetAtEveryCall = true;
    std::function<void()> duringDecode;  // runs inside each decoder call, before it records
    CommandSender sendThrough;           // when set, commands go here instead of being recorded

    ReceivePath path{fields, pin, store,
                     FrameDecoders{[this] { decode("kkk"); }, [this] { decode("tech"); }},
                     [this](char c) { send(c); }};

    ReceiveOutcome feed(const QString& chunk) { return path.handleChunk(chunk); }

    // The fill index and the marks that are set, e.g. "fill=3 kkkInProgress".
    QString state() const {
        QString s = QStringLiteral("fill=%1").arg(store.fillIndex());
        if (store.kkkInProgress) s += QStringLiteral(" kkkInProgress");
        if (store.techInProgress) s += QStringLiteral(" techInProgress");
        if (store.kkkComplete) s += QStringLiteral(" kkkComplete");
        if (store.techComplete) s += QStringLiteral(" techComplete");
        return s;
    }

  private:
    void decode(const char* kind) {
        const bool kkk = qstrcmp(kind, "kkk") == 0;
        bool& complete = kkk ? store.kkkComplete : store.techComplete;
        if (!complete) completeMarkSetAtEveryCall = false;
        if (duringDecode) duringDecode();
        calls.append(QStringLiteral("%1: %2").arg(QLatin1StringView(kind),
                                                  store.frameChunks().join(QLatin1Char('|'))));
        if (kkk ? failKkk : failTech)
            throw DecodeError(QStringLiteral("'x' is not a valid floating point value"));
        complete = false;
        store.reset();
    }
    void send(char c) {
        if (sendThrough) return sendThrough(c);
        if (failCommand)
            throw SerialError(QStringLiteral("WriteFile function failed (Error: 5)"), 5);
        commands += QLatin1Char(c);
    }
};

}  // namespace orvek::testing
