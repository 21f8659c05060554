/*
 * Keeps a map of pinned sessions by item id and decides when each is created, refreshed, moved or
 * closed. pin() checks the item, creates its session and starts a monitor; the monitor reads
 * source keys on a background thread and applies them to the sessions on the controller's own
 * thread. Closing goes through removeSession(), which stops the monitor once the map is empty. The
 * placement functions work in a space with y upwards, so Qt rectangles are converted on the way in
 * and out. Destruction ends the sessions first and then waits for background reads.
 */
#include "model/annotation/pinned_image_controller.h"

#include "annotation/preview_source.h"
#include "model/common/background_task.h"
#include "recognition/ocr_store.h"

#include <QCursor>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace glimmerpad {

using quillstone::ScreenRect;

namespace {

// Both sides must be positive: for rectangles apart on both axes, w and h are both negative and
// their product would look like an overlap.
double overlapArea(const ScreenRect& a, const ScreenRect& b) {
    const double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    return w > 0 && h > 0 ? w * h : 0;
}

// The task holds its own copies of the storage and id. A failure becomes a null image, which the
// session turns into its error text.
QFuture<QImage> renderPreview(const quillstone::CaptureStorage& storage, const QString& itemID) {
    return runOnBackgroundThread([storage, itemID] {
        try {
            // The PNG bytes are dropped as soon as they are decoded.
            return QImage::fromData(quillstone::previewPNG(storage, itemID, PinnedImageSession::kPreviewDimension));
        } catch (const std::exception&) {
            return QImage();
        }
    });
}

}  // namespace

// The default renders read the library's store and files off the GUI thread;
// the controller waits for them before it goes, so that none outlives the
// library it reads.
struct PinnedImageController::RenderJoin {
    QList<QFuture<void>> running;
    void add(const QFuture<QImage>& future) {
        // Finished futures are pruned at each add, so the list does not grow with every render of
        // a long session.
        running.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
        running.append(QFuture<void>(future));
    }
    void waitAll() {
        for (QFuture<void>& f : running) f.waitForFinished();
        running.clear();
    }
};

ScreenRect PinPlacement::fit(const ScreenRect& frame, const std::vector<ScreenRect>& screens) {
    if (screens.empty()) return frame;
    ScreenRect target = screens.front();
    for (std::size_t i = 1; i < screens.size(); ++i)
        if (overlapArea(screens[i], frame) > overlapArea(target, frame)) target = screens[i];
    // On a 1920 x 1080 screen at the origin both insets are 12, leaving an area from (12, 12) to
    // (1908, 1068). On a side of 100 the inset is 10.
    const double insetX = std::min(target.absWidth() / 10, kMaxInset);
    const double insetY = std::min(target.absHeight() / 10, kMaxInset);
    const ScreenRect area{target.minX() + insetX, target.minY() + insetY, target.absWidth() - 2 * insetX,
                          target.absHeight() - 2 * insetY};
    // The area's limit is applied last, so on a very small screen it wins over the minimum size.
    const double width = std::min(area.width, std::max(frame.absWidth(), kMinWidth));
    const double height = std::min(area.height, std::max(frame.absHeight(), kMinHeight));
    // The size is settled first because the position depends on it. With the area ending at 1908,
    // a frame 440 wide at x 1800 moves to 1468. As the width never exceeds the area's, the result
    // is not left of the area.
    const double x = std::min(area.maxX() - width, std::max(frame.minX(), area.minX()));
    const double y = std::min(area.maxY() - height, std::max(frame.minY(), area.minY()));
    return {x, y, width, height};
}

// Flips the vertical axis about the primary screen. With a primary of 1920 x 1080 at the origin, a
// Qt rectangle at (100, 50) sized 440 x 360 has its bottom edge at 410, so its y here is 1080 -
// 410 = 670. toQt() reverses this: 1080 - (670 + 360) = 50.
ScreenRect PinPlacement::fromQt(const QRectF& qt, const QRectF& primary) {
    const QRectF r = qt.normalized();
    return {r.left() - primary.left(), primary.top() + primary.height() - (r.top() + r.height()), r.width(),
            r.height()};
}

