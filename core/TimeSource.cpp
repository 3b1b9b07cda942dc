#include "core/TimeSource.h"

#include <QElapsedTimer>
#include <QThread>

namespace orvek {

LocalClock systemClock() {
    return [] { return QDateTime::currentDateTime(); };
}

Pause systemPause() {
    return [](int ms) {
        // A sleep may wake early on a signal; keep sleeping until the full time has passed.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QThread::msleep(static_cast<unsigned long>(ms - t.elapsed()));
    };
}

}  // namespace orvek
