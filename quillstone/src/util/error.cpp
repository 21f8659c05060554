/*
 * Derives what() from description() and chooses the text shown for an arbitrary exception.
 */
#include "util/error.h"

namespace quillstone {

const char* Error::what() const noexcept {
    try {
        // The bytes are kept in the object so that the returned pointer outlives this call.
        if (what_.isEmpty()) what_ = description().toUtf8();
        return what_.constData();
    } catch (...) {
        return "error";
    }
}

QString unexpectedErrorText() { return QStringLiteral("예상하지 못한 오류가 발생했습니다."); }

QString errorDescription(const std::exception& error) {
    if (const auto* known = dynamic_cast<const Error*>(&error)) return known->description();
    return unexpectedErrorText();
}

}  // namespace quillstone
