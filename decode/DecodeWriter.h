#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>

#include "core/ValueRules.h"
#include "decode/FrameDecoders.h"

namespace orvek {

// Writes down a decode's steps. A decoder reads back only fields it has written in the same
// decode (the angles for the differences, the cosines and the vectors), so it reads them here.
//
// A failure is written down too, and not thrown: a throw cost more than the whole decode under the
// sanitizers, and most fuzzed frames fail. The first failure ends the decode as a throw did: from
// then on every step and mark is dropped, every scan finds nothing and every value reads as 0, so
// the decoder runs out without effect and its output is what it was at the failure.
class DecodeWriter {
  public:
    DecodeWriter(DecodeOutput& out, const DecodeInputs& inputs) : out_(out), inputs_(inputs) {}

    const DecodeInputs& inputs() const { return inputs_; }

    void set(Field f, const QString& text);
    // The text this decode last wrote into `f`; empty if it has not written it.
    const QString& get(Field f) const { return written_[static_cast<int>(f)]; }
    void setView(View v, const QString& text);
    void appendView(View v, const QString& text);

    void resetDiagram();
    void referenceAngle(int angle);
    void drawVector(int angle, int width, VectorColor color, int length, const QString& label,
                    bool arrow);
    void presentDiagram();
    // The frame text the decode reads, kept in its output for what checks the frame afterwards.
    void frameText(const QString& text) { out_.frameText = text; }
    void wiringMark(QChar mark) {
        if (!failed()) out_.wiringMark = mark;
    }
    // The frame is used up: the store may take the next one.
    void consumed() {
        if (!failed()) out_.consumed = true;
    }

    // Ends the decode with `error`, unless it has failed already.
    void fail(const DecodeError& error) {
        if (failed_) return;
        out_.error = error;
        failed_ = true;
    }
    bool failed() const { return failed_; }
    // The frame number rule (ParseFrameNumber): a text that is not a number fails the decode with
    // its message.
    Extended number(QStringView text);

  private:
    void add(DecodeStep step) {
        if (!failed()) out_.steps.push_back(std::move(step));
    }

    DecodeOutput& out_;
    const DecodeInputs& inputs_;
    std::array<QString, kFieldCount> written_;
    bool failed_ = false;  // asked before every step: a flag of its own is the cheapest look
};

// The separator that opens FrameLog for every frame: fourteen "-", then LF and CR in that order.
QString frameLogSeparator();

// FrameLog gets the separator, then each chunk of the frame in the order of arrival; the chunks
// joined with nothing between them are the frame text, which `frameView` then shows. Returns it;
// fails the decode, with the views written, when another message starts inside it.
QString showFrameText(DecodeWriter& w, const QStringList& chunks, View frameView);

// CosA, CosB and CosC, in that order: the cosine of each phase's voltage-to-current angle as
// this decode wrote it, already cut, shown as a plain decimal cut to three places.
void showCosines(DecodeWriter& w);

// The voltage vectors, then the current vectors, each angle read back from its field. Every
// rounded angle becomes the reference angle whether or not its box is ticked, and a rejected
// angle ends the decode with the vectors before it already drawn.
void drawPhaseVectors(DecodeWriter& w, QChar wiringMark);

// Runs a decode into `out`, which it empties first; its step storage is kept for the next decode
// (a whole decode takes about fifty steps, and a new vector for each was a good part of its cost).
// A DecodeError thrown on the way (a value rule's) ends the decode as a failure written down does.
template <typename Decode>
void runDecode(DecodeOutput& out, const DecodeInputs& inputs, Decode&& decode) {
    out.steps.clear();
    out.steps.reserve(64);
    out.consumed = false;
    out.error.reset();
    out.frameText.clear();
    out.wiringMark = QChar();
    out.reading.reset();
    DecodeWriter w(out, inputs);
    try {
        decode(w);
    } catch (const DecodeError& e) {
        w.fail(e);
    }
}

}  // namespace orvek
