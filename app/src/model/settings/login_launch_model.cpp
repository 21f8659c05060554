/*
 * Keeps a copy of the system's launch-at-login status for the view and passes the user's changes
 * to the service. The status is read again before and after each change, so what is shown comes
 * from the service and not from the requested value.
 */
#include "model/settings/login_launch_model.h"

#include "model/common/error_text.h"

namespace glimmerpad {

const QString LoginLaunchModel::kChangeFailedPrefix = QStringLiteral("로그인 실행 설정을 바꾸지 못했습니다. ");

LoginLaunchModel::LoginLaunchModel(LoginLaunchService& service, QObject* parent)
    : QObject(parent), service_(service), status_(service.status()) {}

// The unknown case leaves the switch to share the final line with any value outside the
// enumeration.
QString LoginLaunchModel::statusText(LoginLaunchStatus status) {
    switch (status) {
    case LoginLaunchStatus::notRegistered: return QStringLiteral("로그인할 때 자동으로 실행하지 않습니다.");
    case LoginLaunchStatus::enabled: return QStringLiteral("다음 로그인부터 글리머패드를 실행합니다.");
    case LoginLaunchStatus::requiresApproval:
        return QStringLiteral("등록되어 있지만 데스크톱 환경에서 실행을 허용해야 합니다.");
    case LoginLaunchStatus::notFound:
        return QStringLiteral("앱 위치를 찾지 못했습니다. 사용할 위치에서 앱을 다시 열어 주세요.");
    case LoginLaunchStatus::unknown: break;
    }
    return QStringLiteral("로그인 실행 상태를 확인하지 못했습니다.");
}

QString LoginLaunchModel::statusText() const { return statusText(status_); }

// Signals only a real change, so a repeated refresh() with the same status causes no redraw.
void LoginLaunchModel::readStatus() {
    const LoginLaunchStatus next = service_.status();
    if (next == status_) return;
    status_ = next;
    emit changed();
}

void LoginLaunchModel::refresh() { readStatus(); }

void LoginLaunchModel::setEnabled(bool enabled) {
    if (error_) {
        error_.reset();
        emit changed();
    }
    readStatus();
    // Waiting for approval counts as registered: switching on then does not register again, and
    // switching off still unregisters.
    const bool registered = status_ == LoginLaunchStatus::enabled || status_ == LoginLaunchStatus::requiresApproval;
    try {
        if (enabled && !registered) service_.registerLaunch();
        else if (!enabled && registered) service_.unregisterLaunch();
    } catch (...) {
        error_ = kChangeFailedPrefix + currentErrorText();
        emit changed();
    }
    // Always ends on what the system reports, also after a refusal; the view's
    // switch is redrawn from it even when the status stayed the same.
    status_ = service_.status();
    emit changed();
}

void LoginLaunchModel::openSettings() { service_.openSettings(); }

}  // namespace glimmerpad
