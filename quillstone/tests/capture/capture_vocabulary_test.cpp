/*
 * Pins down the small shared vocabulary of capturing: the names, titles and order of the modes,
 * which exceptions count as a denied permission, and when two regions are equal. The Korean texts
 * are compared literally, so changing a title or an error description has to be done here as well.
 */
#include "capture/capture_mode.h"
#include "capture/capture_region.h"
#include "capture/capture_service_error.h"
#include "util/fs.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace quillstone;

TEST(CaptureMode, SixModesInMenuOrderWithTitles) {
    const std::vector<std::pair<QString, QString>> expected = {
        {"unified", "통합 캡처"},     {"region", "영역 캡처"},  {"preciseRegion", "정밀 영역 캡처"},
        {"window", "창 캡처"},        {"display", "화면 캡처"}, {"repeatRegion", "같은 영역 다시 캡처"}};
    // Stops the test on a different count, since the loop uses one index for both lists.
    ASSERT_EQ(allCaptureModes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(captureModeName(allCaptureModes[i]), expected[i].first);
        EXPECT_EQ(captureModeTitle(allCaptureModes[i]), expected[i].second);
        // The name must lead back to the same mode. The lookup is exact, so "Region" with a
        // capital letter finds nothing.
        EXPECT_EQ(captureModeFromName(expected[i].first), allCaptureModes[i]);
    }
    EXPECT_EQ(captureModeFromName("Region"), std::nullopt);
}

TEST(CaptureServiceError, PermissionDeniedIsRecognisedOnlyForItsOwnCase) {
    using Code = CaptureServiceError::Code;
    EXPECT_TRUE(CaptureServiceError::isPermissionDenied(CaptureServiceError(Code::permissionRequired)));
    for (Code code : {Code::cancelled, Code::unavailable, Code::noPreviousRegion, Code::encoding}) {
        EXPECT_FALSE(CaptureServiceError::isPermissionDenied(CaptureServiceError(code)));
    }
    EXPECT_FALSE(CaptureServiceError::isPermissionDenied(Cancelled()));
    // A number in the message text must not decide the answer; only the error type and its code
    // do.
    EXPECT_FALSE(CaptureServiceError::isPermissionDenied(std::runtime_error("-3801")));
    EXPECT_TRUE(CaptureServiceError::isPermissionDenied(
        std::make_exception_ptr(CaptureServiceError(Code::permissionRequired))));
    EXPECT_FALSE(CaptureServiceError::isPermissionDenied(std::make_exception_ptr(42)));
    // A null pointer has to be answered before any rethrow, because rethrowing a null
    // exception_ptr is undefined behaviour.
    EXPECT_FALSE(CaptureServiceError::isPermissionDenied(std::exception_ptr()));

    EXPECT_EQ(CaptureServiceError(Code::cancelled).description(), QStringLiteral("캡처를 취소했습니다."));
    EXPECT_EQ(CaptureServiceError(Code::noPreviousRegion).description(),
              QStringLiteral("먼저 영역을 한 번 캡처해 주세요."));
    EXPECT_STREQ(CaptureServiceError(Code::encoding).what(), "캡처 이미지를 만들지 못했습니다.");
}

TEST(CaptureRegion, EqualOnlyWhenEveryFieldIsEqual) {
    const CaptureRegion region{7, {10, 20, 100, 50}, {1440, 900}, 2};
    CaptureRegion otherScale = region;
    otherScale.scale = 1;
    CaptureRegion nudged = region;
    nudged.rect.x += 1e-9;  // no fuzzy comparison
    CaptureRegion otherDisplay = region;
    otherDisplay.displayID = 8;
    EXPECT_EQ(region, (CaptureRegion{7, {10, 20, 100, 50}, {1440, 900}, 2}));
    EXPECT_NE(region, otherScale);
    EXPECT_NE(region, nudged);
    EXPECT_NE(region, otherDisplay);

    // Pixel sizes round halves away from zero.
    const CaptureRegion odd{1, {0, 0, 10.25, 0.75}, {100, 100}, 2};
    // 10.25 points at scale 2 are 20.5 pixels and become 21; rounding halves to even would give
    // 20. The height, 0.75 × 2 = 1.5, becomes 2 under both rules.
    EXPECT_EQ(odd.pixelWidth(), 21);
    EXPECT_EQ(odd.pixelHeight(), 2);
}
