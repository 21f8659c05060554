/*
 * Words the refusal in Korean; its figures repeat kLongestSide and kMostPixels, so change them
 * together.
 */
#include "platform/x11/window_too_large_error.h"

namespace glimmerpad {

QString WindowTooLargeError::description() const {
    return QStringLiteral(
        "창이 너무 커서 캡처할 수 없습니다. 이미지는 가로와 세로가 각각 32,768픽셀, 모두 합해 1억 픽셀까지 저장할 수 "
        "있습니다.");
}

}  // namespace glimmerpad