QRectF PinPlacement::toQt(const ScreenRect& frame, const QRectF& primary) {
    return {frame.minX() + primary.left(), primary.top() + primary.height() - frame.maxY(), frame.absWidth(),
            frame.absHeight()};
}

PinDesktop PinDesktop::system() {
    PinDesktop desktop;
    // Queried again at each call, so later screen changes are seen without rebuilding the struct.
    desktop.screens = [] {
        std::vector<Screen> screens;
        for (QScreen* screen : QGuiApplication::screens())
            screens.push_back({QRectF(screen->geometry()), QRectF(screen->availableGeometry())});
        return screens;
    };
    desktop.cursor = [] { return QPointF(QCursor::pos()); };
    return desktop;
}

PinnedImageController::PinnedImageController(quillstone::NotebookStore& store,
                                             const quillstone::CaptureStorage& storage, PinPanelFactory makePanel,
                                             PinDesktop desktop, PinRenderer renderer, QObject* parent)
    : QObject(parent),
      store_(store),
      storage_(storage),
      makePanel_(std::move(makePanel)),
      desktop_(std::move(desktop)),
      join_(std::make_shared<RenderJoin>()) {
    if (renderer) {
        renderer_ = std::move(renderer);
    } else {
        // The lambda shares ownership of the join, because each session holds its own copy of the
        // renderer.
        renderer_ = [join = join_](const quillstone::CaptureStorage& storage, const QString& itemID) {
            QFuture<QImage> future = renderPreview(storage, itemID);
            join->add(future);
            return future;
        };
    }
    monitor_.setSingleShot(true);
    connect(&monitor_, &QTimer::timeout, this, &PinnedImageController::monitorPass);
    // Without a GUI application the cast gives null and no screen signals are connected.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            watchScreen(screen);
            fitToScreens();
        }, Qt::QueuedConnection);
        connect(app, &QGuiApplication::screenRemoved, this, [this] { fitToScreens(); }, Qt::QueuedConnection);
        for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
    }
}

// The order matters. Stopping the monitor makes a late read result do nothing, and clearing the
// sessions ensures that no new render is launched while the running ones are awaited.
PinnedImageController::~PinnedImageController() {
    stopMonitoring();
    sessions_.clear();
    join_->waitAll();
    monitorRead_.waitForFinished();
}

// The argument must really be a QScreen, as the static_cast does not check it.
void PinnedImageController::watchScreen(QObject* screen) {
    connect(static_cast<QScreen*>(screen), &QScreen::availableGeometryChanged, this, [this] { fitToScreens(); },
            Qt::QueuedConnection);
}

PinnedImageSession* PinnedImageController::pin(const QString& itemID, bool present) {
    if (const auto found = sessions_.find(itemID); found != sessions_.end()) {
        PinnedImageSession* session = found->second.get();
        session->refresh();
        if (present && session->panel()) session->panel()->raiseWithoutActivating();
        return session;
    }
    // Called only for its exception: an unavailable item leaves here before a session or panel
    // exists.
    quillstone::OCRStore(store_).ocrSource(itemID);
    auto created = std::make_unique<PinnedImageSession>(itemID, store_, storage_, makePanel_, desktop_, renderer_);
    PinnedImageSession* session = created.get();
    QPointer<PinnedImageController> self(this);
    // The session can ask to be closed but does not own itself; the guarded pointer makes the
    // callback harmless once the controller is gone.
    session->onClose = [self, itemID] {
        if (self) self->close(itemID);
    };
    sessions_.emplace(itemID, std::move(created));
    session->refresh();
    if (present && session->panel()) session->panel()->raiseWithoutActivating();
    startMonitoring();
    emit changed();
    return session;
}

void PinnedImageController::removeSession(const QString& itemID) {
    const auto found = sessions_.find(itemID);
    if (found == sessions_.end()) return;
    // Taken out of the map before dispose(), so a nested close of the same item finds nothing and
    // returns.
    std::unique_ptr<PinnedImageSession> session = std::move(found->second);
    sessions_.erase(found);
    session->dispose();
    // The close may come from the window's own event handler: the session
    // goes when that handler has returned.
    session.release()->deleteLater();
    if (sessions_.empty()) stopMonitoring();
    emit changed();
}

