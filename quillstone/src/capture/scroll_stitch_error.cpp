/*
 * Gives the user's text for each reason a scroll frame was not joined, with the step to take next
 * where there is one.
 */
#include "capture/scroll_stitch_error.h"

namespace quillstone {

QString ScrollStitchError::description() const {
    switch (code_) {
    // Can promise that the originals are kept because the session saves each frame before it
    // stitches it.
    case Code::dimensionsChanged: return QStringLiteral("촬영 영역이나 배율이 바뀌었습니다. 원본은 보존되어 있습니다.");
    case Code::stepTooFar:
        return QStringLiteral("이전 화면과 겹치는 내용을 찾지 못했습니다. 한 번에 너무 많이 스크롤한 것 같습니다. 조금 "
                              "위로 돌아가 이전 화면과 겹치게 다시 촬영하세요.");
    case Code::scrolledBack:
        return QStringLiteral("이전 화면보다 위쪽 내용입니다. 아래로 스크롤해 이전 화면에 이어지는 부분을 촬영하세요.");
    case Code::repeatingContent:
        return QStringLiteral("빈 줄이나 같은 내용이 반복되어 이어 붙일 위치를 정하지 못했습니다. 조금 더 아래로 "
                              "스크롤해 다음 화면을 촬영하면 이 화면도 함께 이어 붙입니다.");
    // Differs from scrolledBack: the frame does follow the one taken last, but the stitch already
    // reaches its end.
    case Code::alreadyJoined:
        return QStringLiteral("마지막으로 촬영한 화면에 이어지는 부분이지만, 앞서 보류했던 아래쪽 화면까지 이미 이어 "
                              "붙였습니다. 더 아래로 스크롤해 촬영하세요.");
    case Code::limitReached: return QStringLiteral("합칠 수 있는 크기에 도달했습니다. 지금까지의 결과를 저장하세요.");
    case Code::empty: return QStringLiteral("먼저 첫 화면을 촬영하세요.");
    }
    return {};
}

}  // namespace quillstone
