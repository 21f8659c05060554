/*
 * Checks what the application asks of its model at launch, on reopening, on quitting and through
 * the library window. A fake model records the name of each call in order, so most checks compare
 * whole lists: a missing, extra or reordered step fails. Tests clear that list just before the
 * step they examine, which keeps the calls made by launch() out of the comparison. The delegate is
 * tested alone first, then the application with its quit rules, its question about unsaved text
 * and its single library window.
 */
#include "fake_shell_model.h"
#include "shell/glimmerpad_app.h"
#include "shell/glimmerpad_delegate.h"
#include "shell/library_window.h"
#include "shell/sidebar_navigation.h"
#include "shell_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using glimmerpad::GlimmerpadApp;
using glimmerpad::GlimmerpadDelegate;
using glimmerpad::SidebarNavigation;
using glimmerpad::testing::FakeShellModel;

namespace {

// The flag counts only as the exact argument "--qa": "--QA" and "--qa=1" still launch in full.
// With the flag, the shortcuts and the preview cleanup still run, but delivery, OCR, the sidebar
// and the registration callback are left out.
TEST(GlimmerpadDelegate, LaunchStartsServicesInOrderAndLessWithQa) {
    struct Case {
        QStringList arguments;
        QStringList calls;
        bool registers;
    };
    const QStringList full{"enableShortcuts", "runAutomaticPreviewCleanup", "startDelivery", "startOCR",
                           "showQuickNote"};
    const QStringList qa{"enableShortcuts", "runAutomaticPreviewCleanup"};
    const std::vector<Case> cases{
        {{"glimmerpad"}, full, true},
        {{"glimmerpad", "--data-dir", "/tmp/x", "--qa"}, qa, false},
        {{"glimmerpad", "--QA"}, full, true},
        {{"glimmerpad", "--qa=1"}, full, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        FakeShellModel model;
        int requests = 0;
        GlimmerpadDelegate delegate(model, nullptr, c.arguments, [&] { ++requests; });
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(model.calls, c.calls);
        EXPECT_EQ(requests, 0);  // only after the launch callback returned
        // The callback is delivered through the event loop, so one turn must bring it. With "--qa"
        // the same turn shows that nothing was queued.
        QCoreApplication::processEvents();
        EXPECT_EQ(requests, c.registers ? 1 : 0);
    }
}

// The argument tells whether a window is visible. The return value is false in both cases, so the
// recorded call is what tells them apart.
TEST(GlimmerpadDelegate, ReopenShowsTheSidebarOnlyWithoutVisibleWindowsAndShutdownKeepsItsOrder) {
    FakeShellModel model;
    GlimmerpadDelegate delegate(model, nullptr, {"glimmerpad", "--qa"}, nullptr);
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(true));
    EXPECT_TRUE(model.calls.isEmpty());
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(model.calls, QStringList{"showQuickNote"});
    model.calls.clear();
    delegate.applicationWillTerminate();
    EXPECT_EQ(model.calls, (QStringList{"disableShortcuts", "stopDelivery", "stopOCR", "closePins"}));
}

// A refused quit returns false and ends with the sidebar, whatever its source. The user source
// skips flushDrafts; the signal and session manager sources run it between the refusal and the
// sidebar.
TEST(GlimmerpadApp, ARefusedQuitKeepsRunningShowsTheSidebarAndWritesDraftsForSignals) {
    FakeShellModel model;
    model.quitAllowed = false;
    auto updates = glimmerpad::testing::developmentUpdates();
    GlimmerpadApp app(model, *updates, {{"glimmerpad", "--qa"}, nullptr, nullptr, [] { return false; }, {}, nullptr});
    app.launch();
    model.calls.clear();

    struct Case {
        GlimmerpadApp::QuitSource source;
        QStringList calls;
    };
    const std::vector<Case> cases{
        {GlimmerpadApp::QuitSource::user, {"prepareToQuit", "showQuickNote"}},
        {GlimmerpadApp::QuitSource::signal, {"prepareToQuit", "flushDrafts", "showQuickNote"}},
        {GlimmerpadApp::QuitSource::sessionManager, {"prepareToQuit", "flushDrafts", "showQuickNote"}},
    };
    for (const Case& c : cases) {
        model.calls.clear();
        model.flushFailure = [] { throw std::runtime_error("disk full"); };  // never escapes
        EXPECT_FALSE(app.requestQuit(c.source));
        EXPECT_EQ(model.calls, c.calls);
        // The error shown stays the model's refusal, not "disk full": a failing flush neither
        // replaces the reason nor stops the sidebar from being shown.
        EXPECT_EQ(model.errorMessage(), model.refusal);
    }

    // An allowed request quits once; the shutdown steps run once.
    model.quitAllowed = true;
    // Two granted requests and two shutDown() calls follow, yet each step may appear once in the
    // list: the second request must return true without asking the model again. flushDrafts is
    // absent although the first request comes from a signal, because drafts are flushed only after
    // a refusal.
    model.calls.clear();
    EXPECT_TRUE(app.requestQuit(GlimmerpadApp::QuitSource::signal));
    EXPECT_TRUE(app.requestQuit(GlimmerpadApp::QuitSource::user));
    app.shutDown();
    app.shutDown();
    EXPECT_EQ(model.calls,
              (QStringList{"prepareToQuit", "disableShortcuts", "stopDelivery", "stopOCR", "closePins"}));
}

// A person's quit refused only for text that cannot be saved asks whether to
// quit without it, one question at a time: "계속" keeps the application and
// the text and shows the sidebar that holds it again, quitting lets the text
// go and asks the model again. A quit from a signal is not asked.
TEST(GlimmerpadApp, AQuitHeldByUnsavedTextAsksAndFollowsTheAnswer) {
    FakeShellModel model;
    model.quitAllowed = false;
    model.waitsForUnsavedNotes = true;
    auto updates = glimmerpad::testing::developmentUpdates();
    std::vector<std::function<void(bool)>> questions;
    GlimmerpadApp app(model, *updates, {{"glimmerpad", "--qa"}, nullptr, nullptr, [] { return false; }, {}, nullptr});
    // Replaces the dialog with a function that stores each answer callback, so the test can count
    // the questions and answer them later, when it chooses.
    app.setQuitQuestion([&](std::function<void(bool)> answer) { questions.push_back(std::move(answer)); });
    app.launch();

    EXPECT_FALSE(app.requestQuit(GlimmerpadApp::QuitSource::signal));
    EXPECT_TRUE(questions.empty());
    EXPECT_FALSE(app.requestQuit(GlimmerpadApp::QuitSource::user));
    // A second request while the first question is still unanswered is refused too, but must not
    // add another question.
    EXPECT_FALSE(app.requestQuit(GlimmerpadApp::QuitSource::user));
    ASSERT_EQ(questions.size(), 1u);

    model.calls.clear();
    questions[0](false);  // 계속
    EXPECT_EQ(model.calls, QStringList{"showQuickNote"});
    EXPECT_TRUE(model.waitsForUnsavedNotes);

    // Answering the first question, even with no, frees the way for a new one; otherwise the count
    // would stay at 1.
    EXPECT_FALSE(app.requestQuit(GlimmerpadApp::QuitSource::user));
    ASSERT_EQ(questions.size(), 2u);
    model.calls.clear();
    questions[1](true);
    // The order matters: the unsaved text is what held the quit, so it has to be let go before the
    // model is asked again.
    EXPECT_EQ(model.calls, (QStringList{"discardUnsavedNotes", "prepareToQuit"}));
}

// The question itself: the refusal's sentence, "계속" the default (and Esc),
// and "저장하지 않고 종료".
TEST(GlimmerpadApp, TheQuestionOfAQuitHeldByUnsavedTextKeepsTheTextByDefault) {
    FakeShellModel model;
    model.quitAllowed = false;
    model.waitsForUnsavedNotes = true;
    auto updates = glimmerpad::testing::developmentUpdates();
    GlimmerpadApp app(model, *updates, {{"glimmerpad", "--qa"}, nullptr, nullptr, [] { return false; }, {}, nullptr});
    app.launch();
    // Finds the dialog by object name among the application's top-level windows. Visibility is
    // checked as well, because a closed question may still exist as a hidden widget.
    const auto question = [] {
        QMessageBox* found = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "quitWithoutNotesQuestion" && widget->isVisible())
                found = qobject_cast<QMessageBox*>(widget);
        }
        return found;
    };
    const auto button = [](QMessageBox* box, const QString& text) {
        for (QAbstractButton* candidate : box->buttons()) {
            if (candidate->text() == text) return candidate;
        }
        // The cast gives both return statements the same type; a bare nullptr would make the
        // lambda's deduced return types disagree and not compile.
        return static_cast<QAbstractButton*>(nullptr);
    };

    EXPECT_FALSE(app.requestQuit(GlimmerpadApp::QuitSource::user));
    QMessageBox* box = question();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "입력한 내용을 아직 저장하지 못했습니다.");
    EXPECT_TRUE(box->informativeText().contains("지금 종료하면 입력한 내용은 사라집니다."));
    ASSERT_NE(button(box, "계속"), nullptr);
    ASSERT_NE(button(box, "저장하지 않고 종료"), nullptr);
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), button(box, "계속"));
    // Esc has to act as "계속", so the text must not have been discarded once the events are
    // handled.
    QTest::keyClick(box, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.calls.contains("discardUnsavedNotes"));

    EXPECT_FALSE(app.requestQuit(GlimmerpadApp::QuitSource::user));
    // Looked up again instead of reusing the old pointer, since the first box was dismissed and
    // may no longer exist.
    box = question();
    ASSERT_NE(box, nullptr);
    model.calls.clear();
    button(box, "저장하지 않고 종료")->click();
    EXPECT_EQ(model.calls, (QStringList{"discardUnsavedNotes", "prepareToQuit"}));
}

