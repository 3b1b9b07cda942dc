/*
 * Checks a label class pixel by pixel against a real QLabel. Both tests give a QLabel and a
 * ValueLabel the same set-up, then compare their size hints, their sizes and the images they
 * render. The first test runs a table of texts through fonts and alignments, and the second takes
 * one text through the settings that rule glyph drawing out. Neither shows a widget on screen,
 * since grab() renders a hidden one. No state passes between cases, because each builds a fresh
 * pair.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QLabel>

#include "app/Fonts.h"
#include "app/ValueLabel.h"
#include "tests/support/ImageDifference.h"
#include "tests/support/QtPrinters.h"

using namespace orvek;
using orvek::testing::firstDifference;

namespace {

// Every printable Latin-1 character, in one text.
QString latin1() {
    QString text;
    // Leaves out 0x7F to 0x9F, the delete and control characters, so 95 + 96 = 191 characters
    // remain. The no-break space 0xA0 and the soft hyphen 0xAD are among them.
    for (int c = 0x20; c <= 0xFF; ++c)
        if (c < 0x7F || c >= 0xA0) text += QChar(c);
    return text;
}

}  // namespace

// A value label must look and size itself exactly as the QLabel it stands for, whatever the
// instrument sends; the values it sees most must skip the layout, or it saves nothing.
TEST(ValueLabel, DrawsAndSizesEveryTextExactlyAsQLabelDoes) {
    const struct {
        const char* name;
        QString text;
        bool fromGlyphs;  // must skip the layout in every font
    } rows[] = {
        {"a voltage", QStringLiteral("230.1"), true},
        {"a negative angle", QStringLiteral("-120.15"), true},
        {"a cosine cut to three places", QStringLiteral("-0.000"), true},
        {"the instrument's time with its blank", QStringLiteral("12:30:45 "), true},
        {"a date", QStringLiteral("15.04.19"), true},
        {"the PC clock, kerned in some faces", QStringLiteral("31/12/2019 23:59:59"), false},
        {"a records span", QStringLiteral("99 дн. 23 ч. 59 м."), false},
        {"a port status", QStringLiteral("отключён"), false},
        {"kerning pairs", QStringLiteral("AVAWATToVAYTaLTYo"), false},
        {"ligatures", QStringLiteral("fi ffl ff"), false},
        {"blanks inside and at both ends", QStringLiteral("  1  2  "), false},
        {"every printable Latin-1 character", latin1(), false},
        {"a device number ending in CR, drawn as a blank", QStringLiteral("000123\r"), true},
        {"carriage returns inside and first", QStringLiteral("\r0001\r\r23"), true},
        {"a line break", QStringLiteral("12\n34"), false},
        {"a tab and an ampersand", QStringLiteral("a\tb&c"), false},
        {"nothing", QString(), false},
    };
    const struct {
        const char* name;
        QFont font;
    } fonts[] = {
        {"8 pt", designFont(Face::MsSansSerif, kPx8pt)},
        {"Arial 12 pt", designFont(Face::Arial, kPx12pt)},
        {"14 pt", designFont(Face::MsSansSerif, kPx14pt)},
    };
    for (const auto& f : fonts) {
        for (const auto& row : rows) {
            // 17 texts, 3 fonts and 2 alignments make 102 comparisons.
            for (const bool centred : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1, %2, %3")
                                 .arg(QString::fromUtf8(f.name), QString::fromUtf8(row.name),
                                      centred ? QStringLiteral("centred") : QStringLiteral("left"))
                                 .toStdString());
                QLabel reference;
                ValueLabel label;
                // The cast gives both elements one type, which a braced list in a range-for needs.
                // The setters called here are not virtual in QLabel, so the label under test must
                // work when it is set up entirely through its base class.
                for (QLabel* l : {&reference, static_cast<QLabel*>(&label)}) {
                    l->setTextFormat(Qt::PlainText);
                    l->setFont(f.font);
                    l->setText(row.text);
                    l->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
                    // A centred label gets a fixed box 45 px wide and one line high, so short
                    // texts leave space to share out and long ones, such as the 19-character
                    // clock, are cut. A left-aligned label takes its own size, so only there does
                    // comparing size() tell anything.
                    if (centred)
                        l->setGeometry(0, 0, 45, l->fontMetrics().height());
                    else
                        l->adjustSize();
                }
                EXPECT_EQ(label.sizeHint(), reference.sizeHint());
                EXPECT_EQ(label.minimumSizeHint(), reference.minimumSizeHint());
                EXPECT_EQ(label.size(), reference.size());
                // An empty string means the images match; otherwise the failure message carries
                // the difference.
                EXPECT_EQ(firstDifference(label.grab().toImage(), reference.grab().toImage()),
                          QString());
                // A false row claims nothing about the path taken, only that the result matches.
                if (row.fromGlyphs) {
                    EXPECT_TRUE(label.drawsFromGlyphs());
                }
            }
        }
    }
}

// Glyph drawing switched off, or a disabled label (its text etched, QLabel's way), must draw and
// size itself as the QLabel it stands for, and go back to glyphs once both allow it again.
TEST(ValueLabel, WithGlyphDrawingOffOrDisabledItDrawsAsQLabelDoes) {
    // The fourth combination, both allowed, is what the first test runs with, as it changes
    // neither setting.
    const struct {
        const char* name;
        bool glyphDrawing;
        bool enabled;
    } rows[] = {
        {"glyph drawing off", false, true},
        {"disabled", true, false},
        {"both", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QLabel reference;
        ValueLabel label;
        for (QLabel* l : {&reference, static_cast<QLabel*>(&label)}) {
            l->setTextFormat(Qt::PlainText);
            l->setFont(designFont(Face::MsSansSerif, kPx8pt));
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // The first test proves this text is drawn from glyphs in this font, so a false answer
            // below comes from the settings and not from the text.
            l->setText(QStringLiteral("230.1"));
            l->setEnabled(row.enabled);
            l->adjustSize();
        }
        // Comes after adjustSize(), so the label was sized before the switch and its size must
        // still hold afterwards.
        label.setGlyphDrawing(row.glyphDrawing);
        EXPECT_FALSE(label.drawsFromGlyphs());
        EXPECT_EQ(label.sizeHint(), reference.sizeHint());
        EXPECT_EQ(label.size(), reference.size());
        EXPECT_EQ(firstDifference(label.grab().toImage(), reference.grab().toImage()), QString());

        // A new value is drawn as QLabel draws it too.
        reference.setText(QStringLiteral("-120.15"));
        label.setText(QStringLiteral("-120.15"));
        // setText() does not resize a label that is in no layout, and the longer value would be
        // cut at the old width.
        reference.adjustSize();
        label.adjustSize();
        EXPECT_EQ(firstDifference(label.grab().toImage(), reference.grab().toImage()), QString());

        label.setGlyphDrawing(true);
        label.setEnabled(true);
        // Asked with no new grab(), so the answer must follow the settings and not the last
        // painting.
        EXPECT_TRUE(label.drawsFromGlyphs());
    }
}
