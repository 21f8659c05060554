/*
 * Maps the code of a document error to the fixed Korean sentence shown to the person.
 */
#include "util/document_error.h"

namespace quillstone {

QString DocumentError::description() const {
    switch (code_) {
    case Code::emptyWork: return QStringLiteral("전달할 항목을 먼저 추가해 주세요.");
    case Code::tooLarge: return QStringLiteral("묶음이 너무 큽니다. 작업을 나누어 전달해 주세요.");
    case Code::targetExists: return QStringLiteral("같은 이름의 파일이나 폴더가 있습니다. 다른 이름을 선택해 주세요.");
    case Code::invalidTarget: return QStringLiteral("저장할 폴더를 선택해 주세요.");
    case Code::writingFailed: return QStringLiteral("출력을 저장하지 못했습니다. 원본과 메모는 보존되어 있습니다.");
    }
    // Reached only by a code without a case above.
    return {};
}

}  // namespace quillstone
