/*
 * Drives one pinned window from creation to teardown and keeps its image in step with the item's
 * source key. refresh() reads the key and passes it to showSource(), which starts a request when
 * the key is new; launch() runs the renderer and finish() applies or drops the result. current_ is
 * the request whose result is wanted, while inFlight_ is the one actually rendering, and the two
 * differ when the key changes during a render. After dispose() the session ignores late results
 * and further calls to refresh, resize or fit.
 */
#include "model/annotation/pinned_image_controller.h"

#include "recognition/ocr_store.h"
#include "util/identifiers.h"

#include <QFutureWatcher>

#include <algorithm>

namespace glimmerpad {

using quillstone::ScreenRect;

namespace {

const QString kUnavailable = QStringLiteral("이미지를 사용할 수 없습니다.");
// Also shown when the render succeeded but the item's source can no longer be read.
const QString kRenderFailed = QStringLiteral("고정할 이미지를 읽지 못했습니다.");

}  // namespace

PinnedImageSession::PinnedImageSession(const QString& id, quillstone::NotebookStore& store,
                                       const quillstone::CaptureStorage& storage, const PinPanelFactory& makePanel,
                                       PinDesktop desktop, PinRenderer renderer, QObject* parent)
    : QObject(parent),
      id_(id),
      store_(store),
      storage_(storage),
      desktop_(std::move(desktop)),
      renderer_(std::move(renderer)) {
    // The factory receives a session that has no key, image or onClose yet. It may return null;
    // the later operations then skip the window.
    panel_ = makePanel(*this);
    // The new window stands on the screen under the pointer (else the
    // primary one), its top-right corner 24 points left of and 40 below the
    // top-right corner of that screen's visible area.
    const std::vector<PinDesktop::Screen> screens = desktop_.screens();
    if (screens.empty() || !panel_) return;
    const QPointF cursor = desktop_.cursor();
    const PinDesktop::Screen* chosen = &screens.front();
    for (const PinDesktop::Screen& screen : screens) {
        // Tested against the full geometry, so a pointer resting on a dock still selects that
        // screen.
        if (screen.geometry.contains(cursor)) {
            chosen = &screen;
            break;
        }
    }
    const QRectF primaryGeometry = screens.front().geometry;
    const ScreenRect visible = PinPlacement::fromQt(chosen->available, primaryGeometry);
    // With a primary of 1920 x 1080 whose lowest 40 points are a dock, visible spans y 40 to 1080.
    // The frame starts at x 1920 - 440 - 24 = 1456 and y 1080 - 360 - 40 = 680, which toQt() turns
    // into a top edge at 40.
    const ScreenRect frame = PinPlacement::fit(
        {visible.maxX() - kInitialWidth - 24, visible.maxY() - kInitialHeight - 40, kInitialWidth, kInitialHeight},
        {visible});
    panel_->setFrame(PinPlacement::toQt(frame, primaryGeometry));
}

// Covers sessions destroyed directly, as when the controller clears its map; after an earlier
// dispose() this does nothing.
PinnedImageSession::~PinnedImageSession() { dispose(); }

void PinnedImageSession::setOpacity(double opacity) {
    opacity_ = opacity;
    if (panel_) panel_->setOpacity(std::clamp(opacity, kMinOpacity, 1.0));
    emit changed();
}

// Any failure to read the source leaves the key empty, which showSource() takes as unavailable.
void PinnedImageSession::refresh() {
    if (disposed_) return;
    std::optional<QString> key;
    try {
        key = quillstone::OCRStore(store_).ocrSource(id_).key;
    } catch (const std::exception&) {
    }
    showSource(key);
}

void PinnedImageSession::showSource(const std::optional<QString>& key) {
    if (disposed_) return;
    if (!key) {
        image_ = QImage();
        error_ = kUnavailable;
        cancelRender();
        emit changed();
        return;
    }
    // Makes the monitor's repeated passes cheap. It also means that a failed render is not
    // repeated for the same key until retry() clears it.
    if (sourceKey_ && *sourceKey_ == *key) return;
    sourceKey_ = *key;
    // The old image goes at once, so it is not shown for the new key while the render runs.
    image_ = QImage();
    error_.reset();
    cancelRender();
    requestID_ = quillstone::newIdentifier();
    current_ = std::make_shared<Request>(Request{*requestID_, *key});
    // One render at a time: a new request waits for the one in flight, whose
    // result is then dropped.
    if (!inFlight_) launch(current_);
    emit changed();
}

void PinnedImageSession::retry() {
    // Without a stored key, the comparison in showSource() cannot match and a render is requested.
    sourceKey_.reset();
    refresh();
}

// Does not stop the running work, only marks its result as unwanted. inFlight_ stays set, so the
// next request still waits its turn.
void PinnedImageSession::cancelRender() {
    if (current_) current_->cancelled = true;
    current_.reset();
}

void PinnedImageSession::launch(const std::shared_ptr<Request>& request) {
    inFlight_ = request;
    // The watcher goes with the session: a result that arrives after the
    // session was deleted is never applied.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, request] {
        // The future may end without a result; a null image then takes the failure path in
        // finish().
        const QImage image = watcher->future().resultCount() > 0 ? watcher->result() : QImage();
        watcher->deleteLater();
        finish(request, image);
    });
    watcher->setFuture(renderer_(storage_, id_));
}

