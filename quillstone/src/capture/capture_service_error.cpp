/*
 * Supplies the user's text for each way a capture fails and picks out the failure that means
 * capturing is not permitted. Both overloads of that test end in the same comparison of the code.
 */
#include "capture/capture_service_error.h"

namespace quillstone {

QString CaptureServiceError::description() const {
    switch (code_) {
    case Code::cancelled: return QStringLiteral("캡처를 취소했습니다.");
    case Code::unavailable: return QStringLiteral("선택한 화면이나 창을 사용할 수 없습니다. 다시 선택해 주세요.");
    case Code::noPreviousRegion: return QStringLiteral("먼저 영역을 한 번 캡처해 주세요.");
    case Code::encoding: return QStringLiteral("캡처 이미지를 만들지 못했습니다.");
    case Code::permissionRequired:
        return QStringLiteral("화면을 캡처하려면 X11 세션이 필요합니다. X11 세션으로 로그인한 뒤 앱을 다시 열어 주세요.");
    }
    return {};
}

bool CaptureServiceError::isPermissionDenied(const std::exception& error) {
    // The pointer form of the cast gives null for any other exception type, so foreign errors
    // count as not denied.
    const auto* capture = dynamic_cast<const CaptureServiceError*>(&error);
    return capture && capture->code() == Code::permissionRequired;
}

bool CaptureServiceError::isPermissionDenied(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        // Rethrowing is how the held exception is reached; catching it by reference keeps the
        // dynamic type that the cast in the other overload needs.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isPermissionDenied(e);
    } catch (...) {
        return false;
    }
}

}  // namespace quillstone
