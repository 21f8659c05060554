/*
 * Builds the card that explains screen access and keeps it in step with the onboarding model.
 * Access is checked again when the card is shown and when the application becomes active while it
 * is visible. The buttons call the model, and its change signal brings control back to refresh(),
 * which chooses between the ready text and the help with its actions. Closing is left to the
 * host's callback.
 */
#include "views/onboarding/capture_permission_help.h"

#include "model/settings/onboarding_model.h"
#include "views/common/text_styles.h"
#include "views/onboarding/onboarding_widgets.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimmerpad {

// The model is held by reference and must outlive the card. refresh() runs last because it writes
// to the labels and the action container created above it.
CapturePermissionHelp::CapturePermissionHelp(OnboardingModel& onboarding, std::function<void()> close,
                                             QWidget* parent)
    : QWidget(parent), onboarding_(onboarding), close_(std::move(close)) {
    setFixedWidth(330);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    title_ = makeText(QString(), TextStyle::headline);
    text_ = makeText(QString(), TextStyle::secondary);
    error_ = makeText(QString(), TextStyle::error);
    layout->addWidget(title_);
    guide_ = makeText(OnboardingModel::kSessionGuide, TextStyle::secondary);
    guide_->setObjectName(QStringLiteral("sessionGuide"));
    layout->addWidget(text_);
    layout->addWidget(guide_);
    layout->addWidget(error_);

    actions_ = new QWidget;
    auto* actionColumn = new QVBoxLayout(actions_);
    actionColumn->setContentsMargins(0, 0, 0, 0);
    actionColumn->setSpacing(6);
    // Each title is paired with its action, and the buttons appear in this order. A further action
    // needs only another entry here.
    const std::vector<std::pair<QString, std::function<void()>>> actions = {
        {QStringLiteral("캡처 가능 여부 확인"), [this] { onboarding_.requestScreenAccess(); }},
        {QStringLiteral("X11 세션 안내"), [this] { onboarding_.showScreenSettings(); }},
        {QStringLiteral("캡처 가능 여부 다시 확인"), [this] { onboarding_.refreshPermission(); }},
        {QStringLiteral("디스플레이 다시 연결…"), [this] { confirmReconnect(); }},
    };
    for (const auto& [title, action] : actions) {
        auto* button = new QPushButton(title);
        // The connection stores its own copy of the action, so it keeps working after the local
        // list is gone.
        connect(button, &QPushButton::clicked, this, action);
        actionColumn->addWidget(button, 0, Qt::AlignLeft);
    }
    layout->addWidget(actions_);

    auto* last = new QHBoxLayout;
    last->addStretch(1);
    auto* closeButton = new QPushButton(QStringLiteral("닫기"));
    connect(closeButton, &QPushButton::clicked, this, [this] {
        if (close_) close_();
    });
    last->addWidget(closeButton);
    layout->addLayout(last);

    connect(&onboarding_, &OnboardingModel::changed, this, &CapturePermissionHelp::refresh);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible()) onboarding_.refreshPermission();
    });
    refresh();
}

// A card that was hidden may hold an old result, so each showing asks the model to check again.
// Any change arrives through refresh().
void CapturePermissionHelp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    onboarding_.refreshPermission();
}

void CapturePermissionHelp::keyPressEvent(QKeyEvent* event) {
    // Escape is consumed here even when no close callback is set. Other keys go to the base class,
    // which lets them travel on to the parent widget.
    if (event->key() == Qt::Key_Escape) {
        if (close_) close_();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CapturePermissionHelp::refresh() {
    // This one answer selects the title, the text and whether the actions show. With access, the
    // card is reduced to the ready message and the close button.
    const bool access = onboarding_.screenAccess();
    title_->setText(access ? QStringLiteral("캡처할 준비가 됐습니다") : QStringLiteral("X11 세션이 필요합니다"));
    text_->setText(access ? QStringLiteral("창을 닫고 캡처 추가를 눌러 주세요.")
                          : QStringLiteral("화면 캡처는 X11 세션에서만 됩니다. X11 세션인데도 이 안내가 보이면 앱을 "
                                           "종료하고 다시 여세요."));
    actions_->setVisible(!access);
    // Needs both conditions: a guide opened earlier disappears once access is there, even if the
    // model still marks it as shown.
    guide_->setVisible(!access && onboarding_.sessionGuideShown());
    // Shown whether or not there is access, since it depends only on the model's settings error.
    const std::optional<QString> error = onboarding_.settingsError();
    error_->setVisible(error.has_value());
    error_->setText(error.value_or(QString()));
}

void CapturePermissionHelp::confirmReconnect() {
    glimmerpad::confirmReconnect(this, QStringLiteral("디스플레이 연결을 다시 확인할까요?"), onboarding_);
}

}  // namespace glimmerpad
