/*
 * Maps each error code to the Korean sentence shown for it; the texts carry no details of the
 * single failure, because an UpdateError holds nothing but its code.
 */
#include "platform/update/update_error.h"

namespace glimmerpad {

QString UpdateError::description() const {
    // There is no default case, so compilers that check enum switches can warn when a new code has
    // no text.
    switch (code_) {
    case Code::network: return QStringLiteral("업데이트 서버에 연결하지 못했습니다.");
    case Code::insecure: return QStringLiteral("업데이트 주소가 안전하지 않아 중단했습니다.");
    case Code::tooLarge: return QStringLiteral("업데이트 파일이 너무 큽니다.");
    case Code::badSignature: return QStringLiteral("업데이트 정보의 서명이 맞지 않습니다.");
    case Code::malformedFeed: return QStringLiteral("업데이트 정보를 읽을 수 없습니다.");
    case Code::upToDate: return QStringLiteral("지금 쓰는 버전이 최신입니다.");
    case Code::replayedFeed:
        return QStringLiteral("업데이트 정보가 이전에 받은 것보다 오래되어 확인을 멈췄습니다.");
    case Code::futureFeed:
        return QStringLiteral("업데이트 정보의 날짜가 이 컴퓨터의 시계보다 앞서 있습니다. 시계를 확인해 주세요.");
    case Code::checksum: return QStringLiteral("내려받은 업데이트 파일이 손상되었습니다.");
    case Code::unsafeArchive: return QStringLiteral("업데이트 파일에 허용되지 않는 항목이 있습니다.");
    case Code::install: return QStringLiteral("새 버전을 설치하지 못했습니다.");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

}  // namespace glimmerpad
