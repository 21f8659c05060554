#include "platform/x11/x11_screen_capture_backend.h"
#include "platform/x11/x11_window_listing.h"
#include "x11_fixtures.h"
#include "x11_test_server.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace glimmerpad {
namespace {

using testing::HelperWindow;
using testing::patternPixel;

class X11Backend : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testing::paintRootPattern()); }
};

// Compares every pixel of `image` with the pattern from root pixel `origin`.
::testing::AssertionResult matchesPattern(const QImage& image, QPoint origin) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != (patternPixel(origin.x() + x, origin.y() + y) & 0xffffff))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
    return ::testing::AssertionSuccess();
}

TEST_F(X11Backend, MonitorsAreTheQtScreensByName) {
    X11ScreenCaptureBackend backend;
    ASSERT_TRUE(backend.connected());
    const auto monitors = backend.monitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].native, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(monitors[1].native, QRect(1920, 0, 1920, 1080));
    EXPECT_EQ(monitors[1].name, QStringLiteral("RIGHT"));
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    for (QScreen* screen : screens) {
        const std::uint32_t id = backend.displayID(screen);
        EXPECT_NE(id, 0u) << screen->name().toStdString();
        EXPECT_TRUE(id == monitors[0].id || id == monitors[1].id);
    }
    EXPECT_NE(backend.displayID(screens[0]), backend.displayID(screens[1]));
}

TEST_F(X11Backend, DisplayPixelsAreExactWithAndWithoutSharedMemory) {
    for (bool shared : {true, false}) {
        X11ScreenCaptureBackend backend({}, shared);
        ASSERT_TRUE(backend.connected());
        EXPECT_EQ(backend.usesSharedMemory(), shared);
        const auto monitors = backend.monitors();
        // A rectangle of the right monitor: its native origin is added.
        const QImage right = backend.grabDisplayPixels(monitors[1].id, QRect(300, 7, 257, 129));
        ASSERT_EQ(right.size(), QSize(257, 129));
        EXPECT_TRUE(matchesPattern(right, QPoint(1920 + 300, 7))) << shared;
        // Twice through the reused segment: the second grab is not the first.
        const QImage left = backend.grabDisplayPixels(monitors[0].id, QRect(0, 1000, 1920, 80));
        EXPECT_TRUE(matchesPattern(left, QPoint(0, 1000))) << shared;
        EXPECT_FALSE(left.hasAlphaChannel());
        // Outside the display: refused.
        EXPECT_ANY_THROW(backend.grabDisplayPixels(monitors[0].id, QRect(1900, 0, 40, 10)));
        EXPECT_ANY_THROW(backend.grabDisplayPixels(12345, QRect(0, 0, 10, 10)));
    }
}

// Grabs held at once (the overlay holds one of each display, a scrolling
// capture its frames) each keep their own pixels while later grabs come, also
// more than one shared segment holds, after the buffers were readied or given
// back and after the backend is gone; each is opaque in its stored bytes too,
// which a conversion to a format with alpha keeps.
TEST_F(X11Backend, HeldGrabsKeepTheirPixelsWhileLaterGrabsComeAndAfterTheBackendGoes) {
    const auto exact = [](const QImage& image, QPoint origin) -> ::testing::AssertionResult {
        // Every fifth row and column: a part written by another grab shows
        // another place of the pattern all over.
        for (int y = 0; y < image.height(); y += 5) {
            const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); x += 5)
                if (row[x] != (patternPixel(origin.x() + x, origin.y() + y) | 0xff000000u))
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex << row[x];
        }
        return ::testing::AssertionSuccess();
    };
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared memory" : "GetImage");
        auto backend = std::make_unique<X11ScreenCaptureBackend>(QString(), shared);
        ASSERT_TRUE(backend->connected());
        const auto monitors = backend->monitors();
        ASSERT_EQ(monitors.size(), 2u);
        std::vector<std::pair<QImage, QPoint>> held;
        const auto grab = [&](int i) {
            const auto& monitor = monitors[std::size_t(i % 2)];
            const QRect pixels(i * 10, i * 7, 1920 - i * 10, 1080 - i * 7);
            held.emplace_back(backend->grabDisplayPixels(monitor.id, pixels), monitor.native.topLeft() + pixels.topLeft());
        };
        for (int i = 0; i < 4; ++i) grab(i);
        // Readied while grabs are held: nothing of theirs is written.
        backend->prepareBuffers();
        // One dropped in the middle: its part serves the next grab.
        held.erase(held.begin() + 1);
        grab(4);
        backend->releaseBuffers();
        // Readied anew after the memory went, and then grabbed into.
        backend->prepareBuffers();
        grab(5);
        backend.reset();
        for (const auto& [image, origin] : held) {
            EXPECT_TRUE(exact(image, origin)) << origin.x() << "," << origin.y();
            EXPECT_EQ(qAlpha(image.convertToFormat(QImage::Format_ARGB32).pixel(3, 3)), 255);
        }
    }
}

