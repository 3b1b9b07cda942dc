#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <ostream>

#include "core/DisplayFields.h"
#include "decode/FrameDecoders.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/support/SampleFrames.h"

namespace orvek::testing {

// The state a decoder works on, with every field holding a text no frame writes, so a test can
// tell which fields a decode reached.
struct DecodeBench {
    explicit DecodeBench(int radius = 174) : canvas(radius) {
        for (int i = 0; i < kFieldCount; ++i) {
            const auto f = static_cast<Field>(i);
            fields.set(f, previous(f));
        }
        fields.setView(View::KkkFrameView, QStringLiteral("old kkk view"));
        fields.setView(View::TechFrameView, QStringLiteral("old tech view"));
        fields.setView(View::FrameLog, QStringLiteral("old log"));
    }
    static QString previous(Field f) { return QStringLiteral("old ") + fieldName(f); }

    // Decodes the frame's chunks with the check boxes as the fields hold them, and plays what
    // the decoder did onto the fields and the canvas. Returns the failure's message, if any.
    std::optional<QString> kkk(const QStringList& chunks) {
        return apply(decodeKkkFrame(chunks, inputs()));
    }
    std::optional<QString> tech(const QStringList& chunks) {
        return apply(decodeTechFrame(chunks, inputs()));
    }
    DecodeInputs inputs() const {
        return {fields.ticked(CheckBox::ShowVoltageVectors),
                fields.ticked(CheckBox::ShowCurrentVectors), canvas.radius()};
    }
    std::optional<QString> apply(const DecodeOutput& out) {
        applyDecode(out, fields, &canvas);
        consumed = out.consumed;
        if (out.error) return out.error->text();
        return std::nullopt;
    }

    // Every field either holds the text given here or still its previous text.
    QStringList fieldsDifferingFrom(const QMap<Field, QString>& written) const {
        QStringList out;
        for (int i = 0; i < kFieldCount; ++i) {
            const auto f = static_cast<Field>(i);
            const QString want = written.contains(f) ? written[f] : previous(f);
            if (fields.get(f) != want)
                out << QStringLiteral("%1: '%2' (wanted '%3')")
                           .arg(fieldName(f), fields.get(f), want);
        }
        return out;
    }

    DisplayFields fields;
    RecordingCanvas canvas;
    bool consumed = false;  // the last decode used its frame up
};

}  // namespace orvek::testing
