#include "capture/scroll_stitch_error.h"

namespace quillstone {

QString ScrollStitchError::description() const {
    switch (code_) {
    case Code::dimensionsChanged: return QStringLiteral("촬영 영역이나 배율이 바뀌었습니다. 원본은 보존되어 있습니다.");
    case Code::noReliableOverlap:
        return QStringLiteral(
            "겹치는 내용을 확실히 찾지 못했습니다. 조금 위로 돌아가 다시 촬영하거나 지금까지의 결과를 저장하세요.");
    case Code::limitReached: return QStringLiteral("합칠 수 있는 크기에 도달했습니다. 지금까지의 결과를 저장하세요.");
    case Code::empty: return QStringLiteral("먼저 첫 화면을 촬영하세요.");
    }
    return {};
}

}  // namespace quillstone
