/*
 * Tells measurements by enumerator order, VoltageA through CosC, both included.
 */
#include "core/Reading.h"

namespace orvek {

bool isMeasurement(Field f) {
    return f >= Field::VoltageA && f <= Field::CosC;
}

}  // namespace orvek
