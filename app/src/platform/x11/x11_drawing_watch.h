#pragma once

#include "platform/x11/screen_capture_backend.h"

#include <QRegion>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace glimmerpad {

class X11DrawnRegions;

// The wait, once ours are gone, for windows the server keeps that had not
// drawn beneath ours when the screen was read: the server made their copies
// from the screen, ours included, and shows those copies until they draw.
// A window is done once it has drawn there (DAMAGE tells, or, as ours go,
// its copy no longer shows what ours showed at the press) and then nothing
// more there for a spell; also once it is let go or gone. A window is
// waited for only for a while after it was shown: one that drew at once, as
// it was shown, may never be told as drawing again, and its copy is then
// what it shows. GUI thread only.
class X11DrawingWatch final : public RepaintWatch {
public:
    // Whether the screen shows anything else in a part (native pixels) than
    // a picture of the whole screen did.
    using Changed = std::function<bool(const QRegion& onScreen, const QImage& before)>;

    // `undrawn`: each window's part not known. `regions` and `changed` are
    // the back end's, used while `regions` lives.
    X11DrawingWatch(std::weak_ptr<X11DrawnRegions> regions, std::map<std::uint32_t, ScreenPicture::Undrawn> undrawn,
                    Changed changed);

    void add(const QRectF& area) override;
    void exposed(const QRectF& grabbed) override;
    bool settled() override;
    bool awaitsDrawing() override;
    int boundMs() override;
    void seenBefore(const QImage& screen, const QRegion& ours) override;

    // How long after a window is shown it is waited for at most, and the
    // spell it must stay still after drawing part of what was not known
    // (both times how much busier than its cores the machine is).
    static constexpr int kLongestAfterShownMs = 1500;
    static constexpr int kQuietMs = 60;
    // How much busier than its cores a machine is counted at most.
    static constexpr double kBusiest = 4;

private:
    using Clock = std::chrono::steady_clock;
    struct Awaited {
        ScreenPicture::Undrawn part;
        bool began = false;
        bool done = false;
        Clock::time_point lastDrawing;
        Clock::time_point shown;
    };
    // Asks the server what each window not yet done has drawn since last
    // asked; `counts`: whether that is drawing (else it is dropped).
    void read(bool counts);

    std::weak_ptr<X11DrawnRegions> regions_;
    Changed changed_;
    QImage before_;  // the screen at the press
    std::map<std::uint32_t, Awaited> awaited_;
    Clock::time_point exposed_ = Clock::now();
    double busy_ = 1;
};

// With a compositing manager drawing the screen: the manager's drawing of
// the area once ours are gone (`repaint`), and beside it the windows beneath
// ours that had not drawn there yet as ours were added, in the part that is
// grabbed. The server fills a new window's copy from the screen, ours
// included, and the manager shows that copy until the window draws.
// `beneath` tells, for an area of ours (Qt global coordinates), each such
// window's part not drawn, as ours still stand there; `toNative` the native
// pixels of an area. GUI thread only.
class X11DrawnBeneathWatch final : public RepaintWatch {
public:
    using Beneath = std::function<std::map<std::uint32_t, ScreenPicture::Undrawn>(const QRectF& area)>;
    using ToNative = std::function<QRegion(const QRectF&)>;
    X11DrawnBeneathWatch(std::unique_ptr<RepaintWatch> repaint, std::weak_ptr<X11DrawnRegions> regions,
                         Beneath beneath, ToNative toNative);

    void add(const QRectF& area) override;
    void exposed(const QRectF& grabbed) override;
    bool settled() override;
    bool awaitsDrawing() override;
    int boundMs() override;
    void seenBefore(const QImage& screen, const QRegion& ours) override;

private:
    std::unique_ptr<RepaintWatch> repaint_;
    std::weak_ptr<X11DrawnRegions> regions_;
    Beneath beneath_;
    ToNative toNative_;
    std::map<std::uint32_t, ScreenPicture::Undrawn> undrawn_;
    std::unique_ptr<X11DrawingWatch> drawing_;  // from exposed() on
};

}  // namespace glimmerpad
