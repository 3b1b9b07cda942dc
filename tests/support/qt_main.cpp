#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "language/WindowLanguage.h"

int main(int argc, char** argv) {
    // The offscreen platform lets widget tests run without a display (CTest sets it too).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Qt's own texts as the program shows them: in Russian.
    for (const QString& file : orvek::speakRussian())
        std::fprintf(stderr, "%s is missing; Qt's own texts stay in English\n", qPrintable(file));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A filter that matches nothing (a test renamed under it) would otherwise pass having run
    // nothing. Listing the tests is no run.
    if (result == 0 && !GTEST_FLAG_GET(list_tests) &&
        ::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "no test matched: nothing was run\n");
        return 1;
    }
    return result;
}
