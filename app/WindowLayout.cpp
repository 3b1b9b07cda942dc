/*
 * Holds the main window as one constant table, a row for each control, and hands it out through
 * windowLayout() as a read-only view. Rows are tied together by object name alone: a child gives
 * its parent's name, and the parent's row stands earlier, so one pass from top to bottom finds
 * each parent already made. Positions count from the parent's corner, so a button at 16, 34 in a
 * group at 112, 0 lies at 128, 34 on the page. Controls that show live data carry an enum value of
 * a field, check box or view where the others carry a name.
 */
#include "app/WindowLayout.h"

#include <iterator>

namespace orvek {
namespace {

using K = ControlKind;
using F = Field;

// The initialisers follow the member order face, pixels, bold, and a left-out last one means
// regular weight. This font serves the values in the left column of the first page, where captions
// stand at y 56, 96, 136 and 176 and each value 16 pixels lower. A value at 72 therefore has 24
// pixels before the caption at 96, and the last one, at 192, has the same 24 before the group at
// 216. A font whose line is taller than that would run into what follows.
constexpr DesignedFont kArial12{Face::Arial, kPx12pt};
// For the row headings to the left of the angle and power values. Those values use the smaller
// default font, so each heading starts 4 pixels higher than its row to look level with it: the "U"
// is at y 52 and its values at 56, the "S" at 60 and its values at 64. A change of size here needs
// that offset looked at again in all six rows.
constexpr DesignedFont kArial14{Face::Arial, kPx14pt};
// For the column headings above the values. The row below is placed by hand to clear this height:
// the current headings start at y 28 and their values at 59, which leaves 31 pixels for the
// heading's line. Where a heading has a width, it is the same kCell as its value's, so both centre
// on one axis; "Ia" and its value both span x 7 to 52. Headings without a width only share the
// left edge with their values.
constexpr DesignedFont kArial20{Face::Arial, kPx20pt};
// Used by the port status alone. That label has no width and grows with its text from x 8 in a
// group 113 pixels wide, so about 105 pixels are there for it; a child widget is clipped at its
// parent's edge, and a larger font would cut the text sooner.
constexpr DesignedFont kSans14{Face::MsSansSerif, kPx14pt};
// The one bold font of the table, for the two frame views on the third page. The views are 441
// pixels wide and start at x 0 and 440, so they share one pixel column and together fill the 881
// pixels of the tab widget's width. The terminal view names no font and gets the default of
// DesignedFont.
constexpr DesignedFont kFrames{Face::MsSansSerif, kPx10pt, true};
// The width of a value column's cell; its caption above is as wide.
constexpr int kCell = 45;

// clang-format off
const ControlPlace kLayout[] = {
    {K::Tabs,     "PageControl1",         "",          {1, 0, 881, 441}},
    {K::Page,     "TabSheet1",            "PageControl1", {}, "Данные"},
    {K::Page,     "TabSheet2",            "PageControl1", {}, "Настройка"},
    {K::Page,     "TabSheet3",            "PageControl1", {}, "Кадры"},
    {K::Page,     "TabSheet4",            "PageControl1", {}, "Терминал"},

    // "Данные"
    {K::Button,   "Button3",              "TabSheet1", {8, 0, 81, 25},      "Закрыть"},
    {K::Button,   "Button5",              "TabSheet1", {8, 32, 81, 25},     "About"},

    {K::Group,    "GroupBox6",            "TabSheet1", {112, 0, 113, 185},  "Порт"},
    {K::Lamp,     "ComLed1",              "GroupBox6", {40, 8, 25, 25}},
    {K::Button,   "Button1",              "GroupBox6", {16, 34, 76, 22},    "Настройка"},
    {K::PortList, "ComboBox1",            "GroupBox6", {16, 58, 76, 21},    "Порт"},
    {K::Button,   "Button2",              "GroupBox6", {16, 84, 76, 23},    "Подключить"},
    {K::Button,   "Button4",              "GroupBox6", {16, 110, 76, 23},   "Отключить"},
    {K::Label,    "Label34",              "GroupBox6", {8, 138, 0, 0},      "Подключён к:"},
    {K::Value,    F::PortStatus,          "GroupBox6", {8, 154, 0, 0},      "", kSans14},

    {K::Label,    "Label36",              "TabSheet1", {16, 56, 0, 0},      "Время:"},
    {K::Value,    F::DeviceTime,          "TabSheet1", {16, 72, 0, 0},      "", kArial12},
    {K::Label,    "Label37",              "TabSheet1", {16, 96, 0, 0},      "Дата:"},
    {K::Value,    F::DeviceDate,          "TabSheet1", {16, 112, 0, 0},     "", kArial12},
    {K::Label,    "Label38",              "TabSheet1", {16, 136, 0, 0},     "Номер прибора:"},
    {K::Value,    F::DeviceNumber,        "TabSheet1", {16, 152, 0, 0},     "", kArial12},
    {K::Label,    "Label80",              "TabSheet1", {0, 176, 0, 0},      "Записи:"},
    {K::Value,    F::RecordsSpan,         "TabSheet1", {0, 192, 0, 0},      "", kArial12},
    {K::CheckBox, CheckBox::ProcessingOff, "TabSheet1", {120, 192, 112, 17}, "Откл. обработку"},

    {K::Group,    "GroupBox1",            "TabSheet1", {0, 216, 225, 97},   "Напряжние и частота"},
    {K::Label,    "Label15",              "GroupBox1", {8, 16, 0, 0},       "Значения напряжения "},
    {K::Label,    "Label16",              "GroupBox1", {160, 16, 0, 0},     "Частота"},
    {K::Label,    "Label1",               "GroupBox1", {8, 34, kCell, 0},   "Ua", kArial20},
    {K::Label,    "Label3",               "GroupBox1", {56, 34, kCell, 0},  "Ub", kArial20},
    {K::Label,    "Label5",               "GroupBox1", {104, 34, kCell, 0}, "Uc", kArial20},
    {K::Label,    "Label21",              "GroupBox1", {160, 34, kCell, 0}, "F", kArial20},
    {K::Value,    F::VoltageA,            "GroupBox1", {8, 65, kCell, 0}},
    {K::Value,    F::VoltageB,            "GroupBox1", {56, 65, kCell, 0}},
    {K::Value,    F::VoltageC,            "GroupBox1", {104, 64, kCell, 0}},
    {K::Value,    F::Frequency,           "GroupBox1", {160, 65, kCell, 0}},

    {K::Group,    "GroupBox2",            "TabSheet1", {0, 320, 225, 89},   "Ток"},
    {K::Label,    "Label17",              "GroupBox2", {8, 14, 0, 0},       "Значения тока по фазам"},
    {K::Label,    "Label7",               "GroupBox2", {7, 28, kCell, 0},   "Ia", kArial20},
    {K::Label,    "Label9",               "GroupBox2", {70, 28, kCell, 0},  "Ib", kArial20},
    {K::Label,    "Label11",              "GroupBox2", {118, 28, kCell, 0}, "Ic", kArial20},
    {K::Label,    "Label13",              "GroupBox2", {167, 28, kCell, 0}, "In", kArial20},
    {K::Value,    F::CurrentA,            "GroupBox2", {7, 59, kCell, 0}},
    {K::Value,    F::CurrentB,            "GroupBox2", {70, 59, kCell, 0}},
    {K::Value,    F::CurrentC,            "GroupBox2", {118, 59, kCell, 0}},
    {K::Value,    F::CurrentN,            "GroupBox2", {167, 59, kCell, 0}},

    {K::Diagram,  "PaintBox1",            "TabSheet1", {232, 0, 409, 409}},

    {K::Group,    "GroupBox4",            "TabSheet1", {648, 0, 225, 153},  "Углы"},
    {K::Label,    "Label61",              "GroupBox4", {56, 22, 0, 0},      "A", kArial20},
    {K::Label,    "Label62",              "GroupBox4", {112, 22, 0, 0},     "B", kArial20},
    {K::Label,    "Label63",              "GroupBox4", {168, 22, 0, 0},     "C", kArial20},
    {K::Label,    "Label69",              "GroupBox4", {30, 52, 0, 0},      "U", kArial14},
    {K::Label,    "Label73",              "GroupBox4", {30, 92, 0, 0},      "I", kArial14},
    {K::Label,    "Label68",              "GroupBox4", {30, 124, 0, 0},     "UI", kArial14},
    {K::CheckBox, CheckBox::ShowVoltageVectors, "GroupBox4", {8, 48, 17, 17}, " "},
    {K::CheckBox, CheckBox::ShowCurrentVectors, "GroupBox4", {8, 88, 17, 17}, " "},
    {K::Value,    F::AngleUA,             "GroupBox4", {56, 56, 0, 0}},
    {K::Value,    F::AngleUB,             "GroupBox4", {112, 56, 0, 0}},
    {K::Value,    F::AngleUC,             "GroupBox4", {168, 56, 0, 0}},
    {K::Value,    F::AngleIA,             "GroupBox4", {56, 96, 0, 0}},
    {K::Value,    F::AngleIB,             "GroupBox4", {112, 96, 0, 0}},
    {K::Value,    F::AngleIC,             "GroupBox4", {168, 96, 0, 0}},
    {K::Value,    F::AngleUIA,            "GroupBox4", {56, 128, 0, 0}},
    {K::Value,    F::AngleUIB,            "GroupBox4", {112, 128, 0, 0}},
    {K::Value,    F::AngleUIC,            "GroupBox4", {168, 128, 0, 0}},

    {K::Group,    "GroupBox3",            "TabSheet1", {648, 160, 225, 153}, "Мощности"},
    {K::Label,    "Label18",              "GroupBox3", {8, 14, 0, 0},       "Значения мощности по фазам"},
    {K::Label,    "Label43",              "GroupBox3", {48, 33, 0, 0},      "A", kArial20},
    {K::Label,    "Label44",              "GroupBox3", {112, 33, 0, 0},     "B", kArial20},
    {K::Label,    "Label45",              "GroupBox3", {176, 33, 0, 0},     "C", kArial20},
    {K::Label,    "Label46",              "GroupBox3", {16, 60, 0, 0},      "S", kArial14},
    {K::Label,    "Label47",              "GroupBox3", {16, 92, 0, 0},      "P", kArial14},
    {K::Label,    "Label48",              "GroupBox3", {16, 124, 0, 0},     "Q", kArial14},
    {K::Value,    F::PowerSA,             "GroupBox3", {48, 64, 0, 0}},
    {K::Value,    F::PowerSB,             "GroupBox3", {112, 64, 0, 0}},
    {K::Value,    F::PowerSC,             "GroupBox3", {176, 64, 0, 0}},
    {K::Value,    F::PowerPA,             "GroupBox3", {48, 96, 0, 0}},
    {K::Value,    F::PowerPB,             "GroupBox3", {112, 96, 0, 0}},
    {K::Value,    F::PowerPC,             "GroupBox3", {176, 96, 0, 0}},
    {K::Value,    F::PowerQA,             "GroupBox3", {48, 128, 0, 0}},
    {K::Value,    F::PowerQB,             "GroupBox3", {112, 128, 0, 0}},
    {K::Value,    F::PowerQC,             "GroupBox3", {176, 128, 0, 0}},

    {K::Group,    "GroupBox5",            "TabSheet1", {648, 320, 225, 89}, "COS"},
    {K::Label,    "Label77",              "GroupBox5", {48, 25, 0, 0},      "A", kArial20},
    {K::Label,    "Label78",              "GroupBox5", {112, 25, 0, 0},     "B", kArial20},
    {K::Label,    "Label79",              "GroupBox5", {176, 25, 0, 0},     "C", kArial20},
    {K::Value,    F::CosA,                "GroupBox5", {48, 56, 0, 0}},
    {K::Value,    F::CosB,                "GroupBox5", {112, 56, 0, 0}},
    {K::Value,    F::CosC,                "GroupBox5", {176, 56, 0, 0}},

    // Never shown: the frame log and the output buttons.
    {K::View,     View::FrameLog,         "TabSheet1", {0, 216, 225, 97},   "", {}, true},
    {K::Group,    "GroupBox7",            "TabSheet1", {0, 216, 113, 89},   "Управление", {}, true},
    {K::Button,   "Button6",              "GroupBox7", {8, 16, 97, 25},     "Выводить"},
    {K::Button,   "Button7",              "GroupBox7", {8, 48, 97, 25},     "Отключть вывод"},

    // "Настройка"
    {K::Group,    "GroupBox8",            "TabSheet2", {11, 11, 118, 110},  "Установка времени"},
    {K::Label,    "Label93",              "GroupBox8", {12, 16, 0, 0},      "Системное время"},
    {K::Value,    F::PcDate,              "GroupBox8", {56, 32, 0, 0}},
    {K::Value,    F::PcTime,              "GroupBox8", {56, 51, 0, 0}},
    {K::Value,    F::PcDay,               "GroupBox8", {12, 32, 0, 0},      "", {}, true},
    {K::Value,    F::PcMonth,             "GroupBox8", {32, 32, 0, 0},      "", {}, true},
    {K::Value,    F::PcYear,              "GroupBox8", {49, 32, 0, 0},      "", {}, true},
    {K::Value,    F::PcHour,              "GroupBox8", {12, 51, 0, 0},      "", {}, true},
    {K::Value,    F::PcMinute,            "GroupBox8", {32, 51, 0, 0},      "", {}, true},
    {K::Value,    F::PcSecond,            "GroupBox8", {49, 51, 0, 0},      "", {}, true},
    {K::Button,   "Button12",             "GroupBox8", {19, 70, 75, 25},    "Установить"},
    {K::View,     View::PinCaptureView,   "TabSheet2", {11, 127, 62, 26},   "", {}, true},
    {K::Button,   "Button11",             "TabSheet2", {11, 160, 75, 25},   "Уст автом", {}, true},

    // "Кадры"
    {K::View,     View::TechFrameView,    "TabSheet3", {0, 0, 441, 377},    "", kFrames},
    {K::View,     View::KkkFrameView,     "TabSheet3", {440, 0, 441, 377},  "", kFrames},
    {K::Button,   "Button8",              "TabSheet3", {0, 384, 75, 25},    "Очистить"},
    {K::Button,   "Button9",              "TabSheet3", {440, 384, 75, 25},  "Очистить"},

    // "Терминал"
    {K::View,     View::TerminalView,     "TabSheet4", {0, 0, 873, 377}},
    {K::Button,   "Button10",             "TabSheet4", {0, 384, 75, 25},    "Очистить"},
};
// clang-format on

}  // namespace

// Callers should keep the row order when they make the controls, since both the parent lookup and
// the stacking rest on it. They must also honour the hidden flag: the frame log and "GroupBox7"
// start at 0, 216, the very corner of the voltage group, and come later, so shown they would cover
// it. The two buttons inside "GroupBox7" carry no flag of their own and stay unseen only because
// their parent is hidden.
std::span<const ControlPlace> windowLayout() {
    // The span takes its length from the array's type, so a new row needs no count to be updated.
    // It copies nothing, and the table has static storage, so the span and the strings its rows
    // point to stay valid until the program ends.
    return kLayout;
}

}  // namespace orvek