TEST(GlimmerpadApp, TheOpenerShowsOneLibraryWindowOfTheRightSize) {
    FakeShellModel model;
    auto updates = glimmerpad::testing::developmentUpdates();
    GlimmerpadApp app(model, *updates, {{"glimmerpad", "--qa"}, nullptr, nullptr, [] { return false; }, {}, nullptr});
    // The opener is static and outlives a single test. Clearing it first proves that the one found
    // after launch() was set by this application.
    SidebarNavigation::openLibrary = nullptr;
    app.launch();
    EXPECT_EQ(app.libraryWindow(), nullptr);  // nothing open after launch
    ASSERT_TRUE(SidebarNavigation::openLibrary);
    SidebarNavigation::openLibrary();
    auto* window = app.libraryWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "글리머패드");
    EXPECT_EQ(window->size(), QSize(1120, 760));
    EXPECT_EQ(window->minimumSize(), QSize(880, 600));
    // 900 by 650 lies above the minimum of 880 by 600, so the resize is taken as asked. Closing
    // and opening must then give the same window at that size; a rebuilt one would be back at 1120
    // by 760.
    window->resize(900, 650);
    window->close();
    SidebarNavigation::openLibrary();
    EXPECT_EQ(app.libraryWindow(), window);
    EXPECT_EQ(window->size(), QSize(900, 650));

    // The menu bar's new-work and new-note commands only call the model.
    model.calls.clear();
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->shortcut() == QKeySequence("Ctrl+N") || action->shortcut() == QKeySequence("Ctrl+Shift+N")) {
            action->trigger();
        }
    }
    EXPECT_EQ(model.calls, (QStringList{"newWork", "addNote"}));
}

