#include "capture/screen_capture_service.h"

#include "capture/boot_clock_sleep.h"
#include "capture/capture_choice_panel.h"
#include "capture/capture_countdown.h"
#include "capture/capture_service_error.h"
#include "capture/own_windows_guard.h"
#include "capture/press_picture.h"
#include "capture/region_selection_state.h"
#include "capture/screen_coordinates.h"
#include "storage/png_codec.h"
#include "util/text.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QTimer>
#include <unistd.h>
#include <unordered_map>
#include <variant>

namespace glimmerpad {

using quillstone::CaptureMode;
using quillstone::CaptureRegion;
using quillstone::CaptureServiceError;
using quillstone::pixelLength;

namespace {

// `text` without the explicit direction controls (the embeddings U+202A,
// U+202B, the overrides U+202D, U+202E, their pop U+202C and the isolates
// U+2066…U+2069): another program's name shows its characters in the order
// they come (right-to-left script still right to left, by its letters).
QString withoutDirectionControls(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)) continue;
        result.append(c);
    }
    return result;
}

// The error of `code`; a cancel here is the service's going away.
CaptureServiceError errorOf(CaptureServiceError::Code code) {
    if (code == CaptureServiceError::Code::cancelled)
        return CaptureServiceError::cancelledBy(QStringLiteral("캡처 서비스가 닫혔습니다."));
    return CaptureServiceError(code);
}

template <typename T>
QFuture<T> fail(CaptureServiceError::Code code) {
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(errorOf(code)));
}

[[noreturn]] void throwCode(CaptureServiceError::Code code) { throw errorOf(code); }

// Steps resume on the GUI thread through the application object, never through
// the service: Qt asserts when a continuation's context is gone before the step
// before it ends. Each step that needs the service checks it is still there.
QObject* resumeContext() { return QCoreApplication::instance(); }

const CaptureDisplayGeometry* findDisplay(const std::vector<CaptureDisplayGeometry>& displays, std::uint32_t id) {
    for (const CaptureDisplayGeometry& display : displays)
        if (display.id == id) return &display;
    return nullptr;
}

bool listed(const CaptureContent& content, std::uint32_t displayID) {
    return std::find(content.displayIDs.begin(), content.displayIDs.end(), displayID) != content.displayIDs.end();
}

// A display's whole area in Qt global coordinates.
QRectF qtArea(const CaptureDisplayGeometry& display, double primaryHeight) {
    QRectF primary(0, 0, 1, primaryHeight);
    if (const QList<QScreen*> screens = QGuiApplication::screens(); !screens.isEmpty())
        primary = screens.first()->geometry();
    return ScreenCoordinates(primary).qtRectFromDisplayFrame(display.frame);
}

}  // namespace

ScreenCaptureService::ScreenCaptureService(std::shared_ptr<ScreenCaptureBackend> backend,
                                           ShadowSetting includesWindowShadow, ScreenParametersCenter* center,
                                           QObject* parent)
    : QObject(parent),
      backend_(backend ? std::move(backend) : makeNullScreenCaptureBackend()),
      leaving_(*backend_),
      includesWindowShadow_(std::move(includesWindowShadow)),
      selector_(numbering(), center),
      unifiedSelector_(numbering(), center) {}

ScreenCaptureService::~ScreenCaptureService() {
    cancelFor(QStringLiteral("캡처 서비스가 닫혔습니다."));
    if (keptPanel_) keptPanel_->deleteLater();
}

void ScreenCaptureService::keepOverlayReady() {
    // Without access to the screen no overlay is ever shown.
    if (!backend_->preflight()) return;
    selector_.keepPanelsReady(backend_->hasCompositor());
    backend_->prepareBuffers();
    // The choice panel's window too, made now and shown when a choice comes.
    if (!keptPanel_) {
        keptPanel_ = new CaptureChoicePanel({}, {});
        keptPanel_->winId();
        // Drawn once off the screen: its style and fonts are loaded now, not
        // at its first showing.
        keptPanel_->setChoices(QStringLiteral("캡처할 창"), {QStringLiteral("캡처할 창")});
        static_cast<void>(keptPanel_->grab());
    }
}

