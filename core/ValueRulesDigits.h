#pragma once

#include "core/ValueRules.h"

namespace orvek::detail {

// The short way FormatGeneral finds its digits, without the C library's printf: the 18 significant
// digits of `magnitude` (finite, above zero) rounded to nearest with ties to even, as "%.17Le"
// writes them, and the power of ten of the first. Declines (false) where one rounding step could
// not tell them apart for certain, and FormatGeneral asks printf then. Here for its tests.
bool shortEighteenDigits(Extended magnitude, char digits[18], long* exponent10);

}  // namespace orvek::detail
