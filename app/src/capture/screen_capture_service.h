#pragma once

#include "capture/capture_displays.h"
#include "capture/capture_execution.h"
#include "capture/leaving_windows.h"
#include "capture/region_selector.h"
#include "capture/screen_capturing.h"
#include "capture/unified_capture_selector.h"
#include "platform/x11/screen_capture_backend.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerpad {

class CaptureChoicePanel;
class CaptureCountdown;
class PressPicture;

// Turns a capture mode and a delay into the PNG bytes of one capture: checks
// that the screen may be read, reads the displays and windows from the back
// end, lets the user choose as the mode asks (region or unified overlay, the
// choice panel, or the remembered region), then hands the choice to its
// CaptureExecution, which waits, checks the choice again and takes the pixels.
// Our own windows are never offered and never captured. GUI thread only; one
// capture at a time per service. Each service remembers its own last region.
class ScreenCaptureService : public QObject, public quillstone::ScreenCapturing {
    Q_OBJECT
public:
    // Read once at the start of every capture: whether a window capture keeps
    // the window's shadow. Empty: never.
    using ShadowSetting = std::function<bool()>;

    // `center` null: the application's screen-change center.
    explicit ScreenCaptureService(std::shared_ptr<ScreenCaptureBackend> backend, ShadowSetting includesWindowShadow = {},
                                  ScreenParametersCenter* center = nullptr, QObject* parent = nullptr);
    ~ScreenCaptureService() override;

    QFuture<QByteArray> capture(quillstone::CaptureMode mode, int delay) override;
    void beginAtPress() override;
    void cancel() override;
    // cancel() naming what made it, which the capture's error keeps.
    void cancelFor(const QString& cause);

    // Keeps the region overlay's panels and the choice panel ready from now
    // on, so that the first capture does not wait for their windows to be made.
    void keepOverlayReady();
    // Gives back what the back end keeps to grab quickly (the next grab makes
    // it again). Grabs run on the GUI thread: this never meets one.
    void releaseIdleMemory() { backend_->releaseBuffers(); }

    // The wait after the selection (tests shorten it); empty: the boot clock.
    void setWait(CaptureExecution::Wait wait) { wait_ = std::move(wait); }

    // What tests and the application look at.
    RegionSelector& selector() { return selector_; }
    UnifiedCaptureSelector& unifiedSelector() { return unifiedSelector_; }
    const CaptureExecution& execution() const { return execution_; }
    CaptureChoicePanel* choicePanel() const;
    // The countdown shown while a delayed capture waits; none otherwise.
    CaptureCountdown* countdown() const;
    ScreenCaptureBackend& backend() { return *backend_; }

    // The capturable windows of a snapshot, in its order: owned by another
    // process, more than 10 × 10 points, ordinary layer. Labelled
    // "application — title" ("제목 없는 창" without a title).
    static std::vector<CaptureWindowChoice> windowChoices(const CaptureContent& content, std::int32_t ownPID);

    // PNG bytes of an image (with its alpha channel when it has one); fails
    // with CaptureServiceError::encoding.
    static QByteArray png(const QImage& image);

private:
    // The capture itself, without giving the focus back.
    QFuture<QByteArray> captureImage(quillstone::CaptureMode mode, int delay);
    struct Chosen {
        UnifiedCaptureSelection selection;
        // Without delay: the pictures of the displays the overlay showed, or
        // taken before the choice panel showed (none when the screen is taken
        // live), and the watch begun as the overlay went away.
        DisplayImages stills;
        std::shared_ptr<RepaintWatch> repaint;
        // Without delay: the picture taken as the capture began, which the
        // stills come from (none with a compositor).
        std::shared_ptr<PressPicture> press;
    };

    void checkCancellation() const;
    // The wait after the selection, with a countdown on screen.
    CaptureExecution::Wait countedWait();
    QFuture<Chosen> choose(quillstone::CaptureMode mode, int delay, const CaptureContent& content,
                           const std::vector<CaptureDisplayGeometry>& displays,
                           const std::shared_ptr<PressPicture>& press);
    // The entry picked in the choice panel, and the pictures of the displays
    // to cut it from (none when it is taken live).
    struct ChoiceMade {
        int index = -1;
        DisplayImages stills;
    };
    QFuture<ChoiceMade> choose(const QString& title, const QStringList& labels, int delay,
                               const std::vector<CaptureDisplayGeometry>& displays, const CaptureContent& content,
                               const std::shared_ptr<PressPicture>& press);
    QFuture<int> choose(const QString& title, const QStringList& labels);
    void finishChoice(std::optional<int> index, const QString& cause = {});
    QFuture<CaptureExecutionSource> resolve(const Chosen& chosen, bool includesWindowShadow);
    // The selection cut from the pictures the overlay showed; none when they
    // do not hold it.
    std::optional<QImage> cut(const UnifiedCaptureSelection& selection, const DisplayImages& stills,
                              bool includesWindowShadow);
    // The selection taken live: read at once without ours where the server
    // keeps what lies beneath them (unless `beneathOurs` is false), else
    // grabbed once our windows are out of the way and what lay beneath them
    // is drawn again.
    QFuture<QByteArray> render(const UnifiedCaptureSelection& selection, const CaptureContent& content,
                               bool includesWindowShadow, const std::shared_ptr<RepaintWatch>& repaint,
                               bool beneathOurs = true);
    // Grabs whole displays with our own windows out of the way.
    QFuture<DisplayImages> grabDisplays(const std::vector<CaptureDisplayGeometry>& displays,
                                        const CaptureContent& content, bool checkEach);
    // Without a compositor the overlays show pictures of the displays: the
    // picture taken as the capture began, as it is (where ours were too), or
    // else one taken once ours are out of the way.
    QFuture<OverlayLook> overlayLook(const std::vector<CaptureDisplayGeometry>& displays,
                                     const CaptureContent& content, const std::shared_ptr<PressPicture>& press);
    // The screen as it is now, without ours where the server keeps what lies
    // beneath them, else before anything of ours goes away; none with a
    // compositor or where it cannot be taken at once.
    std::shared_ptr<PressPicture> takePicture();
    // The selection cut from `press` once what ours covered of it is taken again.
    QFuture<QByteArray> fromPicture(const std::shared_ptr<PressPicture>& press,
                                    const UnifiedCaptureSelection& selection, const CaptureContent& content,
                                    bool includesWindowShadow);
    DisplayNumbering numbering() const;

    std::shared_ptr<ScreenCaptureBackend> backend_;
    // Our windows that go away before a grab (the sidebar as a capture
    // begins, a menu, the choice panel): a grab waits for what lay beneath.
    LeavingWindows leaving_;
    ShadowSetting includesWindowShadow_;
    RegionSelector selector_;
    UnifiedCaptureSelector unifiedSelector_;
    CaptureExecution execution_;
    CaptureExecution::Wait wait_;
    bool cancelled_ = false;
    QString cancelCause_;
    // The panel of the choice that waits; the one kept between choices.
    QPointer<CaptureChoicePanel> choicePanel_;
    QPointer<CaptureChoicePanel> keptPanel_;
    QPointer<CaptureCountdown> countdown_;
    // The wait of a delayed capture under way, which a cancel ends at once.
    std::shared_ptr<QPromise<void>> pendingWait_;
    std::shared_ptr<QPromise<int>> choice_;
    // Taken by beginAtPress() for the capture that follows.
    std::shared_ptr<PressPicture> press_;
};

}  // namespace glimmerpad