CaptureChoicePanel* ScreenCaptureService::choicePanel() const { return choicePanel_; }

DisplayNumbering ScreenCaptureService::numbering() const {
    std::weak_ptr<ScreenCaptureBackend> weak = backend_;
    return [weak](const QScreen* screen) -> std::uint32_t {
        const auto backend = weak.lock();
        return backend ? backend->displayID(screen) : 0;
    };
}

void ScreenCaptureService::checkCancellation() const {
    if (cancelled_) throw CaptureServiceError::cancelledBy(cancelCause_);
}

std::shared_ptr<PressPicture> ScreenCaptureService::takePicture() {
    const std::vector<CaptureDisplayGeometry> displays = unifiedSelector_.displays();
    const double primaryHeight = displays.empty() ? 0 : displays.front().frame.absHeight();
    std::vector<PressPicture::Display> areas;
    for (const CaptureDisplayGeometry& display : displays)
        areas.push_back({display.id, qtArea(display, primaryHeight), display.scale});
    return PressPicture::take(backend_, leaving_, std::move(areas));
}

void ScreenCaptureService::beginAtPress() {
    if (!backend_->preflight()) return;
    press_ = takePicture();
    // Kept for the capture asked for in this pass only.
    QTimer::singleShot(0, this, [this, taken = std::weak_ptr<PressPicture>(press_)] {
        if (press_ && press_ == taken.lock()) press_.reset();
    });
}

QFuture<QByteArray> ScreenCaptureService::capture(CaptureMode mode, int delay) {
    // The window the capture was asked from comes back on top when the
    // capture ends without an image: the overlays that took the focus are
    // gone, and the window manager would give it to whichever window of ours
    // it picks.
    const QPointer<QWidget> asking = QApplication::activeWindow();
    return captureImage(mode, delay).then(resumeContext(), [asking](QFuture<QByteArray> done) {
        const auto giveBack = [&asking] {
            if (asking && asking->isVisible() && !asking->isActiveWindow()) {
                asking->raise();
                asking->activateWindow();
            }
        };
        try {
            done.waitForFinished();
        } catch (...) {
            giveBack();
            throw;
        }
        if (done.isCanceled() || done.resultCount() == 0) {
            giveBack();
            throw CaptureServiceError::cancelledBy(QStringLiteral("캡처 작업이 이미지 없이 끝났습니다."));
        }
        return done.result();
    });
}

QFuture<QByteArray> ScreenCaptureService::captureImage(CaptureMode mode, int delay) {
    cancelled_ = false;
    cancelCause_.clear();
    std::shared_ptr<PressPicture> press = std::exchange(press_, nullptr);
    try {
        if (!backend_->preflight()) throwCode(CaptureServiceError::Code::permissionRequired);
        // Asked for without beginAtPress(): the screen as it is now, before
        // the capture puts anything of ours away.
        if (!press && mode != CaptureMode::preciseRegion) press = takePicture();
        const bool shadow = includesWindowShadow_ ? includesWindowShadow_() : false;
        const CaptureContent content = backend_->content();
        checkCancellation();
        const std::vector<CaptureDisplayGeometry> displays = unifiedSelector_.displays();
        QPointer<ScreenCaptureService> self(this);
        return choose(mode, delay, content, displays, press)
            .then(resumeContext(),
                  [self, delay, shadow](const Chosen& chosen) {
                      if (!self) throwCode(CaptureServiceError::Code::cancelled);
                      return self->execution_.perform(
                          chosen.selection, delay, [self] { if (!self) throwCode(CaptureServiceError::Code::cancelled); self->checkCancellation(); },
                          self->countedWait(), [self, chosen, shadow] {
                              if (!self) return fail<CaptureExecutionSource>(CaptureServiceError::Code::cancelled);
                              return self->resolve(chosen, shadow);
                          });
                  })
            .unwrap();
    } catch (...) {
        return QtFuture::makeExceptionalFuture<QByteArray>(std::current_exception());
    }
}

