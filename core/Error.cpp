#include "core/Error.h"

namespace orvek {

Error::Error(QString text, QString detail) : text_(std::move(text)), detail_(std::move(detail)) {}

const char* Error::what() const noexcept {
    if (utf8_.isNull()) utf8_ = text_.toUtf8();
    return utf8_.constData();
}

}  // namespace orvek
