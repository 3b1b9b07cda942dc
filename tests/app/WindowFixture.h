#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>
#include <memory>

#include "app/TForm1.h"

namespace orvek::testing {

// A window at a fixed instant whose message boxes are recorded instead of shown.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TForm1Deps deps;
        // No system ports: the probe and the port stay inside the test.
        deps.portMap = PortMap();
        deps.pause = [](int) {};
        deps.clock = [this] { return now; };
        deps.message = [this](const QString& text, const QString& detail) {
            messages << text;
            details << detail;
        };
        form = std::make_unique<TForm1>(std::move(deps));
    }

    template <typename T>
    T* control(const char* name) {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QDateTime now{QDate(2019, 4, 3), QTime(9, 5, 7)};
    QStringList messages;
    QStringList details;
    std::unique_ptr<TForm1> form;
};

}  // namespace orvek::testing
