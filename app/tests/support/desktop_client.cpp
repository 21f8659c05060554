#include "desktop_client.h"

#include "time_scale.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace glimmerpad::testing {

DesktopClient::DesktopClient() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = screen->root;
    rootVisual_ = screen->root_visual;
}

DesktopClient::~DesktopClient() { xcb_disconnect(c_); }

bool DesktopClient::ok() const { return root_ != 0; }

std::uint32_t DesktopClient::atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                    nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
}

QString DesktopClient::title(std::uint32_t window) {
    for (xcb_atom_t property : {atom("_NET_WM_NAME"), xcb_atom_t(XCB_ATOM_WM_NAME)}) {
        auto* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        QString text;
        if (r && xcb_get_property_value_length(r) > 0) {
            text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)),
                                     xcb_get_property_value_length(r));
        }
        std::free(r);
        if (!text.isEmpty()) return text;
    }
    return {};
}

namespace {

template <typename Visit>
void forEachViewableTopLevel(xcb_connection_t* c, xcb_window_t root, Visit visit) {
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const bool overrideRedirect = attributes && attributes->override_redirect;
        std::free(attributes);
        if (viewable && !visit(children[i], overrideRedirect)) break;
    }
    std::free(tree);
}

}  // namespace

namespace {

// A window's title names `wanted` when it is that title, or that title with
// what the window shows after a dash (the library window names its library).
bool titleNames(const QString& title, const QString& wanted) {
    return title == wanted || title.startsWith(wanted + QStringLiteral(" — "));
}

}  // namespace

std::uint32_t DesktopClient::mappedWindow(const QString& wanted) {
    // Under a window manager the clients are listed on the root, each inside
    // a frame of the manager's; the newest client of the title counts.
    std::vector<xcb_window_t> clients;
    const xcb_atom_t list = atom("_NET_CLIENT_LIST");
    if (auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, list, XCB_ATOM_WINDOW, 0, 4096), nullptr)) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
        clients.assign(ids, ids + xcb_get_property_value_length(r) / static_cast<int>(sizeof(xcb_window_t)));
        std::free(r);
    }
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
        auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, *it), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (viewable && titleNames(title(*it), wanted)) return *it;
    }
    // Without one (or for a window it does not manage, such as a popup), the
    // root's children and what they hold.
    std::uint32_t found = 0;
    forEachViewableTopLevel(c_, root_, [&](xcb_window_t window, bool) {
        found = titledWithin(window, wanted, 3);
        return found == 0;
    });
    return found;
}

std::uint32_t DesktopClient::titledWithin(std::uint32_t window, const QString& wanted, int depth) {
    if (titleNames(title(window), wanted)) return window;
    if (depth == 0) return 0;
    // Under a window manager the application's windows sit inside its frames.
    std::uint32_t found = 0;
    forEachViewableTopLevel(c_, window, [&](xcb_window_t child, bool) {
        found = titledWithin(child, wanted, depth - 1);
        return found == 0;
    });
    return found;
}

QRect DesktopClient::geometry(std::uint32_t window) {
    auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
    if (!g) return {};
    auto* t = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr);
    const QRect rect(t ? t->dst_x : g->x, t ? t->dst_y : g->y, g->width, g->height);
    std::free(t);
    std::free(g);
    return rect;
}

std::vector<QRect> DesktopClient::overrideRedirectWindows() {
    std::vector<QRect> windows;
    forEachViewableTopLevel(c_, root_, [&](xcb_window_t window, bool overrideRedirect) {
        if (overrideRedirect) windows.push_back(geometry(window));
        return true;
    });
    return windows;
}

void DesktopClient::setRootBackground(QColor color) {
    const std::uint32_t pixel = color.rgb() & 0xffffff;
    xcb_change_window_attributes(c_, root_, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(c_, 0, root_, 0, 0, 0, 0);
    xcb_flush(c_);
}

void DesktopClient::setRootBackground(const QImage& image) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const xcb_pixmap_t pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, screen->root_depth, pixmap, root_, static_cast<std::uint16_t>(pixels.width()),
                      static_cast<std::uint16_t>(pixels.height()));
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, pixmap, 0, nullptr);
    // In strips that fit one request.
    const int rowsPerRequest = std::max(1, 200000 / static_cast<int>(pixels.bytesPerLine()));
    for (int top = 0; top < pixels.height(); top += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, pixels.height() - top);
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(pixels.width()),
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(top), 0, screen->root_depth,
                      static_cast<std::uint32_t>(pixels.bytesPerLine() * rows), pixels.constScanLine(top));
    }
    xcb_change_window_attributes(c_, root_, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c_, 0, root_, 0, 0, 0, 0);
    xcb_free_gc(c_, gc);
    xcb_free_pixmap(c_, pixmap);
    xcb_flush(c_);
}

