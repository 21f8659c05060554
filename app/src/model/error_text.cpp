/*
 * Turns an exception into display text: the core's errors give their own description, anything
 * else one fixed sentence. currentErrorText() rethrows the exception being handled, so call it
 * only inside a catch block; elsewhere the bare throw ends the program.
 */
#include "model/error_text.h"

#include "util/error.h"

namespace glimmerpad {

namespace {
const QString kUnexpected = QStringLiteral("예상하지 못한 오류가 발생했습니다.");
}

QString errorText(const std::exception& error) {
    if (const auto* known = dynamic_cast<const quillstone::Error*>(&error)) return known->description();
    return kUnexpected;
}

QString currentErrorText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return errorText(error);
    } catch (...) {
        return kUnexpected;
    }
}

}  // namespace glimmerpad
