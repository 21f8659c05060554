/*
 * Drives the first-use guide through its welcome, permission and ready pages, keeping the page and
 * the completion in the user's settings. Access is learned only from the preflight check: each
 * action that may alter it ends in refreshPermission(), which rereads it and moves the permission
 * page on. Setters assign their field before emitting changed(), so a listener reads the new
 * value.
 */
#include "model/settings/onboarding_model.h"

#include "model/settings/user_defaults.h"

namespace glimmerpad {

namespace {
const QString kCompleted = QStringLiteral("glimmerpad.onboarding.v1.completed");
const QString kStep = QStringLiteral("glimmerpad.onboarding.v1.step");
const QString kRegistration = QStringLiteral("glimmerpad.screenPermission.registration.v1");

// An unset check counts as "no"; invoking an empty std::function would throw
// std::bad_function_call.
bool call(const std::function<bool()>& check) { return check ? check() : false; }
}  // namespace

const QString OnboardingModel::kReconnectFailed =
    QStringLiteral("디스플레이에 다시 연결하지 못했습니다. X11 세션에서 Glimmerpad를 다시 열어 주세요.");
const QString OnboardingModel::kSettingsFailed = QStringLiteral(
    "화면 캡처에는 X11 세션이 필요합니다. 로그아웃한 뒤 로그인 화면에서 X11(Xorg) 세션을 골라 주세요.");
const QString OnboardingModel::kSessionGuide = QStringLiteral(
    "X11 세션으로 로그인하려면 로그아웃한 뒤 로그인 화면에서 이름을 고르고, 톱니바퀴 단추에서 "
    "\"GNOME on Xorg\"처럼 Xorg가 붙은 세션을 골라 로그인하세요. 그다음 Glimmerpad를 다시 여세요.");

QString OnboardingModel::rawValue(Step step) {
    switch (step) {
    case Step::welcome: return QStringLiteral("welcome");
    case Step::permission: return QStringLiteral("permission");
    case Step::ready: return QStringLiteral("ready");
    }
    return QStringLiteral("welcome");
}

// Compares against rawValue(), so both directions share one spelling; a new step must also join
// this list or its stored text is not recognised.
std::optional<OnboardingModel::Step> OnboardingModel::stepFromRaw(const QString& text) {
    for (const Step step : {Step::welcome, Step::permission, Step::ready})
        if (rawValue(step) == text) return step;
    return std::nullopt;
}

OnboardingModel::OnboardingModel(QSettings& defaults, ScreenAccessChecks checks, QObject* parent)
    : QObject(parent), defaults_(defaults), checks_(std::move(checks)) {
    hasCompleted_ = defaults::boolean(defaults_, kCompleted).value_or(false);
    const std::optional<QString> stored = defaults::text(defaults_, kStep);
    // Absent or unknown text starts the guide at the welcome page.
    step_ = (stored ? stepFromRaw(*stored) : std::nullopt).value_or(Step::welcome);
    screenAccess_ = call(checks_.preflight);
}

void OnboardingModel::setStep(Step step) {
    const bool differs = step_ != step;
    step_ = step;
    // Stored even when the step is unchanged, while the signal is sent only for a real change.
    defaults::setText(defaults_, kStep, rawValue(step));
    if (differs) emit changed();
}

void OnboardingModel::setScreenAccess(bool access) {
    if (screenAccess_ == access) return;
    screenAccess_ = access;
    emit changed();
}

void OnboardingModel::setSettingsError(std::optional<QString> error) {
    if (settingsError_ == error) return;
    settingsError_ = std::move(error);
    emit changed();
}

void OnboardingModel::refreshPermission() {
    setScreenAccess(call(checks_.preflight));
    // Only the permission page advances; with access on the welcome page the step stays where it
    // is.
    if (screenAccess_ && step_ == Step::permission) setStep(Step::ready);
}

void OnboardingModel::begin() {
    setStep(Step::permission);
    refreshPermission();
}

void OnboardingModel::requestScreenAccess() {
    if (!permissionRequested_) {
        permissionRequested_ = true;
        emit changed();
    }
    call(checks_.request);
    refreshPermission();
}

void OnboardingModel::registerOnFirstLaunch() {
    if (defaults::boolean(defaults_, kRegistration).value_or(false)) return;
    // Recorded before access is checked, so later launches return early whatever the outcome here.
    defaults::setBoolean(defaults_, kRegistration, true);
    refreshPermission();
    if (screenAccess_) return;
    requestScreenAccess();
}

void OnboardingModel::reconnectPermission() {
    setSettingsError(std::nullopt);
    if (!call(checks_.resetPermission)) {
        setSettingsError(kReconnectFailed);
        return;
    }
    // Access is dropped first, so regaining it in the refresh counts as a change and emits
    // changed().
    setScreenAccess(false);
    requestScreenAccess();
}

void OnboardingModel::showScreenSettings() {
    if (!checks_.openSettings) {
        setSettingsError(std::nullopt);
        if (!sessionGuideShown_) {
            sessionGuideShown_ = true;
            emit changed();
        }
        return;
    }
    setSettingsError(call(checks_.openSettings) ? std::nullopt : std::optional<QString>(kSettingsFailed));
}

bool OnboardingModel::finish(bool requireScreenAccess) {
    // Access may have changed since the last check, so the decision below uses a fresh answer.
    refreshPermission();
    if (requireScreenAccess && !screenAccess_) {
        setStep(Step::permission);
        return false;
    }
    defaults::setBoolean(defaults_, kCompleted, true);
    if (!hasCompleted_) {
        hasCompleted_ = true;
        emit changed();
    }
    return true;
}

void OnboardingModel::showAgain() {
    if (hasCompleted_) {
        // Clears the flag in memory only; the stored completion stays as it was and is what the
        // next start reads.
        hasCompleted_ = false;
        emit changed();
    }
    setStep(Step::welcome);
}

}  // namespace glimmerpad
