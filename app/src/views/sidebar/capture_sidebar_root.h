#pragma once

#include "views/common/rounded_backdrop.h"
#include "views/common/sheet_factories.h"

#include <QPointer>
#include <QWidget>

namespace glimmerpad {

class CaptureOnboardingView;
class CapturePreferences;
class NotebookModel;
class OnboardingModel;
class PreviewImageCache;
class QuickNoteView;

// The whole content of the sidebar panel: the first-use guide until the
// onboarding is completed, the quick notes after; exactly one exists at a
// time, so the quick notes start afresh after the guide. Draws the rounded
// outline (radius 20, a faint tint, a 1-pixel border inside the edge) and
// re-checks screen access whenever the application becomes active.
// Without an onboarding model the quick notes are always shown. GUI thread.
class CaptureSidebarRoot : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCornerRadius = 20;

    CaptureSidebarRoot(NotebookModel& model, OnboardingModel* onboarding, CapturePreferences& preferences,
                       PreviewImageCache& cache, SheetFactories sheets, QWidget* parent = nullptr);

    QuickNoteView* quickNotes() const { return quickNotes_; }
    CaptureOnboardingView* onboardingView() const { return onboardingView_; }
    // Whether a tray holds the command menu (the guide names where it is).
    void setTrayAvailable(bool available);

    // The rounded outline as a region (the panel's mask where no compositor
    // draws transparency).
    static QRegion outline(const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    NotebookModel& model_;
    QPointer<OnboardingModel> onboarding_;
    CapturePreferences& preferences_;
    PreviewImageCache& cache_;
    SheetFactories sheets_;
    QuickNoteView* quickNotes_ = nullptr;
    CaptureOnboardingView* onboardingView_ = nullptr;
    bool trayAvailable_ = true;
    RoundedBackdrop backdrop_;
};

}  // namespace glimmerpad
