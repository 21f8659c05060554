/*
 * Gives each image storage error code its Korean message for the user; a value outside the
 * enumeration gives a null string instead of a message.
 */
#include "storage/image_storage_error.h"

namespace quillstone {

QString ImageStorageError::description() const {
    switch (code_) {
    case Code::invalidImage: return QStringLiteral("이미지를 읽을 수 없습니다. 다시 캡처해 주세요.");
    case Code::invalidID: return QStringLiteral("이미지 저장 경로가 올바르지 않습니다.");
    case Code::hashMismatch: return QStringLiteral("이미지 파일이 저장 당시와 다릅니다. 원본을 보존했습니다.");
    case Code::missingFile: return QStringLiteral("저장된 이미지 파일을 찾을 수 없습니다.");
    }
    return {};
}

}  // namespace quillstone
