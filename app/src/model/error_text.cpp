#include "model/error_text.h"

#include "util/error.h"

namespace glimmerpad {

QString errorText(const std::exception& error) {
    if (const auto* known = dynamic_cast<const quillstone::Error*>(&error)) return known->description();
    return QStringLiteral("알 수 없는 오류");
}

}  // namespace glimmerpad
