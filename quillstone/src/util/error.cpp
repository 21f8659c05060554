#include "util/error.h"

namespace quillstone {

const char* Error::what() const noexcept {
    try {
        if (what_.isEmpty()) what_ = description().toUtf8();
        return what_.constData();
    } catch (...) {
        return "error";
    }
}

}  // namespace quillstone