TEST_F(X11Backend, WindowsFrontToBackWithTitlesOwnersAndLayers) {
    HelperWindow back({QStringLiteral("뒤 창"), QStringLiteral("BackApp"), QRect(100, 100, 400, 300)});
    HelperWindow front({QStringLiteral("앞 창"), QStringLiteral("FrontApp"), QRect(200, 150, 400, 300)});
    HelperWindow untitled({{}, {}, QRect(2000, 50, 300, 200)});
    HelperWindow popup({QStringLiteral("팝업"), QStringLiteral("PopupApp"), QRect(50, 50, 100, 100), 0xff00ff00, true});
    ASSERT_TRUE(back.ok() && front.ok() && untitled.ok() && popup.ok());

    X11ScreenCaptureBackend backend;
    auto content = backend.content();
    auto find = [&](std::uint32_t id) -> const CaptureContentWindow* {
        for (const auto& w : content.windows)
            if (w.id == id) return &w;
        return nullptr;
    };
    auto indexOf = [&](std::uint32_t id) {
        for (std::size_t i = 0; i < content.windows.size(); ++i)
            if (content.windows[i].id == id) return int(i);
        return -1;
    };
    const auto* f = find(front.window());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->title, QStringLiteral("앞 창"));
    EXPECT_EQ(f->ownerPID, front.pid());
    EXPECT_EQ(f->applicationName, QStringLiteral("FrontApp"));
    EXPECT_EQ(f->frame, QRectF(200, 150, 400, 300));
    EXPECT_EQ(f->layer, 0);
    const auto* u = find(untitled.window());
    ASSERT_TRUE(u);
    EXPECT_FALSE(u->title.has_value());
    EXPECT_EQ(u->frame, QRectF(2000, 50, 300, 200));
    // Without a class the application is named after the process.
    EXPECT_FALSE(u->applicationName.isEmpty());
    ASSERT_TRUE(find(popup.window()));
    EXPECT_NE(find(popup.window())->layer, 0);
    EXPECT_LT(indexOf(front.window()), indexOf(back.window()));

    ASSERT_TRUE(testing::runTool({QStringLiteral("xdotool"), QStringLiteral("windowraise"),
                                  QString::number(back.window())}));
    content = backend.content();
    EXPECT_LT(indexOf(back.window()), indexOf(front.window()));
    const auto stack = backend.windowStack();
    const auto pos = [&](std::uint32_t id) { return std::find(stack.begin(), stack.end(), id) - stack.begin(); };
    EXPECT_LT(pos(back.window()), pos(front.window()));

    // A window's own pixels, clipped to the screen.
    const QImage pixels = backend.grabWindow(front.window(), true);
    ASSERT_EQ(pixels.size(), QSize(400, 300));
    EXPECT_EQ(pixels.pixel(390, 290) & 0xffffff, 0x3366ccu);  // a part the raised window leaves uncovered
}