QImage DesktopClient::grab(const QRect& rect) {
    auto* image = xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(rect.x()),
                      static_cast<std::int16_t>(rect.y()), static_cast<std::uint16_t>(rect.width()),
                      static_cast<std::uint16_t>(rect.height()), ~0u),
        nullptr);
    if (!image) return {};
    // A 24-bit depth server hands out 32 bits per pixel, blue first.
    QImage result(xcb_get_image_data(image), rect.width(), rect.height(), rect.width() * 4, QImage::Format_RGB32);
    QImage copy = result.copy();
    std::free(image);
    return copy;
}

QColor DesktopClient::pixel(QPoint point) {
    const QImage image = grab(QRect(point, QSize(1, 1)));
    return image.isNull() ? QColor() : QColor(image.pixel(0, 0));
}

void DesktopClient::pressChord(std::uint8_t keycode) {
    for (std::uint8_t m : {37, 64, 133}) xcb_test_fake_input(c_, XCB_KEY_PRESS, m, 0, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_PRESS, keycode, 0, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, keycode, 0, XCB_NONE, 0, 0, 0);
    for (std::uint8_t m : {133, 64, 37}) xcb_test_fake_input(c_, XCB_KEY_RELEASE, m, 0, XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
}

void DesktopClient::pointerTo(QPoint point) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, 0, root_, static_cast<std::int16_t>(point.x()),
                        static_cast<std::int16_t>(point.y()), 0);
    xcb_flush(c_);
}

void DesktopClient::button(int number, bool press) {
    xcb_test_fake_input(c_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(number), 0,
                        XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
}

void DesktopClient::click(QPoint point, int number) {
    pointerTo(point);
    button(number, true);
    button(number, false);
    flush();
}

void DesktopClient::requestClose(std::uint32_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c_);
}

void DesktopClient::flush() { xcb_flush(c_); }

void DesktopClient::becomeTray() {
    tray_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, tray_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      rootVisual_, 0, nullptr);
    const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
    xcb_set_selection_owner(c_, tray_, selection, XCB_CURRENT_TIME);
    xcb_client_message_event_t manager{};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = root_;
    manager.type = atom("MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = tray_;
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
    xcb_flush(c_);
}

void DesktopClient::stopBeingTray() {
    if (!tray_) return;
    xcb_destroy_window(c_, tray_);
    xcb_flush(c_);
    tray_ = 0;
}

bool DesktopClient::dockRequested() {
    const xcb_atom_t opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
    bool requested = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type == opcode && message->data.data32[1] == 0) requested = true;  // REQUEST_DOCK
        }
        std::free(event);
    }
    return requested;
}

