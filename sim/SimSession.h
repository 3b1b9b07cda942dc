#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "sim/SimInstrument.h"
#include "sim/SimPty.h"
#include "sim/SimWriter.h"

namespace orvek::sim {

struct SimOptions {
    QString pin = QStringLiteral("1234");
    double rate = 1.0;  // each frame kind this many times a second
    WriteMode write = WriteMode::Whole;
    AdapterModel adapter = AdapterModel::Paced;  // how Paced hands the bytes over
    QList<int> tearOffsets{16, 64, 128};
    double noise = 0.0;
    std::optional<quint32> seed;  // none: a fresh one each run
};

// The simulated instrument on its own pseudo-terminal: the instrument, the writer that paces its
// bytes, and the pty, wired together. orvek-sim runs one; the viewer's demo mode starts one in
// its own event loop and lists slavePath() as its last port.
class SimSession : public QObject {
    Q_OBJECT
  public:
    explicit SimSession(const SimOptions& options = {}, QObject* parent = nullptr);

    // Creates the pseudo-terminal and powers the instrument.
    bool open(QString* error = nullptr);
    void close();
    QString slavePath() const { return pty_.slavePath(); }

    SimInstrument& instrument() { return instrument_; }
    SimWriter& writer() { return writer_; }
    SimPty& pty() { return pty_; }

  signals:
    // The bytes the viewer sent, as they arrived (for a log).
    void received(const QByteArray& bytes);

  private:
    SimPty pty_;
    SimWriter writer_;
    SimInstrument instrument_;
};

}  // namespace orvek::sim
