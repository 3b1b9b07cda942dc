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

}  // namespace
}  // namespace orvek
