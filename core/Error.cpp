#include "core/Error.h"

namespace orvek {

Error::Error(QString text, QString detail)
    : text_(std::move(text)), detail_(std::move(detail)), utf8_(text_.toUtf8()) {}

}  // namespace orvek
