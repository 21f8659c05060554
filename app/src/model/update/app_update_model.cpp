#include "model/update/app_update_model.h"

#include "model/common/error_text.h"


#include <QPointer>
#include <QTimer>

namespace glimmerpad {

namespace {

const QString alertTitle = QStringLiteral("업데이트 확인");

}  // namespace

AppUpdateModel::AppUpdateModel(UpdateConfiguration configuration, QStringList arguments,
                               SoftwareUpdaterFactory makeUpdater, Hooks hooks, QObject* parent)
    : QObject(parent),
      configuration_(std::move(configuration)),
      arguments_(std::move(arguments)),
      makeUpdater_(std::move(makeUpdater)),
      hooks_(std::move(hooks)) {
    status_ = configuration_.unavailableReason();
}

AppUpdateModel::~AppUpdateModel() = default;

void AppUpdateModel::setStatus(const QString& text) {
    status_ = text;
    emit changed();
}

void AppUpdateModel::start() {
    if (controller_) return;
    if (configuration_.unavailableReason()) return;
    if (arguments_.contains(QStringLiteral("--qa"))) return;
    if (!makeUpdater_) return;
    try {
        controller_ = makeUpdater_(*this, configuration_);
        automaticallyChecks_ = controller_->automaticallyChecksForUpdates();
        controller_->start();
        isStarted_ = true;
        emit changed();
    } catch (const std::exception& error) {
        controller_.reset();
        setStatus(QStringLiteral("업데이트를 시작하지 못했습니다. ") + errorText(error));
    }
}

void AppUpdateModel::check() {
    start();
    if (!controller_ || !isStarted_) {
        showFailure(status_.value_or(QStringLiteral("업데이트 연결을 시작하지 못했습니다.")));
        return;
    }
    if (!controller_->canCheckForUpdates()) {
        showFailure(QStringLiteral("업데이트 확인이 이미 진행 중입니다. 잠시 후 다시 눌러 주세요."));
        return;
    }
    if (!hooks_.prepareForRestart || !hooks_.prepareForRestart()) {
        showFailure(hooks_.restartFailure ? hooks_.restartFailure() : QString());
        return;
    }
    if (hooks_.hideSidebar) hooks_.hideSidebar();
    if (hooks_.activate) hooks_.activate();
    setStatus(QStringLiteral("새 버전을 확인하고 있습니다."));
    std::shared_ptr<SoftwareUpdater> controller = controller_;
    QPointer<AppUpdateModel> self(this);
    QTimer::singleShot(0, [controller, self] {
        if (controller->canCheckForUpdates()) {
            controller->checkForUpdates();
        } else if (self) {
            self->showFailure(QStringLiteral("다른 업데이트 확인이 진행 중입니다. 잠시 후 다시 눌러 주세요."));
        }
    });
}

void AppUpdateModel::showFailure(const QString& message) {
    setStatus(message);
    if (hooks_.activate) hooks_.activate();
    if (hooks_.alert) hooks_.alert(alertTitle, message);
}

void AppUpdateModel::setAutomaticallyChecks(bool value) {
    if (controller_) controller_->setAutomaticallyChecksForUpdates(value);
}

bool AppUpdateModel::allowRestart() {
    if (hooks_.prepareForRestart && hooks_.prepareForRestart()) return true;
    setStatus(QStringLiteral("업데이트를 잠시 멈췄습니다. ") + (hooks_.restartFailure ? hooks_.restartFailure() : QString()));
    return false;
}

void AppUpdateModel::updaterFoundValidUpdate(const QString& displayVersion) {
    setStatus(QStringLiteral("새 버전 ") + displayVersion + QStringLiteral("을 설치할 수 있습니다."));
}

void AppUpdateModel::updaterAbortedWithError(const QString& description) {
    setStatus(QStringLiteral("업데이트 확인을 마쳤습니다. ") + description);
}

bool AppUpdateModel::updaterMayRelaunch() {
    if (allowRestart()) return true;
    if (hooks_.alert) hooks_.alert(QStringLiteral("저장한 뒤 업데이트할 수 있습니다"), status_.value_or(QString()));
    return false;
}

void AppUpdateModel::updaterAutomaticChecksChanged(bool automaticallyChecks) {
    automaticallyChecks_ = automaticallyChecks;
    emit changed();
}

}  // namespace glimmerpad
