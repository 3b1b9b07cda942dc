#include "app/Fonts.h"

#include <QStringList>

namespace orvek {

QFont designFont(Face face, int pixelSize, bool bold) {
    QFont f;
    switch (face) {
        case Face::Arial:
            f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
            break;
        case Face::MsSansSerif:
            f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans Condensed"),
                           QStringLiteral("DejaVu Sans")});
            break;
    }
    // Guides the choice of a substitute when no family listed above is installed.
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

}  // namespace orvek