bool DesktopClient::canGrab(std::uint8_t keycode) {
    const std::uint16_t modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    xcb_generic_error_t* error = xcb_request_check(
        c_, xcb_grab_key_checked(c_, 1, root_, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool fine = !error;
    std::free(error);
    xcb_ungrab_key(c_, keycode, root_, modifiers);
    xcb_flush(c_);
    return fine;
}

bool overlayCovers(DesktopClient& desktop, const QRect& area) {
    const std::vector<QRect> windows = desktop.overrideRedirectWindows();
    return std::any_of(windows.begin(), windows.end(), [&](const QRect& window) { return window.contains(area); });
}

std::vector<QRect> popups(DesktopClient& desktop) {
    std::vector<QRect> narrow;
    for (const QRect& window : desktop.overrideRedirectWindows()) {
        // A window manager's own check window (1×1, off the screen) shows nothing.
        const bool onScreen = window.right() >= 0 && window.bottom() >= 0 && window.width() > 1 && window.height() > 1;
        if (window.width() < 600 && onScreen) narrow.push_back(window);
    }
    return narrow;
}

void drag(DesktopClient& desktop, const QRect& rect) {
    desktop.pointerTo(rect.topLeft());
    desktop.button(1, true);
    for (int step = 1; step <= 10; ++step) desktop.pointerTo(rect.topLeft() + (rect.bottomRight() - rect.topLeft()) * step / 10);
    desktop.pointerTo(rect.bottomRight() + QPoint(1, 1));
    desktop.button(1, false);
}

bool waitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // The scale grows when the machine gets busier during the wait.
        if (timer.elapsed() > quillstone::testing::scaled(milliseconds)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

namespace {

// The engine reads most of the interface's text enlarged three times, and
// misreads some small link texts at that size that it reads at four (and the
// other way round): a reading that misses tries the second size.
constexpr int kOcrScale = 3;
constexpr int kSecondOcrScale = 4;

// Runs a program to its end while this process keeps handling its own events:
// the test may own the clipboard an application is pasting from, and Qt gives
// up a paste whose owner does not answer within a few seconds.
bool runToEnd(QProcess& process, const QString& program, const QStringList& arguments) {
    process.start(program, arguments);
    QElapsedTimer timer;
    timer.start();
    const qint64 deadline = quillstone::testing::scaled(30000);
    while (!process.waitForFinished(20)) {
        if (process.state() == QProcess::NotRunning) break;
        if (timer.elapsed() > deadline) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Runs the OCR program over the image, made grey and enlarged three times by
// ImageMagick (whose resampling the engine reads best), inverted for light
// text on dark buttons.
QByteArray runOcr(const QImage& image, const QStringList& output, bool inverted, int scale = kOcrScale) {
    if (image.isNull()) return {};
    QTemporaryDir folder;
    const QString shot = folder.filePath("shot.png");
    const QString path = folder.filePath("screen.png");
    if (!image.save(shot)) return {};
    QStringList convertArguments{shot, "-colorspace", "Gray"};
    if (inverted) convertArguments << "-negate";
    convertArguments << "-resize" << QString::number(scale * 100) + "%" << path;
    QProcess convert;
    if (!runToEnd(convert, "convert", convertArguments)) return {};
    QProcess tesseract;
    // One thread: OpenMP's spinning threads make one page take seconds on a
    // busy machine instead of a fraction of one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("OMP_THREAD_LIMIT", "1");
    tesseract.setProcessEnvironment(environment);
    // Lines of one column for dark text; one uniform block for the inverted
    // image, where the dark ground around light buttons hides them otherwise.
    if (!runToEnd(tesseract, "tesseract",
                  QStringList{path, "stdout", "-l", "kor+eng", "--psm", inverted ? "6" : "4"} + output))
        return {};
    return tesseract.readAllStandardOutput();
}

}  // namespace

// Light text on dark buttons reads in a second pass over the inverted image.
QString screenText(const QImage& image) {
    return QString::fromUtf8(runOcr(image, {}, false) + "\n" + runOcr(image, {}, true));
}

namespace {

std::vector<ScreenWord> wordsAt(const QImage& image, std::initializer_list<bool> polarities, int scale) {
    std::vector<ScreenWord> words;
    for (bool inverted : polarities) {
        // Columns: level page block paragraph line word left top width height confidence text.
        // Runs of up to six words of one line are also listed, joined without spaces.
        QString lineKey;
        std::vector<ScreenWord> line;
        const auto endLine = [&] {
            for (std::size_t first = 0; first < line.size(); ++first) {
                ScreenWord run = line[first];
                for (std::size_t last = first + 1; last < line.size() && last < first + 6; ++last) {
                    run.text += line[last].text;
                    run.rect = run.rect.united(line[last].rect);
                    words.push_back(run);
                }
            }
            line.clear();
        };
        for (const QByteArray& row : runOcr(image, {"tsv"}, inverted, scale).split('\n')) {
            const QList<QByteArray> fields = row.split('\t');
            if (fields.size() < 12 || fields.at(0) != "5" || fields.at(11).trimmed().isEmpty()) continue;
            const QRect rect(fields.at(6).toInt() / scale, fields.at(7).toInt() / scale, fields.at(8).toInt() / scale,
                             fields.at(9).toInt() / scale);
            const ScreenWord word{QString::fromUtf8(fields.at(11).trimmed()), rect};
            words.push_back(word);
            const QString key = QString::fromLatin1(fields.at(2) + ' ' + fields.at(3) + ' ' + fields.at(4));
            if (key != lineKey) endLine();
            lineKey = key;
            line.push_back(word);
        }
        endLine();
    }
    return words;
}

}  // namespace

std::vector<ScreenWord> screenWords(const QImage& image) { return wordsAt(image, {false, true}, kOcrScale); }

bool screenReads(const QImage& image, const QString& text) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString wanted = text;
    wanted.remove(spaces);
    // The inverted pass only when the plain one missed: one reading instead
    // of two for most texts, so a busy machine asks the screen more often.
    for (const auto& [inverted, scale] : {std::pair{false, kOcrScale}, {true, kOcrScale}, {false, kSecondOcrScale}}) {
        QString read = QString::fromUtf8(runOcr(image, {}, inverted, scale));
        read.remove(spaces);
        if (read.contains(wanted)) return true;
    }
    return false;
}

std::optional<QRect> locateText(DesktopClient& desktop, const QRect& area, const QString& word) {
    QString wanted = word;
    wanted.remove(QLatin1Char(' '));
    const QImage shown = desktop.grab(area);
    std::optional<ScreenWord> best;
    const auto pick = [&](const std::vector<ScreenWord>& words) {
        for (const auto& seen : words)
            if (seen.text.contains(wanted) && (!best || seen.text.size() < best->text.size())) best = seen;
    };
    pick(screenWords(shown));
    if (!best) pick(wordsAt(shown, {false}, kSecondOcrScale));
    if (!best) return std::nullopt;
    return best->rect.translated(area.topLeft());
}

}  // namespace glimmerpad::testing
