/*
 * Stands in for the display server in tests, serving pictures and window lists from memory. A test
 * sets the public fields, runs the code under test, then reads the counters and recorded grabs.
 * The hooks let it change the state in the middle of a call, for example just before pixels are
 * copied. Displays are numbered from the order of Qt's screens, so the application must exist
 * before this object is built.
 */
#pragma once

#include "capture/capture_service_error.h"
#include "platform/x11/screen_capture_backend.h"

#include <QGuiApplication>
#include <QScreen>
#include <functional>
#include <map>

namespace glimmerpad::testing {

// A display server in memory: every Qt screen is display 101, 102…; its
// pixels are a picture the test may repaint between calls; windows and their
// stacking are set by the test.
class FakeScreenCaptureBackend : public ScreenCaptureBackend {
public:
    // Only preflight and content look at this; the grabs work regardless.
    bool permitted = true;
    bool compositor = true;
    std::vector<CaptureContentWindow> windows;  // front to back
    std::vector<std::uint32_t> stack;           // front to back
    // content() lists its displays from these keys, so removing an entry makes a display vanish
    // there and makes its grabs fail, while displayID still answers for the Qt screen.
    std::map<std::uint32_t, QImage> pictures;   // display → its native pixels
    int contentReads = 0;
    int displayGrabs = 0;
    std::vector<std::pair<std::uint32_t, bool>> windowGrabs;
    // Runs before the picture is looked up, so a repaint or removal made here affects the grab in
    // progress.
    std::function<void()> beforeGrab;  // called as every grab begins
    // While Escape is caught: presses it.
    std::function<void()> pressEscape;
    // Called as each repaint watch begins; none begins without it.
    std::function<void()> watchBegins;

    FakeScreenCaptureBackend() {
        const auto screens = QGuiApplication::screens();
        for (int i = 0; i < screens.size(); ++i) {
            // Native pixels, not points: 1440 × 900 at scale 2 becomes 2880 × 1800.
            const QSize native = screens[i]->geometry().size() * screens[i]->devicePixelRatio();
            QImage picture(native, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i * 90, 200, 200));
            pictures[101 + std::uint32_t(i)] = picture;
        }
    }

    bool preflight() override { return permitted; }
    std::uint32_t displayID(const QScreen* screen) override {
        const qsizetype index = QGuiApplication::screens().indexOf(const_cast<QScreen*>(screen));
        // 0 means that the screen is not among Qt's; real numbers start at 101.
        return index < 0 ? 0 : 101 + std::uint32_t(index);
    }
    CaptureContent content() override {
        // Counted before the permission check, so refused reads are included.
        ++contentReads;
        if (!permitted) throw quillstone::CaptureServiceError(quillstone::CaptureServiceError::Code::permissionRequired);
        CaptureContent content;
        for (const auto& [id, picture] : pictures) content.displayIDs.push_back(id);
        content.windows = windows;
        return content;
    }
    std::vector<std::uint32_t> windowStack() override { return stack; }
    QImage grabDisplayPixels(std::uint32_t id, const QRect& pixels) override {
        ++displayGrabs;
        if (beforeGrab) beforeGrab();
        const auto found = pictures.find(id);
        // The rectangle is in native pixels and must lie wholly inside the picture; it is not
        // clipped.
        if (found == pictures.end() || !found->second.rect().contains(pixels))
            throw quillstone::CaptureServiceError(quillstone::CaptureServiceError::Code::unavailable);
        return found->second.copy(pixels);
    }
    QImage grabWindow(std::uint32_t id, bool includesShadow) override {
        // Recorded before the hook runs, in call order. The image below is the same for any id,
        // even one not in the window list.
        windowGrabs.emplace_back(id, includesShadow);
        if (beforeGrab) beforeGrab();
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        return image;
    }
    bool hasCompositor() override { return compositor; }
    std::unique_ptr<RepaintWatch> watchRepaint() override {
        // Without the hook there is no watch at all, so callers take the path for a null result.
        if (!watchBegins) return nullptr;
        watchBegins();
        // Everything beneath has drawn already.
        struct Drawn : RepaintWatch {
            void add(const QRectF&) override {}
            void exposed(const QRectF&) override {}
            bool settled() override { return true; }
            bool awaitsDrawing() override { return false; }
            int boundMs() override { return 0; }
        };
        return std::make_unique<Drawn>();
    }
    bool anyMapped(const std::vector<std::uintptr_t>&) override { return false; }
    std::unique_ptr<KeyCatch> catchEscape(std::function<void()> pressed) override {
        struct Caught : KeyCatch {
            explicit Caught(FakeScreenCaptureBackend* owner) : owner(owner) {}
            // Releasing the catch clears the hook, so a test can tell from an empty pressEscape
            // that Escape is no longer caught. The raw pointer requires the backend to outlive the
            // catch.
            ~Caught() override { owner->pressEscape = nullptr; }
            FakeScreenCaptureBackend* owner;
        };
        pressEscape = std::move(pressed);
        return std::make_unique<Caught>(this);
    }
    QRectF windowArea(std::uint32_t id, bool) override {
        // The frame is returned whatever the second argument says; an unlisted id throws instead
        // of giving an empty area.
        for (const CaptureContentWindow& window : windows)
            if (window.id == id) return window.frame;
        throw quillstone::CaptureServiceError(quillstone::CaptureServiceError::Code::unavailable);
    }
};

}  // namespace glimmerpad::testing
