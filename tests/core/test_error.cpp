#include <gtest/gtest.h>

#include <cstring>

#include "core/Error.h"

namespace orvek {
namespace {

// what() is made at its first call; whenever that is, and on whichever copy, it is the text in
// UTF-8, as a handler that knows only std::exception prints it.
TEST(Error, WhatIsTheTextInUtf8OnEveryCopy) {
    const QString text = QString::fromUtf8("Кадр \"kkk\" отброшен: ошибка");
    const DecodeError original(text);
    const DecodeError before = original;  // copied before anyone asked
    EXPECT_STREQ(original.what(), text.toUtf8().constData());
    const DecodeError after = original;  // and after
    EXPECT_STREQ(before.what(), text.toUtf8().constData());
    EXPECT_STREQ(after.what(), text.toUtf8().constData());
    const std::exception& plain = original;
    EXPECT_EQ(std::strlen(plain.what()), static_cast<size_t>(text.toUtf8().size()));
    EXPECT_STREQ(DecodeError(QString()).what(), "");
}

// A value quoted in a message shows what a bare text would hide: a line end left in a field, a
// noise byte from the line. What can be seen stays as it is.
TEST(Error, VisibleTextShowsWhatCannotBeSeen) {
    const struct {
        QString text;
        const char* shown;
    } rows[] = {
        {QStringLiteral("94.77\r"), "94.77\\r"},
        {QStringLiteral("94.77"), "94.77"},
        {QString::fromLatin1("5.05\x96"), "5.05\\x96"},
        {QString::fromLatin1("4.83\xF9"), "4.83\\xf9"},
        {QStringLiteral("\t1\n"), "\\t1\\n"},
        {QStringLiteral("a\\b"), "a\\\\b"},  // a backslash doubled, so the above stay unmistakable
        {QString(QChar(0)), "\\x00"},
        {QString::fromUtf8("\u00a012.5"), "\\xa012.5"},
        {QString::fromUtf8("\u0661"), "\\u{0661}"},
        {QString(), ""},
    };
    for (const auto& r : rows) EXPECT_EQ(visibleText(r.text), QString::fromLatin1(r.shown));
}

}  // namespace
}  // namespace orvek
