/*
 * Keeps the display state as plain texts, byte logs and flags, and reports text changes to one
 * optional observer. Constant tables, indexed by the enumerations' values, give each item its name
 * and its control's name, and the control names double as most of the starting texts. The setters
 * store first and notify afterwards, so an observer that reads the state back finds the new
 * content. Copying and assignment take over the observer pointer without calling it.
 */
#include "core/DisplayFields.h"

#include <charconv>

namespace orvek {
namespace {

// One row of the tables below. A row is found by position alone: VoltageA has the value 4, so
// kFields[4] must be its row ("Label2"). A value added to an enumeration needs its row at the same
// place, or the later names shift.
struct FieldInfo {
    const char* name;
    const char* control;
};

// In the order of the Field enumeration, grouped as it is.
// clang-format off
constexpr std::array<FieldInfo, kFieldCount> kFields{{
    {"DeviceTime", "Label39"}, {"DeviceDate", "Label40"}, {"DeviceNumber", "Label41"},
    {"RecordsSpan", "Label84"},
    {"VoltageA", "Label2"}, {"VoltageB", "Label4"}, {"VoltageC", "Label6"}, {"Frequency", "Label22"},
    {"CurrentA", "Label8"}, {"CurrentB", "Label10"}, {"CurrentC", "Label20"}, {"CurrentN", "Label14"},
    {"PowerSA", "Label49"}, {"PowerSB", "Label50"}, {"PowerSC", "Label51"},
    {"PowerPA", "Label52"}, {"PowerPB", "Label53"}, {"PowerPC", "Label54"},
    {"PowerQA", "Label55"}, {"PowerQB", "Label56"}, {"PowerQC", "Label57"},
    {"AngleUA", "Label70"}, {"AngleUB", "Label71"}, {"AngleUC", "Label72"},
    {"AngleIA", "Label74"}, {"AngleIB", "Label75"}, {"AngleIC", "Label76"},
    {"AngleUIA", "Label58"}, {"AngleUIB", "Label60"}, {"AngleUIC", "Label67"},
    {"CosA", "Label81"}, {"CosB", "Label82"}, {"CosC", "Label83"},
    {"PortStatus", "Label35"},
    {"PcDate", "Label91"}, {"PcTime", "Label92"},
    {"PcDay", "Label85"}, {"PcMonth", "Label86"}, {"PcYear", "Label87"},
    {"PcHour", "Label88"}, {"PcMinute", "Label89"}, {"PcSecond", "Label90"},
}};
// clang-format on

constexpr std::array<FieldInfo, kViewCount> kViews{{
    {"TerminalView", "RichEdit4"},
    {"TechFrameView", "RichEdit2"},
    {"KkkFrameView", "RichEdit3"},
    {"FrameLog", "RichEdit1"},
    {"PinCaptureView", "RichEdit5"},
}};

constexpr std::array<FieldInfo, kCheckBoxCount> kBoxes{{
    {"ProcessingOff", "CheckBox1"},
    {"ShowVoltageVectors", "CheckBox2"},
    {"ShowCurrentVectors", "CheckBox3"},
}};

}  // namespace

QString fieldName(Field f) {
    return QString::fromLatin1(kFields[static_cast<int>(f)].name);
}
QString fieldControl(Field f) {
    return QString::fromLatin1(kFields[static_cast<int>(f)].control);
}

QString fieldDesignText(Field f) {
    switch (f) {
        case Field::RecordsSpan:
            return QStringLiteral("99 дн. 23 ч. 59 м.");
        case Field::PortStatus:
            return QStringLiteral("отключён");
        default:
            return fieldControl(f);  // a label's design text is its name until set
    }
}

// Compares whole names, case included, in table order; an unknown or empty name gives nullopt.
std::optional<Field> fieldByName(const QString& name) {
    for (int i = 0; i < kFieldCount; ++i)
        if (name == QLatin1String(kFields[i].name)) return static_cast<Field>(i);
    return std::nullopt;
}

QString viewName(View v) {
    return QString::fromLatin1(kViews[static_cast<int>(v)].name);
}
QString viewControl(View v) {
    return QString::fromLatin1(kViews[static_cast<int>(v)].control);
}
QString checkBoxName(CheckBox c) {
    return QString::fromLatin1(kBoxes[static_cast<int>(c)].name);
}
QString checkBoxControl(CheckBox c) {
    return QString::fromLatin1(kBoxes[static_cast<int>(c)].control);
}

QString decimalText(qint64 value) {
    // The longest qint64, -9223372036854775808, takes 20 characters, so 24 always suffice and the
    // conversion cannot fail. to_chars writes no terminating zero, which is why the length is
    // passed on below.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, r.ptr - buf);
}

void setPcClockFields(DisplayFields& fields, const QDateTime& now) {
    // Both halves come from the same `now`, so the fields cannot mix two moments around midnight.
    // 07:05:09 gives "7", "5" and "9".
    const QDate date = now.date();
    const QTime time = now.time();
    fields.set(Field::PcDay, decimalText(date.day()));
    fields.set(Field::PcMonth, decimalText(date.month()));
    fields.set(Field::PcYear, decimalText(date.year()));
    fields.set(Field::PcHour, decimalText(time.hour()));
    fields.set(Field::PcMinute, decimalText(time.minute()));
    fields.set(Field::PcSecond, decimalText(time.second()));
}

DisplayFields::DisplayFields() {
    for (int i = 0; i < kFieldCount; ++i) fields_[i] = fieldDesignText(static_cast<Field>(i));
    // Appends to the logs directly, not through appendView(), which would read kept_ before the
    // next line gives it values.
    for (int i = 0; i < kViewCount; ++i) views_[i].append(viewControl(static_cast<View>(i)));
    kept_.fill(true);
    boxes_[static_cast<int>(CheckBox::ProcessingOff)] = false;
    boxes_[static_cast<int>(CheckBox::ShowVoltageVectors)] = true;
    boxes_[static_cast<int>(CheckBox::ShowCurrentVectors)] = true;
}

// The logs start empty here, so appending the other's bytes is enough; assignment has to clear
// them first.
DisplayFields::DisplayFields(const DisplayFields& other)
    : fields_(other.fields_), kept_(other.kept_), boxes_(other.boxes_), observer_(other.observer_) {
    for (int i = 0; i < kViewCount; ++i) views_[i].append(other.views_[i].all());
}

DisplayFields& DisplayFields::operator=(const DisplayFields& other) {
    // Without this test a self-assignment would clear each log before reading its bytes back from
    // it.
    if (this == &other) return *this;
    fields_ = other.fields_;
    kept_ = other.kept_;
    boxes_ = other.boxes_;
    observer_ = other.observer_;
    for (int i = 0; i < kViewCount; ++i) {
        views_[i].clear();
        views_[i].append(other.views_[i].all());
    }
    return *this;
}

void DisplayFields::set(Field f, const QString& text) {
    fields_[static_cast<int>(f)] = text;
    if (observer_) observer_->fieldChanged(f, text);
}

QString DisplayFields::view(View v) const {
    const ByteLog& log = views_[static_cast<int>(v)];
    // The characters start uninitialised, so the spans must together deliver exactly log.size()
    // bytes. Each byte becomes the character of the same code: 0xE9 gives U+00E9.
    QString text(log.size(), Qt::Uninitialized);
    QChar* write = text.data();
    log.forEachSpan(0, log.size(), [&](const char* data, qint64 n) {
        for (qint64 i = 0; i < n; ++i) *write++ = QLatin1Char(data[i]);
    });
    return text;
}

void DisplayFields::setView(View v, const QString& text) {
    // A view not kept was emptied when it stopped being kept and has held nothing since.
    if (viewKept(v)) {
        ByteLog& log = views_[static_cast<int>(v)];
        log.clear();
        log.append(QStringView(text));
    }
    // The observer gets the text as passed in, even when nothing was stored.
    if (observer_) observer_->viewReplaced(v, text);
}

void DisplayFields::appendView(View v, const QString& chunk, qint64 arrivedMs) {
    // The arrival time goes to the log only; the observer is not given it.
    if (viewKept(v)) views_[static_cast<int>(v)].append(QStringView(chunk), arrivedMs);
    if (observer_) observer_->viewAppended(v, chunk);
}

void DisplayFields::setViewKept(View v, bool kept) {
    kept_[static_cast<int>(v)] = kept;
    // The text dropped here does not come back: a view kept again starts empty.
    if (!kept) views_[static_cast<int>(v)].clear();
}

}  // namespace orvek