QFuture<ScreenCaptureService::Chosen> ScreenCaptureService::choose(CaptureMode mode, int delay,
                                                                   const CaptureContent& content,
                                                                   const std::vector<CaptureDisplayGeometry>& displays,
                                                                   const std::shared_ptr<PressPicture>& press) {
    QPointer<ScreenCaptureService> self(this);
    auto withDisplays = [displays](const UnifiedCaptureTarget& target) {
        return Chosen{UnifiedCaptureSelection{target, displays}, {}, {}};
    };
    // The target picked in a choice panel, with the pictures it is cut from.
    // Without delay, a capture is the picture taken as it began.
    const std::shared_ptr<PressPicture> still = delay == 0 ? press : nullptr;
    auto picked = [withDisplays, still](const ChoiceMade& made, const auto& targets) {
        if (made.index < 0 || std::size_t(made.index) >= targets.size())
            throwCode(CaptureServiceError::Code::unavailable);
        Chosen chosen = withDisplays(targets[std::size_t(made.index)]);
        chosen.stills = made.stills;
        chosen.press = still;
        return chosen;
    };
    // A capture without delay is what the overlay showed: the picture taken
    // as it began, or the pictures it showed, else the live screen once what
    // the overlay covered is drawn again.
    std::shared_ptr<ScreenCaptureBackend> backend = backend_;
    const double primaryHeight = displays.empty() ? 0 : displays.front().frame.absHeight();
    auto asShown = [backend, displays, delay, primaryHeight, still](Chosen chosen, const OverlayLook& look) {
        if (delay != 0) return chosen;
        if ((chosen.press = still)) return chosen;
        // Over a live screen (a compositing manager draws it) the overlay's
        // going is watched from before it went, as every window of ours is;
        // a watch begun now would miss the manager's drawing, done already.
        if (look.translucent) return chosen;
        chosen.stills = look.snapshots;
        if ((chosen.repaint = backend->watchRepaint()))
            for (const CaptureDisplayGeometry& display : displays) chosen.repaint->add(qtArea(display, primaryHeight));
        return chosen;
    };
    auto shownLook = std::make_shared<OverlayLook>();
    switch (mode) {
    case CaptureMode::unified: {
        std::unordered_map<std::uint32_t, CaptureWindowChoice> byID;
        for (CaptureWindowChoice& choice : windowChoices(content, std::int32_t(::getpid())))
            byID.emplace(choice.id, std::move(choice));
        std::vector<CaptureWindowChoice> ordered;
        for (std::uint32_t id : backend_->windowStack())
            if (auto found = byID.find(id); found != byID.end()) ordered.push_back(found->second);
        return overlayLook(displays, content, still)
            .then(resumeContext(),
                  [self, ordered, shownLook, delay](OverlayLook look) {
                      if (!self) return fail<UnifiedCaptureSelection>(CaptureServiceError::Code::cancelled);
                      self->checkCancellation();
                      look.delay = delay;
                      *shownLook = look;
                      return self->unifiedSelector_.select(ordered, look);
                  })
            .unwrap()
            .then(resumeContext(), [asShown, shownLook](const UnifiedCaptureSelection& selection) {
                return asShown(Chosen{selection, {}, {}}, *shownLook);
            });
    }
    case CaptureMode::region:
        return overlayLook(displays, content, still)
            .then(resumeContext(),
                  [self, shownLook, delay](OverlayLook look) {
                      if (!self) return fail<CaptureRegion>(CaptureServiceError::Code::cancelled);
                      self->checkCancellation();
                      look.delay = delay;
                      *shownLook = look;
                      return self->selector_.select(false, {}, look);
                  })
            .unwrap()
            .then(resumeContext(), [withDisplays, asShown, shownLook](const CaptureRegion& region) {
                return asShown(withDisplays(region), *shownLook);
            });
    case CaptureMode::preciseRegion: {
        auto backdrops = std::make_shared<DisplayImages>();
        return grabDisplays(displays, content, true)
            .then(resumeContext(),
                  [self, backdrops, delay](const DisplayImages& frozen) {
                      if (!self) return fail<CaptureRegion>(CaptureServiceError::Code::cancelled);
                      self->checkCancellation();
                      *backdrops = frozen;
                      OverlayLook look;
                      look.translucent = self->backend_->hasCompositor();
                      look.delay = delay;
                      return self->selector_.select(true, frozen, look);
                  })
            .unwrap()
            .then([withDisplays, delay, backdrops](const CaptureRegion& region) {
                Chosen result = withDisplays(region);
                // Only a capture without delay takes the frozen pixels.
                if (delay == 0) result.stills = *backdrops;
                return result;
            });
    }
    case CaptureMode::window: {
        const std::vector<CaptureWindowChoice> choices = windowChoices(content, std::int32_t(::getpid()));
        QStringList labels;
        for (const CaptureWindowChoice& choice : choices) labels << choice.title;
        return choose(QStringLiteral("캡처할 창"), labels, delay, displays, content, press)
            .then(resumeContext(), [choices, picked](const ChoiceMade& made) { return picked(made, choices); });
    }
    case CaptureMode::display: {
        const QList<QScreen*> screens = QGuiApplication::screens();
        QStringList labels;
        for (QScreen* screen : screens) labels << screen->name();
        const DisplayNumbering number = numbering();
        std::vector<CaptureDisplayTarget> targets;
        for (QScreen* screen : screens) targets.push_back(CaptureDisplayTarget{number(screen)});
        return choose(QStringLiteral("캡처할 화면"), labels, delay, displays, content, press)
            .then(resumeContext(), [targets, picked](const ChoiceMade& made) { return picked(made, targets); });
    }
    case CaptureMode::repeatRegion:
        if (!execution_.lastRegion()) return fail<Chosen>(CaptureServiceError::Code::noPreviousRegion);
    {
        Chosen chosen = withDisplays(*execution_.lastRegion());
        chosen.press = still;
        return QtFuture::makeReadyFuture(chosen);
    }
    }
    return fail<Chosen>(CaptureServiceError::Code::unavailable);
}

