/*
 * Gives delivery failures their fixed Korean texts: one per code for DeliveryError, and a single
 * one for undecodable stored JSON, which leaves the detail out.
 */
#include "delivery/delivery_error.h"

namespace quillstone {

QString DeliveryError::description() const {
    switch (code_) {
    case Code::notOwned: return QStringLiteral("이 앱이 만든 이슈나 댓글인지 확인할 수 없어 수정을 멈췄습니다.");
    case Code::remoteChanged: return QStringLiteral("Linear에서 내용이 바뀌었습니다. 수정할 내용을 다시 확인해 주세요.");
    case Code::resultUnconfirmed:
        return QStringLiteral("전송 결과를 확인하지 못했습니다. 기존 이슈를 확인한 뒤 다시 결정해 주세요.");
    case Code::emptySelection: return QStringLiteral("전송할 항목을 선택해 주세요.");
    }
    // Reached only if code_ holds a value outside the enumeration.
    return {};
}

QString DeliveryJsonError::description() const { return QStringLiteral("전송 정보를 읽을 수 없습니다."); }

}  // namespace quillstone
