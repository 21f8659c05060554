/*
 * Shows one of two screens in the sidebar and swaps them in refresh(), which compares the
 * onboarding model's completion with the two screen pointers and acts where they disagree. The
 * constructor completes the sheet factories, listens to the onboarding model and to the
 * application's state, then calls refresh() to build the first screen. The layout keeps one pixel
 * free on each side, so that the border drawn in paintEvent() is not covered by the screen above
 * it.
 */
#include "views/sidebar/capture_sidebar_root.h"

#include "model/notebook/notebook_model.h"
#include "model/settings/onboarding_model.h"
#include "views/onboarding/capture_onboarding_view.h"
#include "views/sidebar/quick_note_view.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace glimmerpad {

CaptureSidebarRoot::CaptureSidebarRoot(NotebookModel& model, OnboardingModel* onboarding,
                                       CapturePreferences& preferences, PreviewImageCache& cache,
                                       SheetFactories sheets, QWidget* parent)
    : QWidget(parent),
      model_(model),
      onboarding_(onboarding),
      preferences_(preferences),
      cache_(cache),
      sheets_(std::move(sheets))
{
    setObjectName(QStringLiteral("captureSidebarRoot"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    if (onboarding_) {
        OnboardingModel* guide = onboarding_.data();
        // Factories the caller supplied win; the gaps are filled here, before refresh() at the end
        // hands a copy of sheets_ to the quick notes. Filled later, they would not reach that
        // copy.
        if (!sheets_.showOnboardingAgain)
            sheets_.showOnboardingAgain = [guide] { guide->showAgain(); };
        if (!sheets_.screenCaptureAvailable) {
            sheets_.screenCaptureAvailable = [guide] {
                guide->refreshPermission();
                return guide->screenAccess();
            };
        }
        connect(onboarding_, &OnboardingModel::changed, this, &CaptureSidebarRoot::refresh);
    }
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && onboarding_)
            onboarding_->refreshPermission();
    });
    refresh();
}

QRegion CaptureSidebarRoot::outline(const QSize& size)
{
    // The curve becomes a polygon whose points are rounded to whole pixels, as QRegion needs, so
    // the edge is stepped rather than smooth.
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kCornerRadius, kCornerRadius);
    return QRegion(path.toFillPolygon().toPolygon());
}

void CaptureSidebarRoot::refresh()
{
    // onboarding_ is a QPointer: a model destroyed meanwhile counts as completed, like one that
    // was not given.
    const bool completed = !onboarding_ || onboarding_->hasCompleted();
    // The screen that goes may be the one whose button asked for the change,
    // still on the stack: it is deleted once control is back in the loop.
    const auto retire = [this](QWidget* screen) {
        if (!screen)
            return;
        layout()->removeWidget(screen);
        screen->hide();
        screen->deleteLater();
    };
    // A change that leaves the completion as it was matches neither branch, so the current screen
    // and its state survive it.
    if (completed && !quickNotes_) {
        retire(onboardingView_);
        onboardingView_ = nullptr;
        quickNotes_ = new QuickNoteView(model_, preferences_, cache_, sheets_, this);
        layout()->addWidget(quickNotes_);
        quickNotes_->show();
    } else if (!completed && !onboardingView_) {
        retire(quickNotes_);
        quickNotes_ = nullptr;
        NotebookModel* model = &model_;
        CaptureOnboardingView::Actions actions{
            [model] { model->capture(quillstone::CaptureMode::unified, std::nullopt); },
            [model] { model->showQuickNote(); },
        };
        onboardingView_ = new CaptureOnboardingView(*onboarding_, preferences_, actions, this);
        onboardingView_->setTrayAvailable(trayAvailable_);
        layout()->addWidget(onboardingView_);
        onboardingView_->show();
    }
}

void CaptureSidebarRoot::setTrayAvailable(bool available)
{
    // Kept as well as passed on, since a guide built later by refresh() takes its value from here.
    trayAvailable_ = available;
    if (onboardingView_)
        onboardingView_->setTrayAvailable(available);
}

void CaptureSidebarRoot::paintEvent(QPaintEvent* event)
{
    QColor tint = palette().color(QPalette::WindowText);
    tint.setAlphaF(0.025);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.1);
    backdrop_.paint(*this, event->region(), {kCornerRadius, palette().color(QPalette::Window), tint, border});
}

}  // namespace glimmerpad
