#pragma once

#include "capture/screen_geometry.h"
#include "model/notebook/pinned_image_controlling.h"
#include "storage/capture_storage.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillstone {
class NotebookStore;
}

namespace glimmerpad {

class PinnedImageSession;

// Where a pinned window may stand. All rectangles are in the screen space of
// the placement rule: points with the origin at the bottom-left corner of the
// primary screen and y growing upwards.
class PinPlacement {
public:
    PinPlacement() = delete;

    static constexpr double kMinWidth = 160;
    static constexpr double kMinHeight = 120;
    static constexpr double kMaxInset = 12;

    // Moves and sizes `frame` onto the screen it overlaps most (ties keep the
    // earlier screen; no overlap gives the first): at least 160 x 120, at most
    // the screen inset by min(side / 10, 12), kept where it fits and otherwise
    // pushed just inside. An empty list returns the frame unchanged.
    static quillstone::ScreenRect fit(const quillstone::ScreenRect& frame,
                                      const std::vector<quillstone::ScreenRect>& screens);

    // Between Qt global coordinates (top-left origin, y downwards) and the
    // placement space, given the primary screen's Qt geometry.
    static quillstone::ScreenRect fromQt(const QRectF& qt, const QRectF& primary);
    static QRectF toQt(const quillstone::ScreenRect& frame, const QRectF& primary);
};

// The screens a pinned window can stand on, in Qt global coordinates; the
// first screen is the primary one. Replaced in tests.
struct PinDesktop {
    struct Screen {
        QRectF geometry;
        QRectF available;  // the geometry without panels and docks
    };
    std::function<std::vector<Screen>()> screens;
    std::function<QPointF()> cursor;

    // The application's screens and the pointer position.
    static PinDesktop system();
};

// The floating window of one pinned item, as the session drives it. Frames
// are in Qt global coordinates. A panel is created by the factory the shell
// hands to the notebook model and is never reused: after close() the session
// does not touch it again, and the panel frees itself.
class PinPanel {
public:
    virtual ~PinPanel() = default;
    virtual QRectF frame() const = 0;
    virtual void setFrame(const QRectF& frame) = 0;
    // The window's opacity, already clamped to 0.3…1.
    virtual void setOpacity(double opacity) = 0;
    // Shows the panel above the others without taking the keyboard focus.
    virtual void raiseWithoutActivating() = 0;
    virtual void close() = 0;
};

// Makes the panel of a new session; the panel shows the session's state and
// calls its operations (zoom, opacity, retry, requestClose).
using PinPanelFactory = std::function<PinPanel*(PinnedImageSession&)>;

// Reads the annotated preview of an item off the GUI thread and decodes it;
// a null image means the read or the decode failed. Replaced in tests.
using PinRenderer = std::function<QFuture<QImage>(const quillstone::CaptureStorage&, const QString& itemID)>;

// One pinned item: its panel, the image it shows or the error shown instead,
// and the render that brings the image up to date with the item's source key.
// At most one render runs at a time; a request made meanwhile waits for it,
// and only the result of the current request, for the key it started from,
// is ever shown. `changed()` announces a change of the published state.
class PinnedImageSession : public QObject {
    Q_OBJECT

public:
    static constexpr int kPreviewDimension = 4096;
    static constexpr double kInitialWidth = 440;
    static constexpr double kInitialHeight = 360;
    static constexpr double kMinOpacity = 0.3;
    static constexpr double kZoomOut = 0.8;
    static constexpr double kZoomIn = 1.25;

    PinnedImageSession(const QString& id, quillstone::NotebookStore& store, const quillstone::CaptureStorage& storage,
                       const PinPanelFactory& makePanel, PinDesktop desktop, PinRenderer renderer,
                       QObject* parent = nullptr);
    ~PinnedImageSession() override;

    const QString& id() const { return id_; }
    const QImage& image() const { return image_; }
    const std::optional<QString>& error() const { return error_; }
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    bool isDisposed() const { return disposed_; }
    // True while a render for the current request is running or waiting.
    bool isRendering() const { return current_ != nullptr; }
    const std::optional<QString>& sourceKey() const { return sourceKey_; }
    PinPanel* panel() const { return panel_; }

