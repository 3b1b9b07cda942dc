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

namespace orvek::testing {

// A row of a test table prints as its name, so that a failing row is named rather than dumped as
// bytes. A test file brings it in beside its rows with `using orvek::testing::PrintTo;`, which
// lets GoogleTest's lookup find it for them.
template <typename Row>
requires requires(const Row& r, std::ostream& os) {
    os << r.name;
}
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

}  // namespace orvek::testing
