/*
 * Supplies the fixed Korean texts for both error classes, chosen by the case alone except that a
 * rate limit also inserts its seconds.
 */
#include "linear/linear_error.h"

namespace quillstone {

QString LinearError::description() const {
    // There is no default label, so compilers that check enum switches can point out a newly added
    // Code without a text; the empty return after the switch covers values outside the enum.
    switch (code_) {
    case Code::rateLimited:
        // The seconds are printed as stored: 30 reads "30초 뒤".
        return QStringLiteral("Linear 요청이 많습니다. ") + QString::number(seconds_) +
               QStringLiteral("초 뒤 다시 확인합니다.");
    case Code::authentication: return QStringLiteral("Linear 연결을 다시 인증해 주세요.");
    case Code::forbidden: return QStringLiteral("이 Linear 팀이나 프로젝트에 접근할 권한이 없습니다.");
    case Code::notFound:
        return QStringLiteral("Linear에서 항목을 찾지 못했습니다. 삭제되었거나 접근 권한이 바뀌었을 수 있습니다.");
    case Code::rejected: return QStringLiteral("Linear가 요청을 처리하지 못했습니다. 전송 상태를 확인해 주세요.");
    case Code::invalidResponse:
        return QStringLiteral("Linear 응답을 확인할 수 없습니다. 원격 결과를 다시 확인해야 합니다.");
    case Code::transport:
        return QStringLiteral("Linear와 연결하지 못했습니다. 전송을 시작했다면 원격 결과부터 확인합니다.");
    case Code::destinationMismatch:
        return QStringLiteral("연결된 Linear 조직·팀·프로젝트가 저장된 전송 대상과 다릅니다.");
    case Code::unsafeUpload: return QStringLiteral("Linear 이미지 업로드 주소를 확인할 수 없습니다.");
    }
    return {};
}

QString LinearCredentialError::description() const {
    return QStringLiteral("시스템 키링에 접근하지 못했습니다. 키링 잠금과 앱 접근 권한을 확인해 주세요.");
}

}  // namespace quillstone