    // Re-reads the item's availability and source key; renders when the key changed.
    void refresh();
    // The same with a source key read elsewhere (none: the item is unavailable).
    void showSource(const std::optional<QString>& key);
    // Renders again even when the key did not change.
    void retry();
    // Scales the panel about its centre by `factor`, kept on the screens.
    void resize(double factor);
    // Re-places the panel on the given screens (placement space).
    void fit(const std::vector<quillstone::ScreenRect>& screens);
    // The user closes the window ("고정 해제", Escape, the window manager).
    void requestClose();
    // Idempotent teardown: the render is forgotten, the image dropped and the
    // panel closed without calling back.
    void dispose();

    // Set by the controller: closes this item's window.
    std::function<void()> onClose;

signals:
    void changed();

private:
    struct Request {
        QString id;
        QString key;
        bool cancelled = false;
    };

    void cancelRender();
    void launch(const std::shared_ptr<Request>& request);
    void finish(const std::shared_ptr<Request>& request, const QImage& image);
    void fail(const std::shared_ptr<Request>& request);
    std::vector<quillstone::ScreenRect> visibleFrames() const;
    QRectF primary() const;

    QString id_;
    quillstone::NotebookStore& store_;
    quillstone::CaptureStorage storage_;
    PinDesktop desktop_;
    PinRenderer renderer_;
    PinPanel* panel_ = nullptr;
    QImage image_;
    std::optional<QString> error_;
    double opacity_ = 1.0;
    std::optional<QString> sourceKey_;
    std::shared_ptr<Request> current_;   // the current request, until its result is applied or dropped
    std::shared_ptr<Request> inFlight_;  // the request whose render runs now
    std::optional<QString> requestID_;
    bool disposed_ = false;
};

// The pinned windows of one open library: at most one per item. While any is
// pinned, a monitor re-examines every item each 0.5 s (a single-shot timer
// re-armed after each pass, which reads the library on a background thread):
// unavailable items are closed, changed ones re-rendered. Screen changes
// re-place every window.
class PinnedImageController : public QObject, public PinnedImageControlling {
    Q_OBJECT

public:
    static constexpr int kMonitorIntervalMs = 500;

    PinnedImageController(quillstone::NotebookStore& store, const quillstone::CaptureStorage& storage,
                          PinPanelFactory makePanel, PinDesktop desktop = PinDesktop::system(),
                          PinRenderer renderer = {}, QObject* parent = nullptr);
    // Waits for the preview reads it started with its own renderer and for
    // the monitor's read, so that none outlives the library; an injected
    // renderer's are the caller's.
    ~PinnedImageController() override;

    // Shows the item's window, creating it when needed. A pinned item is only
    // refreshed (and raised when `present`). Throws the availability check's
    // error (StoreError::missingImage, the scene's errors) and creates nothing.
    PinnedImageSession* pin(const QString& itemID, bool present = true);
    void pinItem(const QString& itemID, bool present) override { pin(itemID, present); }
    // Closes the item's window; unknown ids are ignored.
    void close(const QString& itemID) override;
    void closeAll() override;
    // Refreshes the item's window, if it is pinned.
    void invalidate(const QString& itemID) override;
    // Closes the windows of unavailable items and refreshes the others.
    void refresh() override;
    // Re-places every window on the given screens (placement space), or on
    // the visible frames of the current screens.
    void fitToScreens(const std::optional<std::vector<quillstone::ScreenRect>>& screens = std::nullopt);

    QStringList pinnedItemIDs() const override;
    PinnedImageSession* session(const QString& itemID) const;
    bool isMonitoring() const { return monitoring_; }

signals:
    void changed();

private:
    void startMonitoring();
    void stopMonitoring();
    void monitorPass();
    void watchScreen(QObject* screen);
    void removeSession(const QString& itemID);

    struct RenderJoin;

    quillstone::NotebookStore& store_;
    quillstone::CaptureStorage storage_;
    PinPanelFactory makePanel_;
    PinDesktop desktop_;
    std::shared_ptr<RenderJoin> join_;
    PinRenderer renderer_;
    std::map<QString, std::unique_ptr<PinnedImageSession>> sessions_;
    QTimer monitor_;
    bool monitoring_ = false;
    // The monitor's read of the pinned items' source keys (none: unavailable).
    QFuture<QHash<QString, std::optional<QString>>> monitorRead_;
};

}  // namespace glimmerpad
