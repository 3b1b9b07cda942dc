#pragma once

#include <QProcess>
#include <initializer_list>

namespace orvek::testing {

// Ends the programs a test started, as a service manager does (SIGTERM), and kills one that does
// not end in time, so no test leaves a process behind.
inline void endProcesses(std::initializer_list<QProcess*> processes) {
    for (QProcess* p : processes) {
        if (p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(5000)) p->kill();
        p->waitForFinished(5000);
    }
}

}  // namespace orvek::testing
