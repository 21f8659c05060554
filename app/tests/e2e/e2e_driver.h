#pragma once

#include "desktop_client.h"
#include "fake_linear_server.h"
#include "time_scale.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace e2e {

using glimmerpad::testing::waitFor;
using quillstone::testing::scaled;

// Runs xdotool and waits for it; false when it failed.
bool xdotool(const QStringList& arguments);

// One journey: a person's own folders (home, configuration, data, a fresh
// library folder), the application started in them the way a person starts it,
// and what that person sees: the screen, window titles, the library on disk.
// Screenshots of the key steps go to the journey's output folder. The fake
// Linear tracker runs on 127.0.0.1 for the journey; the application is told
// its port and CA.
class Journey {
public:
    explicit Journey(const QString& name);
    ~Journey();

    // Starts the application; `arguments` come after "--data-dir <library>".
    void start(const QStringList& arguments = {});
    // Has the application started from now on show its widgets on the
    // accessibility bus, as it does for a person who runs a screen reader.
    void exposeToScreenReaders() { accessible_ = true; }
    // The text in the application's focused text field as a screen reader
    // reads it (committed text, without what an input method still
    // composes); none when no field has the focus (exposeToScreenReaders).
    std::optional<QString> focusedText();
    QProcess& process() { return *process_; }
    bool running() const { return process_ && process_->state() == QProcess::Running; }
    // Sends the signal and waits for the exit; true when it exited with `code`.
    bool stop(int signal, int code = 0);
    // SIGKILL, and waits until the process is gone.
    bool kill();
    // Starts the application a second time, as the person would, with the
    // same folders and options; its exit code once it ended (-1: it did not).
    int launchAgain();

    glimmerpad::testing::DesktopClient& desktop() { return desktop_; }
    quillstone::testing::FakeLinearServer& linear() { return linear_; }
    bool mapped(const QString& title) { return desktop_.mapped(title); }
    QRect window(const QString& title);
    // Saves the whole screen as <output>/<step>.png.
    void screenshot(const QString& step);
    const QString& outputFolder() const { return output_; }

    // Gives the window the keyboard, as a window manager does on a click (the
    // private X server runs none).
    bool focus(const QString& title);
    // Where on the screen the shortest reading in the area that holds `word`
    // (spaces ignored) is: the label itself, not its row.
    std::optional<QRect> locate(const QRect& area, const QString& word);
    bool click(QPoint point);
    // Clicks the middle of that reading.
    bool clickText(const QRect& area, const QString& word);
    // Whether the area reads the text (spaces ignored).
    bool reads(const QRect& area, const QString& text);

    QString libraryFolder() const;
    // The library database, once it exists: the default library's (the data
    // root's own) before any other found below the folder.
    QString database() const;
    // Rows of a read-only query of the library database (empty on any error).
    std::vector<QVariantList> query(const QString& sql);
    // The same of the database at `path` (another library's).
    static std::vector<QVariantList> query(const QString& path, const QString& sql);

private:
    QString name_;
    QTemporaryDir home_;
    QString output_;
    glimmerpad::testing::DesktopClient desktop_;
    quillstone::testing::FakeLinearServer linear_;
    std::unique_ptr<QProcess> process_;
    bool accessible_ = false;
};

}  // namespace e2e
