/*
 * Puts a row of checkable buttons above a stack of scrolling pages, and setPage keeps the two in
 * step. The page names, the buttons, the stack's pages and the error lines share one order, so an
 * index into one fits the others. A host notice leads to refresh, which hands the host's error to
 * the lines that should show it and, when the error is new, schedules revealError to scroll to it.
 * The login-launch model is read again on its own path.
 */
#include "views/settings/settings_view.h"

#include "model/settings/login_launch_model.h"
#include "model/settings/settings_host.h"
#include "views/common/accessible_roles.h"
#include "views/common/status_text.h"
#include "views/common/text_styles.h"
#include "views/settings/capture_settings_page.h"
#include "views/settings/delivery_settings_page.h"
#include "views/settings/general_settings_page.h"
#include "views/settings/project_settings_page.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace glimmerpad {

namespace {

const QString kSelected = QStringLiteral("선택됨");

// The checked button swaps the palette's text and window colours, so the selection follows a light
// or dark palette without fixed colours.
const QString kButtonStyle = QStringLiteral(
    "QPushButton { border: none; border-radius: 8px; background: transparent; color: palette(window-text); }"
    "QPushButton:checked { background: palette(window-text); color: palette(window); }");

}  // namespace

// The order here must match the order in which the constructor adds pages to the stack. refresh
// also looks up "일반" by its text, so renaming that page means changing both places.
QStringList SettingsView::pageNames() {
    return {QStringLiteral("캡처"), QStringLiteral("전달"), QStringLiteral("프로젝트"), QStringLiteral("Linear"),
            QStringLiteral("일반")};
}

SettingsView::SettingsView(SettingsHost& host, CapturePreferences& preferences, LoginLaunchService& loginService,
                           Sections sections, QWidget* parent)
    : QWidget(parent), host_(host), login_(std::make_unique<LoginLaunchModel>(loginService)) {
    setFixedSize(600, 620);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* barHolder = new QWidget;
    auto* barMargins = new QVBoxLayout(barHolder);
    barMargins->setContentsMargins(16, 16, 16, 16);
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("pageBar"));
    // The selector names the bar's object, so the background and rounding apply to the bar and not
    // to the buttons inside it.
    bar->setStyleSheet(QStringLiteral("QFrame#pageBar { background: rgba(128, 128, 128, 28); border-radius: 11px; }"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 4, 4, 4);
    barLayout->setSpacing(4);
    bar->setAccessibleName(QStringLiteral("설정 페이지"));
    exposeWithRole(*bar, QAccessible::PageTabList);
    for (const QString& name : pageNames()) {
        auto* button = new QPushButton(name);
        button->setCheckable(true);
        button->setFixedHeight(32);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont font = button->font();
        font.setPixelSize(13);
        font.setWeight(QFont::Medium);
        button->setFont(font);
        button->setStyleSheet(kButtonStyle);
        button->setAccessibleName(name);
        exposeWithRole(*button, QAccessible::PageTab);
        // A click toggles a checkable button by itself, so clicking the selected one unchecks it.
        // setPage then sets every button's state again, which restores it; no exclusive button
        // group does this.
        connect(button, &QPushButton::clicked, this, [this, name] { setPage(name); });
        barLayout->addWidget(button);
        buttons_ << button;
    }
    barMargins->addWidget(bar);
    layout->addWidget(barHolder);

    stack_ = new QStackedWidget;
    capturePage_ = new CaptureSettingsPage(host_, preferences);
    stack_->addWidget(pageFrame(capturePage_));
    stack_->addWidget(pageFrame(new DeliverySettingsPage(preferences)));
    stack_->addWidget(pageFrame(new ProjectSettingsPage(host_, preferences)));
    // A missing section still gets a page frame. Leaving the page out would shift "일반" to index 3
    // and break the match with the names.
    stack_->addWidget(pageFrame(sections.linear ? sections.linear() : nullptr));
    // login_ is made in the initialiser list, so it exists by the time this page takes a reference
    // to it.
    stack_->addWidget(pageFrame(new GeneralSettingsPage(host_, *login_, sections.update ? sections.update() : nullptr)));
    layout->addWidget(stack_, 1);

    connect(&host_, &SettingsHost::changed, this, &SettingsView::refresh);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // The login setting can change outside the application, so it is read again on return.
        if (state == Qt::ApplicationActive) login_->refresh();
    });
    setPage(pageNames().first());
    refresh();
}

SettingsView::~SettingsView() = default;

// Wraps `content`, which may be null, in a scroll area with an error line under it. Each call
// appends one line to errorLines_, so it must run once per page and in page order.
QWidget* SettingsView::pageFrame(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(20, 0, 20, 20);
    layout->setSpacing(18);
    if (content) layout->addWidget(content);
    // A refusal may quote a title or a path whole: it wraps within the page.
    WrappedMessageLabel* error = makeMessageLabel(TextStyle::error, holder);
    error->setObjectName(QStringLiteral("settingsErrorLine"));
    layout->addWidget(error);
    // Keeps a short page's content at the top instead of spreading it over the height.
    layout->addStretch(1);
    errorLines_ << error;
    scroll->setWidget(holder);
    return scroll;
}

void SettingsView::setPage(const QString& page) {
    const qsizetype index = pageNames().indexOf(page);
    // An unknown name changes nothing: the current page and its button stay selected.
    if (index < 0) return;
    page_ = page;
    stack_->setCurrentIndex(int(index));
    for (qsizetype i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setChecked(i == index);
        // Gives screen readers the selection in words, as the checked look is visible only.
        buttons_[i]->setAccessibleDescription(i == index ? kSelected : QString());
    }
}

void SettingsView::refresh() {
    const std::optional<QString> error = host_.errorMessage();
    // A refusal of the library section is that page's alone.
    const qsizetype ownPage = host_.isLibrariesError() ? pageNames().indexOf(QStringLiteral("일반")) : -1;
    for (qsizetype i = 0; i < errorLines_.size(); ++i) {
        const bool shown = error.has_value() && (ownPage < 0 || i == ownPage);
        errorLines_[i]->setVisible(shown);
        errorLines_[i]->setMessage(shown ? *error : QString());
    }
    // The line stands at the page's foot, out of sight below a long page:
    // what was refused is brought into view once laid out.
    if (error && error != shownError_) QTimer::singleShot(0, this, &SettingsView::revealError);
    // Stored even when there is no error, so the same text counts as new again after it was
    // cleared. While it stays the same, further notices do not move the page.
    shownError_ = error;
}

// Runs one event-loop turn after refresh, when the page or the error may already have changed, so
// everything is looked up and checked afresh. isHidden tells whether the line itself was hidden,
// not whether the window is on screen.
void SettingsView::revealError() {
    auto* scroll = qobject_cast<QScrollArea*>(stack_->currentWidget());
    QLabel* line = errorLines_.value(stack_->currentIndex());
    if (!scroll || !line || line->isHidden() || !scroll->widget()) return;
    // Applies any pending layout first; otherwise the scroll would aim at the line's old position
    // and size.
    if (QLayout* layout = scroll->widget()->layout()) layout->activate();
    scroll->ensureWidgetVisible(line, 0, 20);
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    login_->refresh();
}

}  // namespace glimmerpad
