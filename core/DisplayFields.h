#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <optional>

#include "core/ByteLog.h"

namespace orvek {

// The named value fields of the main window, each holding the text its label shows. Grouped as the
// window groups them.
// clang-format off
enum class Field : int {
    DeviceTime, DeviceDate, DeviceNumber, RecordsSpan,
    VoltageA, VoltageB, VoltageC, Frequency,
    CurrentA, CurrentB, CurrentC, CurrentN,
    PowerSA, PowerSB, PowerSC,
    PowerPA, PowerPB, PowerPC,
    PowerQA, PowerQB, PowerQC,
    AngleUA, AngleUB, AngleUC,
    AngleIA, AngleIB, AngleIC,
    AngleUIA, AngleUIB, AngleUIC,
    CosA, CosB, CosC,
    PortStatus,
    PcDate, PcTime,
    PcDay, PcMonth, PcYear,
    PcHour, PcMinute, PcSecond,
};
// clang-format on
inline constexpr int kFieldCount = static_cast<int>(Field::PcSecond) + 1;

// The multi-line text views. They hold received bytes, each shown as the character of the same
// code (U+0000..U+00FF).
enum class View : int { TerminalView, TechFrameView, KkkFrameView, FrameLog, PinCaptureView };
inline constexpr int kViewCount = static_cast<int>(View::PinCaptureView) + 1;

// The check boxes that the program reads but never sets.
enum class CheckBox : int { ProcessingOff, ShowVoltageVectors, ShowCurrentVectors };
inline constexpr int kCheckBoxCount = static_cast<int>(CheckBox::ShowCurrentVectors) + 1;

QString fieldName(Field f);        // "DeviceTime"
QString fieldControl(Field f);     // "Label39"
QString fieldDesignText(Field f);  // the label's text before the window blanks it
std::optional<Field> fieldByName(const QString& name);
QString viewName(View v);             // "TerminalView"
QString viewControl(View v);          // "RichEdit4"
QString checkBoxName(CheckBox c);     // "ProcessingOff"
QString checkBoxControl(CheckBox c);  // "CheckBox1"

// Decimal digits, with "-" when negative and no leading zeros; no locale ever touches them.
QString decimalText(qint64 value);

// Told of every change, so a window can mirror the texts into its widgets.
class DisplayObserver {
  public:
    virtual ~DisplayObserver() = default;
    virtual void fieldChanged(Field, const QString& /*text*/) {}
    // The whole text of the view was replaced (set or cleared).
    virtual void viewReplaced(View, const QString& /*text*/) {}
    // `chunk` was appended to the view's text.
    virtual void viewAppended(View, const QString& /*chunk*/) {}
};

// The window's fields, views and check boxes as plain texts and flags. A field returns exactly
// the text last set; nothing is trimmed, formatted or converted. Decoders, the receive path and
// the clock setting work on this; the window only shows it.
class DisplayFields {
  public:
    DisplayFields();  // design state: design texts, views holding their design texts, boxes as
                      // designed
    // A copy holds copies of the views' bytes, without their arrival times.
    DisplayFields(const DisplayFields& other);
    DisplayFields& operator=(const DisplayFields& other);

    const QString& get(Field f) const { return fields_[static_cast<int>(f)]; }
    void set(Field f, const QString& text);

    // A view holds every byte until it is replaced or cleared, a terminal view for hours, so each
    // is kept as a byte log: one byte per character and a small line index, which the window
    // shows without copying.
    const ByteLog& viewLog(View v) const { return views_[static_cast<int>(v)]; }
    // The whole text of the view, one character per byte; built on each call, in time in
    // proportion to the view's length.
    QString view(View v) const;
    // The texts hold characters U+0000..U+00FF only; a character above keeps its low 8 bits, as
    // when it is sent.
    void setView(View v, const QString& text);
    // Costs time in proportion to the chunk. `arrivedMs`: when the read reached the PC (see
    // ByteLog::append), which the terminal shows beside its lines on request.
    void appendView(View v, const QString& chunk, qint64 arrivedMs = ByteLog::kNoTime);
    void clearView(View v) { setView(v, QString()); }
    // A view not kept drops its text and takes none, where nothing shows it (the fuzz target's
    // fast run); the observer is still told of every change. Views are kept unless told.
    void setViewKept(View v, bool kept);
    bool viewKept(View v) const { return kept_[static_cast<int>(v)]; }

    bool ticked(CheckBox c) const { return boxes_[static_cast<int>(c)]; }
    void setTicked(CheckBox c, bool on) { boxes_[static_cast<int>(c)] = on; }

    // At most one observer; nullptr detaches.
    void setObserver(DisplayObserver* o) { observer_ = o; }
    DisplayObserver* observer() const { return observer_; }

  private:
    std::array<QString, kFieldCount> fields_;
    std::array<ByteLog, kViewCount> views_;
    std::array<bool, kViewCount> kept_;
    std::array<bool, kCheckBoxCount> boxes_{};
    DisplayObserver* observer_ = nullptr;
};

// Writes PcDay, PcMonth, PcYear, PcHour, PcMinute and PcSecond from one reading of the PC clock,
// each as a decimal number without leading zeros.
void setPcClockFields(DisplayFields& fields, const QDateTime& now);

}  // namespace orvek
