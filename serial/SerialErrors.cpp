#include "serial/SerialErrors.h"

#include <cerrno>

namespace orvek {

namespace {

SerialError make(const char* what, int err) {
    return SerialError(QStringLiteral("%1 (Error: %2)").arg(QLatin1String(what)).arg(err), err,
                       serialErrorDetail(err));
}

}  // namespace

QString serialErrorDetail(int err) {
    QString detail = systemErrorText(err);
    if (err == EACCES) {
        // Serial devices belong to a group (dialout on Debian); membership takes effect only in a
        // new login session.
        detail += QStringLiteral(
            ". Добавьте себя в группу устройства (sudo adduser $USER dialout) и войдите в систему "
            "заново.");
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