void PinnedImageSession::finish(const std::shared_ptr<Request>& request, const QImage& image) {
    // Cleared first, so that a waiting request can start below or from a changed() handler.
    inFlight_.reset();
    // The id is compared as well as the flag, because after retry() two requests can carry the
    // same key.
    const bool current = !request->cancelled && !disposed_ && requestID_ == request->id;
    if (current) {
        if (image.isNull()) {
            fail(request);
        } else {
            std::optional<quillstone::OCRSource> source;
            try {
                // Read again because the item may have changed or vanished while it was being
                // rendered.
                source = quillstone::OCRStore(store_).ocrSource(id_);
            } catch (const std::exception&) {
            }
            if (!source) {
                fail(request);
            } else {
                // A key that changed again drops the result; the next refresh
                // renders the new key.
                if (source->key == request->key) image_ = image;
                current_.reset();
                emit changed();
            }
        }
    }
    // If the key goes from A to B to C while A renders, C replaces B before B is launched; when A
    // ends, its result is dropped and C starts here. The inFlight_ test avoids a second launch
    // when a changed() handler has already started one.
    if (!disposed_ && current_ && current_ != request && !inFlight_) launch(current_);
}

void PinnedImageSession::fail(const std::shared_ptr<Request>& request) {
    if (request->cancelled || disposed_ || requestID_ != request->id) return;
    error_ = kRenderFailed;
    image_ = QImage();
    current_.reset();
    emit changed();
}

// Asks for the screens at each call. An empty list makes PinPlacement::fit() keep the frame as it
// is.
std::vector<ScreenRect> PinnedImageSession::visibleFrames() const {
    std::vector<ScreenRect> frames;
    const std::vector<PinDesktop::Screen> screens = desktop_.screens();
    for (const PinDesktop::Screen& screen : screens)
        frames.push_back(PinPlacement::fromQt(screen.available, screens.front().geometry));
    return frames;
}

QRectF PinnedImageSession::primary() const {
    const std::vector<PinDesktop::Screen> screens = desktop_.screens();
    return screens.empty() ? QRectF() : screens.front().geometry;
}

void PinnedImageSession::resize(double factor) {
    if (disposed_ || !panel_) return;
    const QRectF primaryGeometry = primary();
    const ScreenRect f = PinPlacement::fromQt(panel_->frame(), primaryGeometry);
    const double cx = f.minX() + f.absWidth() / 2;
    const double cy = f.minY() + f.absHeight() / 2;
    // A frame of 440 x 360 at (100, 100) has its centre at (320, 280); a factor of 1.25 gives 550
    // x 450 at (45, 55). Fitting may then shift the centre or limit the size.
    const ScreenRect scaled{cx - factor * f.absWidth() / 2, cy - factor * f.absHeight() / 2, factor * f.absWidth(),
                            factor * f.absHeight()};
    panel_->setFrame(PinPlacement::toQt(PinPlacement::fit(scaled, visibleFrames()), primaryGeometry));
}

void PinnedImageSession::fit(const std::vector<ScreenRect>& screens) {
    if (disposed_ || !panel_) return;
    // One primary rectangle serves both conversions, so the vertical flip cancels out exactly.
    const QRectF primaryGeometry = primary();
    const ScreenRect f = PinPlacement::fromQt(panel_->frame(), primaryGeometry);
    panel_->setFrame(PinPlacement::toQt(PinPlacement::fit(f, screens), primaryGeometry));
}

void PinnedImageSession::requestClose() {
    if (disposed_ || !onClose) return;
    // The callback may end this session: run a copy and touch nothing after.
    const std::function<void()> close = onClose;
    close();
}

void PinnedImageSession::dispose() {
    if (disposed_) return;
    // Set before the panel closes, so a requestClose() made by the closing window returns at once.
    disposed_ = true;
    cancelRender();
    requestID_.reset();
    image_ = QImage();
    // The pointer is cleared before close(), so code run by the closing panel finds no panel here
    // to act on.
    PinPanel* panel = std::exchange(panel_, nullptr);
    if (panel) panel->close();
    emit changed();
}

}  // namespace glimmerpad