// Without a tray the library window is the way to the settings and back to
// the sidebar; a second start brings the sidebar forward even while the
// library window is open.
TEST(GlimmerpadApp, TheLibraryWindowLeadsToTheSettingsAndTheSidebarAndASecondStartShowsTheSidebar) {
    FakeShellModel model;
    auto updates = glimmerpad::testing::developmentUpdates();
    GlimmerpadApp app(model, *updates, {{"glimmerpad", "--qa"}, nullptr, nullptr, [] { return false; }, {}, nullptr});
    app.launch();
    app.showLibrary();
    auto* window = app.libraryWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());

    model.calls.clear();
    // Differs from the delegate's applicationShouldHandleReopen(true), which calls nothing while a
    // window is visible: here the library window is visible and the sidebar is still asked for.
    app.reopen();
    EXPECT_EQ(model.calls, QStringList{"showQuickNote"});

    // Returns the first action whose text matches exactly, including the single ellipsis character
    // in "설정…", or null. The return type is spelled out because the two return statements have
    // different types.
    const auto action = [&](const QString& text) -> QAction* {
        for (QAction* candidate : window->findChildren<QAction*>())
            if (candidate->text() == text) return candidate;
        return nullptr;
    };
    QAction* settings = action(QStringLiteral("설정…"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->shortcut(), QKeySequence("Ctrl+,"));
    QAction* sidebar = action(QStringLiteral("사이드바 열기"));
    ASSERT_NE(sidebar, nullptr);
    model.calls.clear();
    sidebar->trigger();
    EXPECT_EQ(model.calls, QStringList{"showQuickNote"});
    QAction* close = action(QStringLiteral("창 닫기"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->shortcut(), QKeySequence("Ctrl+W"));
    close->trigger();
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
