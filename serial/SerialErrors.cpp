#include "serial/SerialErrors.h"

#include <cerrno>
#include <cstring>

namespace orvek {

namespace {

SerialError make(const char* what, int err) {
    return SerialError(QStringLiteral("%1 (Error: %2)").arg(QLatin1String(what)).arg(err), err,
                       serialErrorDetail(err));
}

}  // namespace

QString serialErrorDetail(int err) {
    QString detail = QString::fromLocal8Bit(std::strerror(err));
    if (err == EACCES) {
        // Serial devices belong to a group (dialout on Debian); membership takes effect only in a
        // new login session.
        detail += QStringLiteral(
            ". The user must belong to the group that owns the device (on Debian: dialout) "
            "and log in again.");
    }
    return detail;
}

SerialError openFailed(int err) {
    return make("Unable to open com port", err);
}
SerialError dtrFailed(int err) {
    return make("EscapeCommFunction function failed", err);
}
SerialError writeFailed(int err) {
    return make("WriteFile function failed", err);
}

}  // namespace orvek