QFuture<OverlayLook> ScreenCaptureService::overlayLook(const std::vector<CaptureDisplayGeometry>& displays,
                                                       const CaptureContent& content,
                                                       const std::shared_ptr<PressPicture>& press) {
    // The picture taken as the capture began, dimmed all over, where windows
    // of ours were too: the screen as the person saw it at the press.
    if (press) {
        OverlayLook look;
        look.translucent = false;
        look.snapshots = press->displays();
        return QtFuture::makeReadyFuture(look);
    }
    if (backend_->hasCompositor()) return QtFuture::makeReadyFuture(OverlayLook{true, {}});
    return grabDisplays(displays, content, false).then([](const DisplayImages& snapshots) {
        return OverlayLook{false, snapshots};
    });
}

QFuture<DisplayImages> ScreenCaptureService::grabDisplays(const std::vector<CaptureDisplayGeometry>& displays,
                                                          const CaptureContent& content, bool checkEach) {
    auto images = std::make_shared<DisplayImages>();
    QRectF area;
    const double primaryHeight = displays.empty() ? 0 : displays.front().frame.absHeight();
    for (const CaptureDisplayGeometry& display : displays) area = area.united(qtArea(display, primaryHeight));
    QPointer<ScreenCaptureService> self(this);
    std::shared_ptr<ScreenCaptureBackend> backend = backend_;
    return OwnWindowsGuard::run(*backend_, leaving_, area,
                                [self, backend, displays, content, checkEach, images] {
                                    for (const CaptureDisplayGeometry& display : displays) {
                                        if (checkEach && self) self->checkCancellation();
                                        if (!listed(content, display.id))
                                            throwCode(CaptureServiceError::Code::unavailable);
                                        const QRect pixels(0, 0, int(pixelLength(display.frame.absWidth(), display.scale)),
                                                           int(pixelLength(display.frame.absHeight(), display.scale)));
                                        (*images)[display.id] = backend->grabDisplayPixels(display.id, pixels);
                                    }
                                })
        .then([images] { return *images; });
}

