/*
 * Maps the code of a store error to the fixed Korean sentence shown to the person.
 */
#include "store/store_error.h"

namespace quillstone {

QString StoreError::description() const {
    switch (code_) {
    case Code::notFound: return QStringLiteral("항목을 찾을 수 없습니다. 보관함을 다시 열어 주세요.");
    case Code::invalidName: return QStringLiteral("이름을 1~200자로 입력해 주세요.");
    case Code::nameTooLong: return QStringLiteral("이름이 너무 깁니다. 이모지나 결합 문자를 줄여 주세요.");
    case Code::invalidOrder: return QStringLiteral("항목 목록이 바뀌었습니다. 순서를 다시 확인해 주세요.");
    case Code::invalidDestination: return QStringLiteral("연결할 프로젝트 정보를 확인해 주세요.");
    case Code::invalidTransition: return QStringLiteral("전송 상태가 바뀌었습니다. 현재 상태를 확인해 주세요.");
    case Code::reviewRequired: return QStringLiteral("공유할 이미지와 설명을 먼저 확인해 주세요.");
    case Code::staleRevision: return QStringLiteral("내용이 수정되었습니다. 최신 내용으로 다시 준비해 주세요.");
    case Code::missingImage: return QStringLiteral("캡처 이미지를 저장한 뒤 완료해 주세요.");
    case Code::pendingCapture: return QStringLiteral("이미지 저장을 마친 뒤 다시 시도해 주세요.");
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a new Code without a sentence. Such a code would end here with an empty text.
    return {};
}

}  // namespace quillstone