// WM_NAME in compound text, as xterm and other programs set it in a UTF-8
// locale: the UTF-8 segments are read as UTF-8, the rest as Latin-1, and the
// switches between them are never shown as characters.
TEST(X11WindowNames, CompoundTextIsReadAsTheTextItMeans) {
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"plain", QStringLiteral("plain")},
        {"caf\xe9", QStringLiteral("caf\u00e9")},
        {"evil \x1b%G\xe2\x80\xaegnp.exe\x1b%@", QStringLiteral("evil \u202egnp.exe")},
        {"\x1b%G\xed\x95\x9c\xea\xb8\x80\x1b%@ \x1b-A\xe9", QStringLiteral("\ud55c\uae00 \u00e9")},
        {"\x1b%G\xed\x95\x9c", QStringLiteral("\ud55c")},  // a segment left open
        {"a\x1b$(Zbc\x1b(Bd", QStringLiteral("ad")},          // a set we do not read is dropped
        // xterm's Korean title: KS C 5601 on the left, then ASCII again.
        {"\x1b$(C4Y8% GA7N1W7%\x1b(B!", QStringLiteral("다른 프로그램!")},
        {"\x1b$)C\xb4\xd9\xb8\xa5", QStringLiteral("다른")},  // the same on the right
        {"\x1b$)B\xc6\xfc\xcb\xdc \x1b$)A\xd6\xd0\xce\xc4", QStringLiteral("日本 中文")},
        {"\x1b-B\xb1", QStringLiteral("\u0105")},  // ISO 8859-2's right half
        {"\x1b$(C4", QStringLiteral("")},            // half a character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        EXPECT_EQ(decodeCompoundText(c.bytes), c.text);
    }
}

TEST_F(X11Backend, WindowShadowIsCutAtItsFrameExtentsUnlessKept) {
    HelperWindow decorated({QStringLiteral("그림자 창"), QStringLiteral("ShadowApp"), QRect(300, 500, 400, 300),
                            0xff884422});
    HelperWindow offScreen({QStringLiteral("걸친 창"), QStringLiteral("EdgeApp"), QRect(3640, 900, 400, 300)});
    ASSERT_TRUE(decorated.ok() && offScreen.ok());
    // Left, right, top, bottom.
    ASSERT_TRUE(testing::setCardinals(decorated.window(), "_GTK_FRAME_EXTENTS", {10, 20, 30, 40}));

    X11ScreenCaptureBackend backend;
    ASSERT_TRUE(backend.keepsCoveredWindows());
    X11ScreenCaptureBackend unkept({}, true, X11ScreenCaptureBackend::Redirection::none);
    struct Case {
        X11ScreenCaptureBackend* from;
        std::uint32_t window;
        bool includesShadow;
        QSize size;
    };
    for (const Case& c : {Case{&backend, decorated.window(), true, {400, 300}},
                          Case{&backend, decorated.window(), false, {370, 230}},
                          // Where the server keeps the window, all of it;
                          // elsewhere only the part on the screen has pixels.
                          Case{&backend, offScreen.window(), true, {400, 300}},
                          Case{&unkept, offScreen.window(), true, {200, 180}}}) {
        const QImage image = c.from->grabWindow(c.window, c.includesShadow);
        EXPECT_EQ(image.size(), c.size) << c.window << " " << c.includesShadow;
        EXPECT_FALSE(image.hasAlphaChannel());
    }
    // The part off the screen is the window's own colour, as it drew it.
    const QImage whole = backend.grabWindow(offScreen.window(), true);
    EXPECT_EQ(whole.pixel(390, 290) & 0xffffff, whole.pixel(10, 10) & 0xffffff);

    // A 32-bit window keeps its alpha.
    HelperWindow translucent({QStringLiteral("반투명 창"), QStringLiteral("GlassApp"), QRect(900, 100, 200, 100),
                              0x80402010, false, true});
    ASSERT_TRUE(translucent.ok());
    const QImage glass = backend.grabWindow(translucent.window(), true);
    ASSERT_TRUE(glass.hasAlphaChannel());
    EXPECT_EQ(glass.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(100, 50), 0x80402010u);
}

}  // namespace
}  // namespace glimmerpad