QFuture<ScreenCaptureService::ChoiceMade> ScreenCaptureService::choose(
    const QString& title, const QStringList& labels, int delay, const std::vector<CaptureDisplayGeometry>& displays,
    const CaptureContent& content, const std::shared_ptr<PressPicture>& press) {
    if (labels.isEmpty()) return fail<ChoiceMade>(CaptureServiceError::Code::unavailable);
    // A capture without delay is the screen as it was when it began: the
    // picture taken then, and the panel opens at once (what our windows
    // covered of the choice is taken again once it is made). Where that
    // picture could not be taken, without a compositor the displays are
    // taken now, as for the overlay, and the choice is cut from them. With a
    // compositor, and after a delay, the choice is taken live.
    QFuture<OverlayLook> still = delay == 0 && !press ? overlayLook(displays, content, nullptr)
                                                      : QtFuture::makeReadyFuture(OverlayLook{});
    QPointer<ScreenCaptureService> self(this);
    return still
        .then(resumeContext(),
              [self, title, labels](const OverlayLook& look) {
                  if (!self) return fail<ChoiceMade>(CaptureServiceError::Code::cancelled);
                  self->checkCancellation();
                  const DisplayImages stills = look.translucent ? DisplayImages{} : look.snapshots;
                  return self->choose(title, labels).then([stills](int index) { return ChoiceMade{index, stills}; });
              })
        .unwrap();
}

QFuture<int> ScreenCaptureService::choose(const QString& title, const QStringList& labels) {
    if (labels.isEmpty()) return fail<int>(CaptureServiceError::Code::unavailable);
    finishChoice(std::nullopt, QStringLiteral("다른 선택 창이 열렸습니다."));
    choice_ = std::make_shared<QPromise<int>>();
    choice_->start();
    QFuture<int> future = choice_->future();
    // The panel of the last choice, shown again: making its window (and, the
    // first time, its style and fonts) is most of what showing it costs.
    if (!keptPanel_) keptPanel_ = new CaptureChoicePanel(title, labels);
    CaptureChoicePanel* const panel = keptPanel_;
    panel->setChoices(title, labels);
    QPointer<ScreenCaptureService> self(this);
    panel->onConfirm = [self](int index) {
        if (self) self->finishChoice(index);
    };
    panel->onCancel = [self] {
        if (self) self->finishChoice(std::nullopt, QStringLiteral("선택 창에서 Esc 키나 취소 단추를 눌렀거나 창을 닫았습니다."));
    };
    choicePanel_ = panel;
    panel->centerOn(CaptureChoicePanel::openingScreen());
    panel->open();
    panel->raise();
    panel->activateWindow();
    return future;
}

void ScreenCaptureService::finishChoice(std::optional<int> index, const QString& cause) {
    if (!choice_) return;
    const auto choice = std::move(choice_);
    choice_.reset();
    if (choicePanel_) {
        choicePanel_->onConfirm = nullptr;
        choicePanel_->onCancel = nullptr;
        // Hidden, it goes from the screen and waits for the next choice (it
        // must not stay over what is captured; the grab waits for what lay
        // beneath it, as for any window of ours that went away).
        choicePanel_->hide();
        choicePanel_ = nullptr;
    }
    if (!index || *index < 0)
        choice->setException(std::make_exception_ptr(CaptureServiceError::cancelledBy(cause)));
    else
        choice->addResult(*index);
    choice->finish();
}

CaptureExecution::Wait ScreenCaptureService::countedWait() {
    QPointer<ScreenCaptureService> self(this);
    return [self, wait = wait_](int seconds) {
        QFuture<void> waited = wait ? wait(seconds) : sleepOnBootClock(seconds);
        if (!self) return waited;
        // A cancel ends the wait at once, whatever the wait.
        auto pending = std::make_shared<QPromise<void>>();
        pending->start();
        self->pendingWait_ = pending;
        waited.then(QCoreApplication::instance(), [pending](QFuture<void> ended) {
            if (pending->future().isFinished()) return;
            try {
                ended.waitForFinished();
            } catch (...) {
                pending->setException(std::current_exception());
            }
            pending->finish();
        });
        QFuture<void> counted = CaptureCountdown::around(seconds, pending->future(), &self->countdown_);
        if (CaptureCountdown* countdown = self->countdown_) {
            // A click on the countdown or Escape anywhere cancels, as the
            // overlay's hint said.
            countdown->onCancel = [self] {
                if (self) self->cancelFor(QStringLiteral("카운트다운을 눌렀습니다."));
            };
            countdown->holdKeys(self->backend_->catchEscape([self] {
                if (self) self->cancelFor(QStringLiteral("카운트다운 중 Esc 키를 눌렀습니다."));
            }));
        }
        return counted;
    };
}

