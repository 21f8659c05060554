#include "store/store_error.h"
#include "util/error.h"
#include "util/fs.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace quillstone {
namespace {

// Our errors show their own Korean text; anything else shows the one fixed
// text, never its own (English, possibly internal) message.
TEST(ErrorDescription, OursOrTheFixedText) {
    EXPECT_EQ(errorDescription(StoreError(StoreError::Code::invalidOrder)),
              StoreError(StoreError::Code::invalidOrder).description());
    EXPECT_EQ(errorDescription(Cancelled()), Cancelled().description());
    EXPECT_EQ(errorDescription(std::runtime_error("sqlite3_step: /home/user/secret")), unexpectedErrorText());
    EXPECT_EQ(errorDescription(std::bad_alloc()), unexpectedErrorText());
    EXPECT_EQ(unexpectedErrorText(), QStringLiteral("예상하지 못한 오류가 발생했습니다."));
}

}  // namespace
}  // namespace quillstone
