/*
 * Checks the store of display texts through its public calls: single fields are set and read back,
 * while views are replaced, appended to and cleared. Tests that care about notifications attach a
 * Recorder, which turns each callback into one string, so a single list comparison checks content,
 * order and the absence of extra calls. Each test builds its own store, so no state passes between
 * them.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

#include "core/DisplayFields.h"

using namespace orvek;

namespace {
struct Recorder : DisplayObserver {
    QStringList log;
    // A replaced view logs with ":=" and an appended one with "+=", so the log tells the two apart
    // even when the text is the same.
    void fieldChanged(Field f, const QString& t) override { log << fieldName(f) + "=" + t; }
    void viewReplaced(View v, const QString& t) override { log << viewName(v) + ":=" + t; }
    void viewAppended(View v, const QString& c) override { log << viewName(v) + "+=" + c; }
};
}  // namespace

TEST(DisplayFields, FieldReturnsExactlyTheTextLastSetWithNothingTrimmed) {
    DisplayFields d;
    const QString odd = QStringLiteral(" 000123\r");
    d.set(Field::DeviceNumber, odd);
    EXPECT_EQ(d.get(Field::DeviceNumber), odd);
    d.set(Field::DeviceNumber, QString());
    EXPECT_TRUE(d.get(Field::DeviceNumber).isEmpty());
}

TEST(DisplayFields, DesignStateBeforeTheWindowBlanksIt) {
    DisplayFields d;
    // Nothing has been set yet, so these values come from construction alone.
    EXPECT_EQ(d.get(Field::PortStatus), QStringLiteral("отключён"));
    EXPECT_EQ(d.get(Field::RecordsSpan), QStringLiteral("99 дн. 23 ч. 59 м."));
    EXPECT_FALSE(d.ticked(CheckBox::ProcessingOff));
    EXPECT_TRUE(d.ticked(CheckBox::ShowVoltageVectors));
    EXPECT_TRUE(d.ticked(CheckBox::ShowCurrentVectors));
}

TEST(DisplayFields, NamesRoundTripAndControlsAreDistinct) {
    QSet<QString> controls;
    // The cast relies on the fields being numbered from 0 without gaps.
    for (int i = 0; i < kFieldCount; ++i) {
        const auto f = static_cast<Field>(i);
        EXPECT_EQ(fieldByName(fieldName(f)), f);
        controls.insert(fieldControl(f));
    }
    // The set drops duplicates, so two fields sharing a control would make it smaller than the
    // field count.
    EXPECT_EQ(controls.size(), kFieldCount);
    EXPECT_EQ(fieldControl(Field::DeviceTime), "Label39");
    EXPECT_EQ(fieldControl(Field::AngleUIC), "Label67");
    EXPECT_FALSE(fieldByName("NoSuchField").has_value());
}

TEST(DisplayFields, ViewsAppendAndReplaceAndTellTheObserver) {
    DisplayFields d;
    Recorder r;
    d.setObserver(&r);
    d.clearView(View::TerminalView);
    d.appendView(View::TerminalView, "ab");
    // fromLatin1 turns each byte into one character; a plain literal would be read as UTF-8, where
    // these two bytes are invalid.
    d.appendView(View::TerminalView, QString::fromLatin1("\xC0\xFF"));
    d.set(Field::CosA, "0.910");
    EXPECT_EQ(d.view(View::TerminalView), QString::fromLatin1("ab\xC0\xFF"));
    EXPECT_EQ(r.log,
              QStringList({"TerminalView:=", "TerminalView+=ab",
                           "TerminalView+=" + QString::fromLatin1("\xC0\xFF"), "CosA=0.910"}));
}

// A view not kept drops what it held and takes nothing more, while the observer hears every
// change and the other views keep theirs; kept again, it takes text from then on.
TEST(DisplayFields, AViewNotKeptTakesNoTextButTheObserverHearsEveryChange) {
    DisplayFields d;
    Recorder r;
    d.setView(View::KkkFrameView, "old frame");
    d.setView(View::FrameLog, "log");
    // Attached only after both views are filled, so those first texts are missing from the
    // expected log.
    d.setObserver(&r);
    // This empties the view without a callback: the log below has no entry for it.
    d.setViewKept(View::KkkFrameView, false);
    EXPECT_FALSE(d.viewKept(View::KkkFrameView));
    EXPECT_TRUE(d.viewKept(View::FrameLog));
    EXPECT_EQ(d.view(View::KkkFrameView), QString());
    d.setView(View::KkkFrameView, "12:30:45 kkk");
    d.appendView(View::KkkFrameView, "kkkend");
    d.appendView(View::FrameLog, "+");
    EXPECT_EQ(d.view(View::KkkFrameView), QString());
    EXPECT_TRUE(d.viewLog(View::KkkFrameView).isEmpty());
    EXPECT_EQ(d.view(View::FrameLog), "log+");
    // A copy keeps the choice.
    const DisplayFields copy = d;
    EXPECT_FALSE(copy.viewKept(View::KkkFrameView));

    d.setViewKept(View::KkkFrameView, true);
    d.appendView(View::KkkFrameView, "next");
    // Only "next" is there: text that came while the view was not kept is not restored.
    EXPECT_EQ(d.view(View::KkkFrameView), "next");
    EXPECT_EQ(r.log, QStringList({"KkkFrameView:=12:30:45 kkk", "KkkFrameView+=kkkend",
                                  "FrameLog+=+", "KkkFrameView+=next"}));
}
