/*
 * Runs update checks through an engine created on first need and turns its callbacks into status
 * text, alerts and an offer. check() passes start(), the engine's own availability and the restart
 * guard before the engine is asked, on a later turn of the event loop. From then on the callbacks
 * drive the state: offer_ waits for installUpdate() or postponeUpdate(), installing_ blocks both
 * until an abort or the relaunch question clears it, and sidebarHidden_ records that a hidden
 * sidebar still has to be shown again.
 */
#include "model/update/app_update_model.h"

#include "model/common/error_text.h"


#include <QPointer>
#include <QTimer>

#include <algorithm>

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
    // A copy that cannot update shows the reason from the beginning; otherwise the status stays
    // empty.
    status_ = configuration_.unavailableReason();
}

AppUpdateModel::~AppUpdateModel() = default;

void AppUpdateModel::setStatus(const QString& text) {
    status_ = text;
    emit changed();
}

void AppUpdateModel::start() {
    // Repeated calls do nothing once an engine exists, which lets check() call this each time.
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
        // Dropping the engine lets the next start() or check() try again from the beginning.
        controller_.reset();
        setStatus(QStringLiteral("업데이트를 시작하지 못했습니다. ") + errorText(error));
    }
}

void AppUpdateModel::check() {
    start();
    if (!controller_ || !isStarted_) {
        // status_ holds the constructor's reason or the text of a failed start. The fallback
        // serves the cases that set neither, such as "--qa" or an empty factory.
        showFailure(status_.value_or(QStringLiteral("업데이트 연결을 시작하지 못했습니다.")));
        return;
    }
    if (!controller_->canCheckForUpdates()) {
        showFailure(QStringLiteral("업데이트 확인이 이미 진행 중입니다. 잠시 후 다시 눌러 주세요."));
        return;
    }
    // A missing guard counts as a refusal here, as it does in allowRestart().
    if (!hooks_.prepareForRestart || !hooks_.prepareForRestart()) {
        showFailure(hooks_.restartFailure ? hooks_.restartFailure() : QString());
        return;
    }
    // Remembered only when the sidebar was showing, so that restoreSidebar() does not open one the
    // person had closed.
    if (hooks_.hideSidebar && hooks_.hideSidebar()) sidebarHidden_ = true;
    if (hooks_.activate) hooks_.activate();
    setStatus(QStringLiteral("새 버전을 확인하고 있습니다."));
    std::shared_ptr<SoftwareUpdater> controller = controller_;
    QPointer<AppUpdateModel> self(this);
    // The engine may have become busy before the timer fires, so it is asked again. The shared
    // pointer keeps the engine alive until then, and the QPointer tells whether the model still
    // exists.
    QTimer::singleShot(0, [controller, self] {
        if (controller->canCheckForUpdates()) {
            controller->checkForUpdates();
        } else if (self) {
            self->restoreSidebar();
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
    // automaticallyChecks_ is left alone here; it follows when the engine reports the change
    // through updaterAutomaticChecksChanged().
    if (controller_) controller_->setAutomaticallyChecksForUpdates(value);
}

bool AppUpdateModel::allowRestart() {
    if (hooks_.prepareForRestart && hooks_.prepareForRestart()) return true;
    setStatus(QStringLiteral("업데이트를 잠시 멈췄습니다. ") + (hooks_.restartFailure ? hooks_.restartFailure() : QString()));
    return false;
}

void AppUpdateModel::restoreSidebar() {
    if (!sidebarHidden_) return;
    // Cleared before the hook runs, so a second call has no effect.
    sidebarHidden_ = false;
    if (hooks_.showSidebar) hooks_.showSidebar();
}

QString AppUpdateModel::sizeText(std::int64_t bytes) {
    if (bytes < 1000) return QString::number(std::max<std::int64_t>(bytes, 0)) + QStringLiteral(" bytes");
    static const char* const units[] = {"KB", "MB", "GB"};
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    // The limit is where one decimal would round up to 1000.0: 999950000 bytes reach 999.95 as
    // megabytes and become "1.0 GB". Gigabytes are the last unit, so five million million bytes
    // read "5000.0 GB".
    while (value >= 999.95 && unit < 2) {
        value /= 1000.0;
        ++unit;
    }
    // Whole kilobytes; one decimal from megabytes up.
    const QString number = unit == 0 ? QString::number(qRound(value)) : QString::number(value, 'f', 1);
    return number + u' ' + QLatin1String(units[unit]);
}

void AppUpdateModel::installUpdate() {
    if (!offer_ || installing_ || !controller_) return;
    // Set before the engine is called, so a callback that arrives during the call already sees an
    // installation running.
    installing_ = true;
    setStatus(QStringLiteral("새 버전을 내려받아 설치하고 있습니다."));
    std::shared_ptr<SoftwareUpdater> controller = controller_;
    controller->installUpdate();
}

void AppUpdateModel::postponeUpdate() {
    if (!offer_ || installing_) return;
    offer_.reset();
    if (controller_) controller_->dismissUpdate();
    emit changed();
    restoreSidebar();
}

void AppUpdateModel::updaterFoundValidUpdate(const UpdateOffer& offer, bool userInitiated) {
    // An offer being installed stays as it is; a second check cannot start then.
    if (installing_) return;
    offer_ = offer;
    setStatus(QStringLiteral("새 버전 ") + offer.version + QStringLiteral("을 설치할 수 있습니다."));
    // A sidebar hidden by the check stays hidden while the offer waits; postponing, an error shown
    // to the person or a refused relaunch brings it back.
    if (hooks_.presentOffer) hooks_.presentOffer(userInitiated);
}

void AppUpdateModel::updaterDidNotFindUpdate(bool userInitiated) {
    const QString message =
        QStringLiteral("최신 버전을 쓰고 있습니다. 현재 버전 ") + configuration_.versionLabel();
    if (!userInitiated) {
        setStatus(message);
        return;
    }
    restoreSidebar();
    showFailure(message);
}

void AppUpdateModel::updaterAbortedWithError(const QString& description, bool userInitiated) {
    const QString message = QStringLiteral("업데이트 확인을 마쳤습니다. ") + description;
    // Kept because the flag is cleared next. A failed installation is shown even when reported as
    // automatic, while a failed automatic check only sets the status and leaves a waiting offer in
    // place.
    const bool wasInstalling = installing_;
    if (wasInstalling) {
        installing_ = false;
        offer_.reset();
    }
    if (!userInitiated && !wasInstalling) {
        setStatus(message);
        return;
    }
    restoreSidebar();
    showFailure(message);
}

bool AppUpdateModel::updaterMayRelaunch() {
    // Asked first because a refusal sets the status text that the alert below shows.
    const bool allowed = allowRestart();
    installing_ = false;
    offer_.reset();
    if (allowed) {
        sidebarHidden_ = false;  // the application restarts
        setStatus(QStringLiteral("새 버전으로 다시 시작합니다."));
        return true;
    }
    // allowRestart() signalled its status before the offer and the installing flag were cleared,
    // so listeners need another signal.
    emit changed();
    restoreSidebar();
    if (hooks_.alert) hooks_.alert(QStringLiteral("저장한 뒤 업데이트할 수 있습니다"), status_.value_or(QString()));
    return false;
}

void AppUpdateModel::updaterAutomaticChecksChanged(bool automaticallyChecks) {
    automaticallyChecks_ = automaticallyChecks;
    emit changed();
}

}  // namespace glimmerpad
