#include "model/common/error_text.h"

#include "util/error.h"

namespace glimmerpad {

QString errorText(const std::exception& error) {
    return quillstone::errorDescription(error);
}

QString currentErrorText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return errorText(error);
    } catch (...) {
        return quillstone::unexpectedErrorText();
    }
}

}  // namespace glimmerpad