void PinnedImageController::close(const QString& itemID) { removeSession(itemID); }

void PinnedImageController::closeAll() {
    // Walks a copy of the ids, because close() erases from the map.
    for (const QString& id : pinnedItemIDs()) close(id);
}

void PinnedImageController::invalidate(const QString& itemID) {
    if (PinnedImageSession* s = session(itemID)) s->refresh();
}

void PinnedImageController::refresh() {
    for (const QString& id : pinnedItemIDs()) {
        PinnedImageSession* s = session(id);
        // Handlers of changed(), emitted by an earlier removal, may have closed this item already.
        if (!s) continue;
        try {
            quillstone::OCRStore(store_).ocrSource(id);
        } catch (const std::exception&) {
            removeSession(id);
            continue;
        }
        s->refresh();
    }
}

void PinnedImageController::fitToScreens(const std::optional<std::vector<ScreenRect>>& screens) {
    std::vector<ScreenRect> frames;
    if (screens) {
        frames = *screens;
    } else {
        const std::vector<PinDesktop::Screen> current = desktop_.screens();
        // With no screen to stand on, the windows stay where they are.
        if (current.empty()) return;
        for (const PinDesktop::Screen& screen : current)
            frames.push_back(PinPlacement::fromQt(screen.available, current.front().geometry));
    }
    for (const auto& [id, session] : sessions_) session->fit(frames);
}

// The ids come in the map's sorted order, not in the order of pinning.
QStringList PinnedImageController::pinnedItemIDs() const {
    QStringList ids;
    for (const auto& entry : sessions_) ids.append(entry.first);
    return ids;
}

PinnedImageSession* PinnedImageController::session(const QString& itemID) const {
    const auto found = sessions_.find(itemID);
    return found == sessions_.end() ? nullptr : found->second.get();
}

void PinnedImageController::startMonitoring() {
    if (monitoring_) return;
    monitoring_ = true;
    // The first pass runs on the next turn of the event loop rather than inside pin().
    monitor_.start(0);
}

// A read already running is not interrupted; its handler sees the cleared flag and applies
// nothing.
void PinnedImageController::stopMonitoring() {
    monitoring_ = false;
    monitor_.stop();
}

void PinnedImageController::monitorPass() {
    // Reads do not overlap. If the last pin is closed and another made during a read, the new pass
    // returns here, and the handler of that read re-arms the timer.
    if (!monitoring_ || monitorRead_.isRunning()) return;
    quillstone::NotebookStore* store = &store_;
    auto* watcher = new QFutureWatcher<QHash<QString, std::optional<QString>>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (!monitoring_) return;
        const QHash<QString, std::optional<QString>> keys = watcher->result();
        for (auto entry = keys.constBegin(); entry != keys.constEnd(); ++entry) {
            PinnedImageSession* s = session(entry.key());
            if (!s) continue;  // closed meanwhile
            if (!entry.value()) {
                removeSession(entry.key());
                continue;
            }
            s->showSource(entry.value());
        }
        // Checked again because removing the last session above stops the monitor. The interval
        // counts from the end of a pass: a read of 200 ms gives about 700 ms between starts.
        if (monitoring_) monitor_.start(kMonitorIntervalMs);
    });
    // The ids are copied here, so the worker does not touch the session map. The raw store pointer
    // stays valid because the destructor waits for this future.
    monitorRead_ = runOnBackgroundThread([store, ids = pinnedItemIDs()] {
        QHash<QString, std::optional<QString>> keys;
        for (const QString& id : ids) {
            try {
                keys.insert(id, quillstone::OCRStore(*store).ocrSource(id).key);
            } catch (const std::exception&) {
                // Recorded per item, so one unavailable item does not lose the keys of the others.
                keys.insert(id, std::nullopt);
            }
        }
        return keys;
    });
    // Set after connect(), so that the end of a quick read is not missed.
    watcher->setFuture(monitorRead_);
}

}  // namespace glimmerpad
