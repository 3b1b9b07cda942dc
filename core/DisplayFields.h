#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <optional>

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

// The multi-line text views.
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

    const QString& get(Field f) const { return fields_[static_cast<int>(f)]; }
    void set(Field f, const QString& text);

    const QString& view(View v) const { return views_[static_cast<int>(v)]; }
    void setView(View v, const QString& text);
    void appendView(View v, const QString& chunk);  // costs time in proportion to the chunk
    void clearView(View v) { setView(v, QString()); }

    bool ticked(CheckBox c) const { return boxes_[static_cast<int>(c)]; }
    void setTicked(CheckBox c, bool on) { boxes_[static_cast<int>(c)] = on; }

    // At most one observer; nullptr detaches.
    void setObserver(DisplayObserver* o) { observer_ = o; }
    DisplayObserver* observer() const { return observer_; }

  private:
    std::array<QString, kFieldCount> fields_;
    std::array<QString, kViewCount> views_;
    std::array<bool, kCheckBoxCount> boxes_{};
    DisplayObserver* observer_ = nullptr;
};

// Writes PcDay, PcMonth, PcYear, PcHour, PcMinute and PcSecond from one reading of the PC clock,
// each as a decimal number without leading zeros.
void setPcClockFields(DisplayFields& fields, const QDateTime& now);

}  // namespace orvek
