#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "core/DisplayFields.h"
#include "core/PinState.h"
#include "receive/FrameAssembler.h"
#include "receive/ReceivePath.h"

namespace orvek::testing {

// A receive path whose decoders and command sender record what they saw. The recording decoders
// behave like real ones that succeed (they use the frame up) unless told to fail.
class FrameRig {
  public:
    DisplayFields fields;
    PinState pin;
    FrameAssembler assembler;

    QStringList calls;  // "kkk: chunk1|chunk2" or "tech: ..." in the order the decoders ran
    QString commands;   // one letter per send
    bool failKkk = false;
    bool failTech = false;
    bool failCommand = false;
    bool completeMarkSetAtEveryCall = true;
    std::function<void()> duringDecode;  // runs inside each decoder call, before it records
    CommandSender sendThrough;           // when set, commands go here instead of being recorded

    ReceivePath path{fields, pin, assembler, [this](char c) { send(c); }};

    FrameRig() {
        path.setDecoder([this](FrameKind kind, const QStringList& chunks, const DecodeInputs&,
                               DecodeOutput& out) { decode(kind, chunks, out); });
    }

    ReceiveOutcome feed(const QString& chunk) { return path.handleChunk(chunk); }

    // The fill index and the marks that are set, e.g. "fill=3 kkkInProgress".
    QString state() const {
        QString s = QStringLiteral("fill=%1").arg(assembler.store().fillIndex());
        if (assembler.inProgress(FrameKind::Kkk)) s += QStringLiteral(" kkkInProgress");
        if (assembler.inProgress(FrameKind::Tech)) s += QStringLiteral(" techInProgress");
        if (assembler.complete(FrameKind::Kkk)) s += QStringLiteral(" kkkComplete");
        if (assembler.complete(FrameKind::Tech)) s += QStringLiteral(" techComplete");
        return s;
    }

  private:
    void decode(FrameKind kind, const QStringList& chunks, DecodeOutput& out) {
        out = DecodeOutput{};
        const bool kkk = kind == FrameKind::Kkk;
        if (!assembler.complete(kind)) completeMarkSetAtEveryCall = false;
        if (duringDecode) duringDecode();
        calls.append(QStringLiteral("%1: %2").arg(
            kkk ? QStringLiteral("kkk") : QStringLiteral("tech"), chunks.join(QLatin1Char('|'))));
        if (kkk ? failKkk : failTech) {
            out.error = DecodeError(QStringLiteral("'x' is not a valid floating point value"));
            return;
        }
        out.consumed = true;
    }
    void send(char c) {
        if (sendThrough) return sendThrough(c);
        if (failCommand)
            throw SerialError(QStringLiteral("WriteFile function failed (Error: 5)"), 5);
        commands += QLatin1Char(c);
    }
};

}  // namespace orvek::testing
