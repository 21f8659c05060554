/*
 * Gives annotation failures their Korean messages; a decoding error has one fixed text that leaves
 * out its detail.
 */
#include "annotation/annotation_error.h"

namespace quillstone {

QString AnnotationError::description() const {
    switch (code_) {
    case Code::invalidScene: return QStringLiteral("주석 정보를 읽을 수 없습니다. 원본 이미지는 보존되어 있습니다.");
    case Code::imageMismatch: return QStringLiteral("주석과 이미지 크기가 다릅니다. 원본을 확인해 주세요.");
    case Code::renderingFailed: return QStringLiteral("공유 이미지를 만들지 못했습니다. 다시 시도해 주세요.");
    }
    // Only a code without a case gets here, with an empty text.
    return {};
}

QString AnnotationDecodingError::description() const {
    return QStringLiteral("주석 정보의 형식이 올바르지 않습니다.");
}

}  // namespace quillstone