CaptureCountdown* ScreenCaptureService::countdown() const { return countdown_; }

void ScreenCaptureService::cancel() { cancelFor(QStringLiteral("캡처 취소를 요청받았습니다.")); }

void ScreenCaptureService::cancelFor(const QString& cause) {
    // The first cause is the one that ended the capture.
    if (!cancelled_) cancelCause_ = cause;
    cancelled_ = true;
    // The capture will not come: nothing counts down to it.
    if (countdown_) countdown_->close();
    if (const auto pending = std::exchange(pendingWait_, nullptr); pending && !pending->future().isFinished()) {
        pending->setException(std::make_exception_ptr(CaptureServiceError::cancelledBy(cancelCause_)));
        pending->finish();
    }
    selector_.cancel(cancelCause_);
    unifiedSelector_.cancel(cancelCause_);
    finishChoice(std::nullopt, cancelCause_);
}

QFuture<CaptureExecutionSource> ScreenCaptureService::resolve(const Chosen& chosen, bool includesWindowShadow) {
    try {
        const CaptureContent content = backend_->content();
        CaptureExecutionSource source;
        source.displays = unifiedSelector_.displays();
        source.windows = windowChoices(content, std::int32_t(::getpid()));
        QPointer<ScreenCaptureService> self(this);
        source.render = [self, chosen, content, includesWindowShadow]() -> QFuture<QByteArray> {
            if (!self) return fail<QByteArray>(CaptureServiceError::Code::cancelled);
            // The picture taken as the capture began, where there is one.
            if (chosen.press) return self->fromPicture(chosen.press, chosen.selection, content, includesWindowShadow);
            try {
                if (const std::optional<QImage> cut = self->cut(chosen.selection, chosen.stills, includesWindowShadow))
                    return QtFuture::makeReadyFuture(png(*cut));
            } catch (...) {
                return QtFuture::makeExceptionalFuture<QByteArray>(std::current_exception());
            }
            return self->render(chosen.selection, content, includesWindowShadow, chosen.repaint);
        };
        return QtFuture::makeReadyFuture(std::move(source));
    } catch (...) {
        return QtFuture::makeExceptionalFuture<CaptureExecutionSource>(std::current_exception());
    }
}

QFuture<QByteArray> ScreenCaptureService::fromPicture(const std::shared_ptr<PressPicture>& press,
                                                      const UnifiedCaptureSelection& selection,
                                                      const CaptureContent& content, bool includesWindowShadow) {
    try {
        // A window the server keeps is read whole from what it keeps, as the
        // person chose it: what covers it (another program's window, ours)
        // is not part of it.
        if (const auto* window = std::get_if<CaptureWindowChoice>(&selection.target);
            window && backend_->keepsCoveredWindows())
            return QtFuture::makeReadyFuture(png(backend_->grabWindow(window->id, includesWindowShadow)));
        const double primaryHeight = selection.displays.empty() ? 0 : selection.displays.front().frame.absHeight();
        QRectF area;
        if (const auto* region = std::get_if<CaptureRegion>(&selection.target)) {
            const CaptureDisplayGeometry* display = findDisplay(selection.displays, region->displayID);
            if (!display) throwCode(CaptureServiceError::Code::unavailable);
            const QRectF whole = qtArea(*display, primaryHeight);
            area = QRectF(whole.x() + region->rect.minX(), whole.y() + region->rect.minY(), region->rect.absWidth(),
                          region->rect.absHeight());
        } else if (const auto* window = std::get_if<CaptureWindowChoice>(&selection.target)) {
            area = backend_->windowArea(window->id, includesWindowShadow);
        } else {
            const CaptureDisplayGeometry* display =
                findDisplay(selection.displays, std::get<CaptureDisplayTarget>(selection.target).id);
            if (!display) throwCode(CaptureServiceError::Code::unavailable);
            area = qtArea(*display, primaryHeight);
        }
        QPointer<ScreenCaptureService> self(this);
        return press->complete(leaving_, area)
            .then(resumeContext(),
                  [self, press, selection, content, includesWindowShadow] {
                      if (!self) return fail<QByteArray>(CaptureServiceError::Code::cancelled);
                      if (const std::optional<QImage> cut = self->cut(selection, press->displays(), includesWindowShadow))
                          return QtFuture::makeReadyFuture(png(*cut));
                      // A window across displays is taken live.
                      return self->render(selection, content, includesWindowShadow, nullptr, false);
                  })
            .unwrap();
    } catch (...) {
        return QtFuture::makeExceptionalFuture<QByteArray>(std::current_exception());
    }
}

