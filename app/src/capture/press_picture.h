#pragma once

#include "capture/capture_displays.h"

#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QPromise>
#include <QRectF>
#include <QRegion>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace glimmerpad {

class LeavingWindows;
class RepaintWatch;
class ScreenCaptureBackend;

// The screen as the person saw it when a capture began, without windows of
// ours. Where the server keeps every window's content, it is read at once:
// the screen and, where ours stand (the sidebar, a pinned image, a menu or
// panel going away), the windows beneath from what the server keeps of
// them, in one moment. Elsewhere every display is taken in one request
// before any window of ours goes away, and where windows of ours were shown
// then is known. A capture that holds none of ours is cut from this picture,
// and nothing is waited for. One that does is taken again whole, at one
// instant, once ours are gone and what lay beneath has been drawn (where
// the server does not keep the windows, or a window it keeps had not drawn
// yet): a capture is one moment of the screen, never a part of a later one
// beside the rest of this. GUI thread only.
class PressPicture : public std::enable_shared_from_this<PressPicture> {
public:
    // One display: its number, its area in Qt global coordinates, its scale.
    struct Display {
        std::uint32_t id = 0;
        QRectF area;
        double scale = 1;
    };

    // Takes the picture now. Null where the displays cannot be taken at
    // once, and where the server does not keep the windows beneath ours:
    // with a compositor (the screen is taken live), or where a window of
    // ours went a moment ago (a window beneath may be drawing itself again
    // whole: the screen is taken once it has drawn instead).
    static std::shared_ptr<PressPicture> take(const std::shared_ptr<ScreenCaptureBackend>& backend,
                                              LeavingWindows& leaving, std::vector<Display> displays);

    // The pictures of the displays, by display number.
    const DisplayImages& displays() const { return images_; }

    // Takes `area` (Qt global coordinates) again whole when a part of it is
    // missing, once our windows there are gone and what lay beneath has been
    // drawn, after any completion under way; at once when nothing there is
    // missing. Fails as the grab fails.
    QFuture<void> complete(LeavingWindows& leaving, const QRectF& area);

private:
    PressPicture() = default;
    // Puts the screen's pixels of `area` (Qt global), taken at one instant,
    // into the pictures.
    void retake(const QRect& area);
    // Settles the callers whose area is whole, and takes the missing part of
    // the first one's again unless that is under way.
    void next();
    void failAll(std::exception_ptr error);

    std::shared_ptr<ScreenCaptureBackend> backend_;
    QImage screen_;  // the whole screen, native pixels
    DisplayImages images_;
    std::vector<Display> displays_;
    QRegion missing_;
    QRegion oursAtPress_;  // where ours showed in screen_
    // Where the server keeps the windows: those beneath ours that had not
    // drawn yet, waited for once ours are gone.
    std::shared_ptr<RepaintWatch> drawing_;
    // The callers waiting for their area, first come first; one completion
    // runs at a time.
    struct Waiting {
        QRectF area;
        std::shared_ptr<QPromise<void>> promise;
    };
    std::vector<Waiting> waiting_;
    QPointer<LeavingWindows> leaving_;
    bool running_ = false;
};

}  // namespace glimmerpad
