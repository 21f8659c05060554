#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// An X client of the test: finds windows by title, presses keys through XTest
// and can play the tray by owning its selection.
class Display {
public:
    Display() : c_(xcb_connect(nullptr, nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~Display() { xcb_disconnect(c_); }

    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }

    QString title(xcb_window_t window) {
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

    // True when a viewable top-level window has this title.
    bool mapped(const QString& wanted) {
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, screen_->root), nullptr);
        bool found = false;
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
                auto* attributes =
                    xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
                const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                std::free(attributes);
                found = viewable && title(children[i]) == wanted;
            }
        }
        std::free(tree);
        return found;
    }

    // Becomes the system tray: owns _NET_SYSTEM_TRAY_S0 and announces it.
    void becomeTray() {
        tray_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, tray_, screen_->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(c_, tray_, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = screen_->root;
        manager.type = atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = tray_;
        xcb_send_event(c_, 0, screen_->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
        xcb_flush(c_);
    }
    void stopBeingTray() {
        if (!tray_) return;
        xcb_destroy_window(c_, tray_);
        xcb_flush(c_);
        tray_ = 0;
    }
    // True once a client asked the tray to dock an icon.
    bool dockRequested() {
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

    // Whether this client can grab Ctrl+Alt+Super with the key (released again).
    bool canGrab(std::uint8_t key) {
        const std::uint16_t modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
        xcb_generic_error_t* error = xcb_request_check(
            c_, xcb_grab_key_checked(c_, 1, screen_->root, modifiers, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool ok = !error;
        std::free(error);
        xcb_ungrab_key(c_, key, screen_->root, modifiers);
        xcb_flush(c_);
        return ok;
    }

private:
    xcb_connection_t* c_;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t tray_ = 0;
};

template <typename Predicate>
bool waitFor(Predicate done, int milliseconds = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

const QString sidebarTitle = QStringLiteral("글리머패드 사이드바");

class ShellProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"data", "config", "cache", "runtime"}) QDir(home.path()).mkdir(folder);
        QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override {
        for (QProcess* process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
            delete process;
        }
    }
    QProcess* start(QStringList arguments) {
        auto* process = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
        environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        environment.insert("HOME", home.path());
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("WAYLAND_DISPLAY");
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        arguments.prepend(home.filePath("library"));
        arguments.prepend("--data-dir");
        process->start(QStringLiteral(GLIMMERPAD_EXECUTABLE), arguments);
        processes.push_back(process);
        return process;
    }
    static bool exitsWith(QProcess* process, int code) {
        if (!waitFor([&] { return process->state() == QProcess::NotRunning; })) return false;
        return process->exitStatus() == QProcess::NormalExit && process->exitCode() == code;
    }

    QTemporaryDir home;
    Display display;
    std::vector<QProcess*> processes;
};

TEST_F(ShellProcessTest, TheSidebarMapsAndASecondLaunchShowsItAgain) {
    QProcess* first = start({"--qa"});  // no sidebar at launch
    ASSERT_TRUE(waitFor([&] { return QFile::exists(home.filePath("library")); }));
    QThread::msleep(500);
    EXPECT_FALSE(display.mapped(sidebarTitle));
    QProcess* second = start({});
    EXPECT_TRUE(exitsWith(second, 0));
    EXPECT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }));
    EXPECT_EQ(first->state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    EXPECT_TRUE(exitsWith(first, 0));
    // The instance lock went with it: the next launch is the first again.
    QProcess* third = start({});
    EXPECT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }));
    ::kill(static_cast<pid_t>(third->processId()), SIGINT);
    EXPECT_TRUE(exitsWith(third, 0));
}

TEST_F(ShellProcessTest, TheHotKeysAreHeldExceptInQaMode) {
    QProcess* qa = start({"--qa"});
    ASSERT_TRUE(waitFor([&] { return QFile::exists(home.filePath("library")); }));
    QThread::msleep(500);
    EXPECT_TRUE(display.canGrab(54));
    ::kill(static_cast<pid_t>(qa->processId()), SIGTERM);
    ASSERT_TRUE(exitsWith(qa, 0));

    QProcess* app = start({});
    ASSERT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }));
    for (std::uint8_t key : {54, 57, 27}) EXPECT_FALSE(display.canGrab(key)) << int(key);  // C, N, R
    ::kill(static_cast<pid_t>(app->processId()), SIGHUP);
    ASSERT_TRUE(exitsWith(app, 0));
    EXPECT_TRUE(display.canGrab(54));  // released at shutdown
}

TEST_F(ShellProcessTest, TheIconDocksInATrayWhenOneExists) {
    display.becomeTray();
    QProcess* app = start({});
    EXPECT_TRUE(waitFor([&] { return display.dockRequested(); }));
    ::kill(static_cast<pid_t>(app->processId()), SIGTERM);
    EXPECT_TRUE(exitsWith(app, 0));
    display.stopBeingTray();
}

}  // namespace