std::optional<QImage> ScreenCaptureService::cut(const UnifiedCaptureSelection& selection, const DisplayImages& stills,
                                                bool includesWindowShadow) {
    if (stills.empty()) return std::nullopt;
    if (const auto* region = std::get_if<CaptureRegion>(&selection.target)) {
        const auto found = stills.find(region->displayID);
        if (found == stills.end()) return std::nullopt;
        return RegionSelectionState::crop(found->second, *region);
    }
    if (const auto* display = std::get_if<CaptureDisplayTarget>(&selection.target)) {
        const auto found = stills.find(display->id);
        if (found == stills.end()) return std::nullopt;
        return found->second;
    }
    // A window is cut from the picture of the display that holds all of it;
    // one across displays is taken live.
    const auto& window = std::get<CaptureWindowChoice>(selection.target);
    const QRectF area = backend_->windowArea(window.id, includesWindowShadow);
    const double primaryHeight = selection.displays.empty() ? 0 : selection.displays.front().frame.absHeight();
    for (const CaptureDisplayGeometry& display : selection.displays) {
        const QRectF whole = qtArea(display, primaryHeight);
        const auto found = stills.find(display.id);
        if (found == stills.end() || !whole.contains(area)) continue;
        const QRectF local((area.topLeft() - whole.topLeft()) * display.scale, area.size() * display.scale);
        const QRect pixels = QRect(qRound(local.x()), qRound(local.y()), qRound(local.width()), qRound(local.height()))
                                 .intersected(found->second.rect());
        if (pixels.isEmpty()) throwCode(CaptureServiceError::Code::unavailable);
        return found->second.copy(pixels);
    }
    return std::nullopt;
}

