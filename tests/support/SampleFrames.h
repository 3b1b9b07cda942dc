#pragma once

#include <QString>
#include <QStringList>

namespace orvek::samples {

// A KkkFrame laid out as the instrument sends it: time, "kkk", number, four free lines, seven
// rows of three values, the wiring line, and the end marker with nothing after it.
inline QString kkkFrame() {
    const QStringList lines{
        QStringLiteral("12:30:45"),
        QStringLiteral("kkk"),
        QStringLiteral("000123"),
        QStringLiteral("Velorn T-A"),
        QStringLiteral("fw 6.3"),
        QStringLiteral("phases 3"),
        QStringLiteral("records 1"),
        QStringLiteral("220.1,221.4,219.8"),
        QStringLiteral("5.02,4.98,5.10"),
        QStringLiteral("1.105,1.102,1.121"),
        QStringLiteral("1.05,1.04,1.06"),
        QStringLiteral("0.34,0.35,0.37"),
        QStringLiteral("0.00,-120.15,119.85"),
        QStringLiteral("-24.5,95.3,190.25"),
        QStringLiteral("wiring 4"),
    };
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\nkkkend");
}

// A TechFrame: "###", number, date and time, the main line, the current, power, angle and
// voltage-to-current blocks, and "techend" with no line end.
inline QString techFrame() {
    return QStringLiteral(
        "###\n"
        "12345\n"
        "15.04.19 10:20:30\r\n"
        "220.1,221.2,219.8,50.01 0.5 1.5 100000,0\r\n"
        "+\r\n"
        "A1\r\n"
        "B2\r\n"
        "5.01,5.02,4.99,0.12 x\r\n"
        "*\r\n"
        "1100.5,1110.2,1095.3\r\n"
        "1050.1,1060.7,1040.2\r\n"
        "330.1,340.2,320.3\r\n"
        "y\r\n"
        "0.0,-120.0,120.0\r\n"
        "-25.8,-145.5,95.3\r\n"
        "t 4\r\n"
        "25.8,25.5,24.7\r\n"
        "techend");
}

inline QString statusLine() {
    return QStringLiteral("12:30:45 ok\r\n");
}

}  // namespace orvek::samples
