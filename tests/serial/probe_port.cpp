// The probe's opener as a program: prints what it finds for each path, one word a line. The
// serial device tests run it as another user, since root may open any device.
#include <QCoreApplication>
#include <cstdio>

#include "serial/PortMap.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (const QString& path : QCoreApplication::arguments().mid(1)) {
        const char* word = "busy";
        switch (orvek::openExclusively(path)) {
            case orvek::PortAccess::Free:
                word = "free";
                break;
            case orvek::PortAccess::Busy:
                break;
            case orvek::PortAccess::Absent:
                word = "absent";
                break;
            case orvek::PortAccess::NoRights:
                word = "no-rights";
                break;
        }
        std::printf("%s\n", word);
    }
    return 0;
}
