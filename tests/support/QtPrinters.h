#pragma once

#include <QByteArray>
#include <QString>
#include <ostream>

// Failure messages show Qt texts as text rather than as arrays of code units.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << '"' << b.toStdString() << '"';
}
