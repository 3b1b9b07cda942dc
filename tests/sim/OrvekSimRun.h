#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// orvek-sim run as a program (ORVEK_SIM_BIN), and the files its tests hand it.
namespace orvek::testing {

struct SimRun {
    int exitCode = -1;
    QString out, err;
};

inline SimRun orvekSim(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(ORVEK_SIM_BIN), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

inline void writeTextFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace orvek::testing
