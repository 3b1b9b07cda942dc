#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <array>

#include "decode/FrameDecoders.h"

namespace orvek {

// Writes down a decode's steps. A decoder reads back only fields it has written in the same
// decode (the angles for the differences, the cosines and the vectors), so it reads them here.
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
    // The frame is used up: the store may take the next one.
    void consumed() { out_.consumed = true; }

  private:
    void add(DecodeStep step) { out_.steps.push_back(std::move(step)); }

    DecodeOutput& out_;
    const DecodeInputs& inputs_;
    std::array<QString, kFieldCount> written_;
};

// The separator that opens FrameLog for every frame: fourteen "-", then LF and CR in that order.
QString frameLogSeparator();

// FrameLog gets the separator, then each chunk of the frame in the order of arrival; the chunks
// joined with nothing between them are the frame text, which `frameView` then shows. Returns it;
// throws DecodeError, with the views written, when another message starts inside it.
QString showFrameText(DecodeWriter& w, const QStringList& chunks, View frameView);

// CosA, CosB and CosC, in that order: the cosine of each phase's voltage-to-current angle as
// this decode wrote it, already cut, shown as a plain decimal cut to three places.
void showCosines(DecodeWriter& w);

// The voltage vectors, then the current vectors, each angle read back from its field. Every
// rounded angle becomes the reference angle whether or not its box is ticked, and a rejected
// angle ends the decode with the vectors before it already drawn.
void drawPhaseVectors(DecodeWriter& w, QChar wiringMark);

// Runs a decode that reports failure by throwing DecodeError, and returns its output with the
// failure, if any, in it.
template <typename Decode>
DecodeOutput runDecode(const DecodeInputs& inputs, Decode&& decode) {
    DecodeOutput out;
    // A whole decode takes about fifty steps; grown one at a time they were a good part of its
    // cost.
    out.steps.reserve(64);
    DecodeWriter w(out, inputs);
    try {
        decode(w);
    } catch (const DecodeError& e) {
        out.error = e;
    }
    return out;
}

}  // namespace orvek
