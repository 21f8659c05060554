/*
 * Maps each failure code to a fixed Korean sentence; a value outside the enum falls through to an
 * empty string.
 */
#include "recognition/text_recognition_error.h"

namespace quillstone {

QString TextRecognitionError::description() const {
    switch (code_) {
    case Code::unavailable: return QStringLiteral("글자 인식을 준비하지 못했습니다.");
    case Code::invalidImage: return QStringLiteral("이미지를 읽을 수 없습니다. 다시 캡처해 주세요.");
    case Code::failed: return QStringLiteral("글자를 읽지 못했습니다.");
    }
    return {};
}

}  // namespace quillstone
