#pragma once

#include <QChar>
#include <array>

#include "core/DisplayFields.h"

// The instrument's two frames as layouts: which values stand in which line, in what order. The
// decoders cut the fields out by these, the reading check holds a decoded frame to them, and the
// simulated instrument writes its frames from them, so the three cannot drift apart.
namespace orvek::layout {

// A line of three values separated by ",", ended by CR LF.
struct Row {
    std::array<Field, 3> fields;
    const char16_t* name;  // as a problem names the line
    bool angles = false;   // in degrees; a KkkFrame's are wrapped before they are shown
};

// KkkFrame: lines 1 to 7 hold, in order, the time line ("12:30:45", the frame's first ":"), the
// "kkk" line and the number line (the whole line is the number, its CR included), the rest free
// text. Lines 8 to 14 are the value rows, line 15 ends with a blank and the wiring mark, and the
// end marker's line follows.
namespace kkk {
inline constexpr int kHeaderLines = 7;
inline constexpr int kFirstRowLine = 8;
inline constexpr std::array<Row, 7> kRows{{
    {{Field::VoltageA, Field::VoltageB, Field::VoltageC}, u"line 8"},
    {{Field::CurrentA, Field::CurrentB, Field::CurrentC}, u"line 9"},
    {{Field::PowerSA, Field::PowerSB, Field::PowerSC}, u"line 10"},
    {{Field::PowerPA, Field::PowerPB, Field::PowerPC}, u"line 11"},
    {{Field::PowerQA, Field::PowerQB, Field::PowerQC}, u"line 12"},
    {{Field::AngleUA, Field::AngleUB, Field::AngleUC}, u"line 13", true},
    {{Field::AngleIA, Field::AngleIB, Field::AngleIC}, u"line 14", true},
}};
inline constexpr const Row& kVoltageAngles = kRows[5];
inline constexpr const Row& kCurrentAngles = kRows[6];
inline constexpr int kWiringLine = 15;
inline constexpr int kLines = kWiringLine;  // the lines a decode reads, before the end marker's
}  // namespace kkk

// TechFrame: "###" (line 1, LF), the number (line 2, LF or CR LF), the date, a blank and the time
// (line 3), then the main line: three voltages and the frequency separated by ",", two groups
// each ended by a blank (passed over), the records counter ended by ",". Then blocks, each found
// by its marker character: the current row stands on the third line after the "+" (three currents
// and the N current separated by ",", the N current ended by a blank); the power rows follow the
// "*" line; the angle rows the "y" line; the voltage-to-current row the "t" line, whose last
// character after a blank is the wiring mark. "techend" ends the frame.
namespace tech {
inline constexpr int kNumberLine = 2;
inline constexpr int kDateTimeLine = 3;
inline constexpr int kMainLine = 4;
inline constexpr std::array<Field, 4> kMainFields{Field::VoltageA, Field::VoltageB, Field::VoltageC,
                                                  Field::Frequency};
inline constexpr int kPassedOverGroups = 2;
inline constexpr QChar kCurrentMarker{u'+'};
inline constexpr int kCurrentRowAfterMarker = 3;
inline constexpr std::array<Field, 4> kCurrentFields{Field::CurrentA, Field::CurrentB,
                                                     Field::CurrentC, Field::CurrentN};
inline constexpr QChar kPowerMarker{u'*'};
inline constexpr std::array<Row, 3> kPowerRows{{
    {{Field::PowerSA, Field::PowerSB, Field::PowerSC}, u"S row"},
    {{Field::PowerPA, Field::PowerPB, Field::PowerPC}, u"P row"},
    {{Field::PowerQA, Field::PowerQB, Field::PowerQC}, u"Q row"},
}};
inline constexpr QChar kAngleMarker{u'y'};
inline constexpr std::array<Row, 2> kAngleRows{{
    {{Field::AngleUA, Field::AngleUB, Field::AngleUC}, u"voltage-angle row", true},
    {{Field::AngleIA, Field::AngleIB, Field::AngleIC}, u"current-angle row", true},
}};
inline constexpr QChar kAngleUiMarker{u't'};
inline constexpr Row kAngleUiRow{
    {Field::AngleUIA, Field::AngleUIB, Field::AngleUIC}, u"voltage-to-current row", true};
}  // namespace tech

// The voltage-to-current angles of a KkkFrame are worked out from its angles, and the cosines of
// both frames from those: no line carries them.
inline constexpr std::array<Field, 3> kAngleUiFields{Field::AngleUIA, Field::AngleUIB,
                                                     Field::AngleUIC};
inline constexpr std::array<Field, 3> kCosFields{Field::CosA, Field::CosB, Field::CosC};

}  // namespace orvek::layout