QFuture<QByteArray> ScreenCaptureService::render(const UnifiedCaptureSelection& selection,
                                                 const CaptureContent& content, bool includesWindowShadow,
                                                 const std::shared_ptr<RepaintWatch>& repaint, bool beneathOurs) {
    try {
        // Where the server keeps what lies beneath ours, the screen without
        // ours is read at once: nothing of ours goes away for it.
        if (beneathOurs && backend_->keepsCoveredWindows())
            if (const std::shared_ptr<PressPicture> now = takePicture())
                return fromPicture(now, selection, content, includesWindowShadow);
        const double primaryHeight = selection.displays.empty() ? 0 : selection.displays.front().frame.absHeight();
        auto image = std::make_shared<QImage>();
        std::shared_ptr<ScreenCaptureBackend> backend = backend_;
        if (const auto* region = std::get_if<CaptureRegion>(&selection.target)) {
            if (!listed(content, region->displayID)) throwCode(CaptureServiceError::Code::unavailable);
            const CaptureDisplayGeometry* display = findDisplay(selection.displays, region->displayID);
            if (!display) throwCode(CaptureServiceError::Code::unavailable);
            const double s = region->scale;
            const QRect pixels(int(pixelLength(region->rect.minX(), s)), int(pixelLength(region->rect.minY(), s)),
                               int(pixelLength(region->rect.absWidth(), s)),
                               int(pixelLength(region->rect.absHeight(), s)));
            const QRectF whole = qtArea(*display, primaryHeight);
            const QRectF area(whole.x() + region->rect.minX(), whole.y() + region->rect.minY(),
                              region->rect.absWidth(), region->rect.absHeight());
            const std::uint32_t id = region->displayID;
            return OwnWindowsGuard::run(
                       *backend_, leaving_, area,
                       [backend, id, pixels, image] { *image = backend->grabDisplayPixels(id, pixels); }, repaint)
                .then([image] { return png(*image); });
        }
        if (const auto* window = std::get_if<CaptureWindowChoice>(&selection.target)) {
            const bool found = std::any_of(content.windows.begin(), content.windows.end(),
                                           [&](const CaptureContentWindow& w) { return w.id == window->id; });
            if (!found) throwCode(CaptureServiceError::Code::unavailable);
            // Without a compositor a window's pixels are those on the screen:
            // ours over it go away for the grab too.
            const std::uint32_t id = window->id;
            return OwnWindowsGuard::run(
                       *backend_, leaving_, backend_->windowArea(id, includesWindowShadow),
                       [backend, id, includesWindowShadow, image] { *image = backend->grabWindow(id, includesWindowShadow); },
                       repaint)
                .then([image] { return png(*image); });
        }
        const auto& target = std::get<CaptureDisplayTarget>(selection.target);
        const CaptureDisplayGeometry* display = findDisplay(selection.displays, target.id);
        if (!listed(content, target.id) || !display) throwCode(CaptureServiceError::Code::unavailable);
        const QRect pixels(0, 0, int(pixelLength(display->frame.absWidth(), display->scale)),
                           int(pixelLength(display->frame.absHeight(), display->scale)));
        const std::uint32_t id = target.id;
        return OwnWindowsGuard::run(
                   *backend_, leaving_, qtArea(*display, primaryHeight),
                   [backend, id, pixels, image] { *image = backend->grabDisplayPixels(id, pixels); }, repaint)
            .then([image] { return png(*image); });
    } catch (...) {
        return QtFuture::makeExceptionalFuture<QByteArray>(std::current_exception());
    }
}

std::vector<CaptureWindowChoice> ScreenCaptureService::windowChoices(const CaptureContent& content,
                                                                     std::int32_t ownPID) {
    std::vector<CaptureWindowChoice> choices;
    QRectF primary;
    if (const QList<QScreen*> screens = QGuiApplication::screens(); !screens.isEmpty())
        primary = screens.first()->geometry();
    const ScreenCoordinates coordinates(primary);
    for (const CaptureContentWindow& window : content.windows) {
        if (!window.ownerPID || *window.ownerPID == ownPID) continue;
        if (!(window.frame.width() > 10 && window.frame.height() > 10)) continue;
        if (window.layer != 0) continue;
        const QString title = window.title ? *window.title : QStringLiteral("제목 없는 창");
        // Another program's names, each in its own isolate: neither reorders
        // the other. Their own direction overrides and embeddings go: a title
        // shows its characters in the order they come, and cannot turn
        // itself around to read as some other program's name.
        const QString label = quillstone::isolatedName(withoutDirectionControls(window.applicationName)) +
                              QStringLiteral(" — ") +
                              quillstone::isolatedName(withoutDirectionControls(title));
        choices.push_back({window.id, *window.ownerPID, label,
                           coordinates.windowFrame(window.frame)});
    }
    return choices;
}

QByteArray ScreenCaptureService::png(const QImage& image) {
    QByteArray bytes;
    if (image.isNull()) throwCode(CaptureServiceError::Code::encoding);
    if (image.hasAlphaChannel()) {
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
        quillstone::DecodedPixels pixels;
        pixels.width = rgba.width();
        pixels.height = rgba.height();
        pixels.channels = 4;
        pixels.data.resize(std::size_t(rgba.width()) * rgba.height() * 4);
        for (int y = 0; y < rgba.height(); ++y)
            std::memcpy(pixels.data.data() + std::size_t(y) * rgba.width() * 4, rgba.constScanLine(y),
                        std::size_t(rgba.width()) * 4);
        if (auto encoded = quillstone::pngcodec::encode(pixels)) bytes = *encoded;
    } else {
        bytes = quillstone::pngcodec::encodeOpaque(image);
    }
    if (bytes.isEmpty()) throwCode(CaptureServiceError::Code::encoding);
    return bytes;
}

}  // namespace glimmerpad
