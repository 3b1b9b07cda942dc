#pragma once

#include <QRect>
#include <span>
#include <variant>

#include "app/Fonts.h"
#include "core/DisplayFields.h"

namespace orvek {

enum class ControlKind {
    Tabs,      // the tab widget
    Page,      // one of its pages
    Group,     // a group box
    Button,    // a push button
    Label,     // a fixed caption
    Value,     // the label of a value field
    CheckBox,  // a check box of the fields
    View,      // a text view of the fields
    PortList,  // the editable list of ports
    Lamp,      // the connection lamp
    Diagram,   // the vector diagram's surface
};

struct DesignedFont {
    Face face = Face::MsSansSerif;
    int pixels = kPx8pt;
    bool bold = false;
};

// One control of the main window as it was designed.
struct ControlPlace {
    ControlKind kind;
    // The object name; a value, check box or view is named after what it shows.
    std::variant<const char*, Field, CheckBox, View> is;
    const char* parent;  // the object name of the page or group it sits in; "" for the window
    // A label or value of no width is sized to its text; one with a width is a centred column
    // cell one line high.
    QRect at;
    const char* caption = "";
    DesignedFont font = {};
    bool hidden = false;  // never shown: kept for the handlers that use it
};

// The window's fixed 882 × 439 layout, in the order the controls are made: one made later lies
// over one made before it.
std::span<const ControlPlace> windowLayout();

}  // namespace orvek
