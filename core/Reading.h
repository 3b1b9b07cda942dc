#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <bitset>
#include <cmath>
#include <limits>

#include "core/DisplayFields.h"
#include "core/Protocol.h"

namespace orvek {

// What one decoded frame measured, as a value: everyone who keeps or shows readings (the window's
// fields, the readings log, the broker, the trends, the analysis) takes this, and nothing reads a
// value back from a label.
//
// A frame carries only its own values: a KkkFrame has no date, frequency, N current or records
// span, and those are absent here, not repeated from the last TechFrame. Each value has its text
// as the window shows it and, for the measurements, the number ParseFrameNumber reads from that
// text. The instrument's number, date and time are texts only; so is the records span
// ("69 дн.10 ч.40 м.").
struct Reading {
    FrameKind kind = FrameKind::Kkk;
    // When the frame's first byte reached the PC, in the PC's local time; every reading has its
    // own, and they never go backwards.
    QDateTime pcTime;
    // Empty, or why the reading looks unusual (a measurement without a decimal point, an angle
    // beyond a full turn, a time that is not one…): it is kept all the same, and marked.
    QString check;
    // The character after the last blank of the wiring line: "3" is a line-to-line connection.
    QChar wiringMark;

    bool has(Field f) const { return present_[index(f)]; }
    // The text the window shows after this frame; empty when the frame does not carry it.
    const QString& text(Field f) const { return texts_[index(f)]; }
    // The number behind a measurement's text; NaN when absent or not a measurement.
    double number(Field f) const { return numbers_[index(f)]; }
    bool marked() const { return !check.isEmpty(); }

    void setText(Field f, const QString& text) {
        texts_[index(f)] = text;
        present_[index(f)] = true;
    }
    void setValue(Field f, const QString& text, double number) {
        setText(f, text);
        numbers_[index(f)] = number;
    }
    // The number behind the text already set.
    void setNumber(Field f, double number) { numbers_[index(f)] = number; }

  private:
    static std::size_t index(Field f) { return static_cast<std::size_t>(f); }

    std::array<QString, kFieldCount> texts_;
    std::array<double, kFieldCount> numbers_ = nanArray();
    std::bitset<kFieldCount> present_;

    static std::array<double, kFieldCount> nanArray() {
        std::array<double, kFieldCount> a;
        a.fill(std::numeric_limits<double>::quiet_NaN());
        return a;
    }
};

// Whether `f` is one of the instrument's measurements (voltages to cosines and the frequency),
// which a reading carries as numbers.
bool isMeasurement(Field f);

}  // namespace orvek
