// The real executable read through the accessibility bus by another process,
// as a screen reader reads it: the sidebar's painted item rows, named by the
// items' stored numbers, with their controls and actions; and the sidebar,
// shown without the focus, reached and written in by a keyboard and screen
// reader user while another window has the focus; the image editor and a
// pinned image, opened through the application's menus and read by a screen
// reader alone.
#include "accessible_rows.h"
#include "desktop_client.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "test_images.h"
#include "time_scale.h"
#include "window_manager.h"
#include "process_signal.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

using glimmerpad::testing::waitFor;

const QString sidebarTitle = QStringLiteral("글리머패드 사이드바");

class AccessibilityProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"data", "config", "cache", "runtime", "library"}) QDir(home.path()).mkdir(folder);
        QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSettings defaults(home.filePath("config/Glimmerpad/Glimmerpad.ini"), QSettings::IniFormat);
        defaults.setValue("glimmerpad.onboarding.v1.completed", true);
        defaults.setValue("glimmerpad.screenPermission.registration.v1", true);
    }
    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(quillstone::testing::scaled(5000));
        }
        for (auto it = others.rbegin(); it != others.rend(); ++it) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(quillstone::testing::scaled(5000))) {
                (*it)->kill();
                (*it)->waitForFinished(quillstone::testing::scaled(5000));
            }
        }
    }
    // Ends after the application and the other programs: the later tests of
    // this server run without a window manager, as before.
    std::unique_ptr<glimmerpad::testing::WindowManager> manager;
    QProcess& startOther(const QString& program, const QStringList& arguments) {
        others.push_back(std::make_unique<QProcess>());
        others.back()->start(program, arguments);
        return *others.back();
    }
    // The library holds one work of project "접근성", selected, with one
    // capture of one colour.
    void libraryWithOneCapture(const QString& workTitle, QRgb colour, const QString& note = {}) {
        quillstone::NotebookStore store(home.filePath("library/notebook.sqlite"));
        const QString project = store.createProject(QStringLiteral("접근성")).id;
        const QString work = store.createWork(project, workTitle).id;
        store.selectWork(work);
        quillstone::CaptureStorage storage(home.filePath("library/assets"), store);
        quillstone::CaptureJournal journal(store);
        const QString id = storage.save(quillstone::testing::solidPng(240, 160, colour), journal.beginCapture(work)).id;
        if (!note.isEmpty()) store.updateNote(id, note);
    }
    void start() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
        environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        environment.insert("HOME", home.path());
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("WAYLAND_DISPLAY");
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(GLIMMERPAD_EXECUTABLE), {"--data-dir", home.filePath("library")});
    }
    // Runs the AT-SPI reader against the application; its output, or its
    // failure as the test's failure.
    QString read(const QStringList& extra = {}) {
        QProcess reader;
        // The system interpreter: the one the distribution's AT-SPI bindings are installed for.
        reader.start("/usr/bin/python3", QStringList{QStringLiteral(GLIMMERPAD_ACCESSIBLE_ROWS_READER),
                                            QString::number(app.processId()), "항목 목록", "3",
                                            QString::number(quillstone::testing::scaled(60))} +
                                    extra);
        if (!reader.waitForFinished(quillstone::testing::scaled(90000))) {
            reader.kill();
            reader.waitForFinished();
            ADD_FAILURE() << "the reader did not finish";
        }
        EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
        return QString::fromUtf8(reader.readAllStandardOutput());
    }
    // Runs a script of this folder against the application (its arguments
    // after the process id); its output, or its failure as the test's failure.
    QString runScript(const char* script, const QStringList& arguments) {
        QProcess reader;
        reader.start("/usr/bin/python3",
                     QStringList{QString::fromUtf8(script), QString::number(app.processId())} + arguments);
        if (!reader.waitForFinished(quillstone::testing::scaled(120000))) {
            reader.kill();
            reader.waitForFinished();
            ADD_FAILURE() << "the script did not finish";
        }
        EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
        return QString::fromUtf8(reader.readAllStandardOutput());
    }
    quillstone::CaptureItem storedAt(std::int64_t position) {
        quillstone::NotebookStore store(home.filePath("library/notebook.sqlite"));
        for (const quillstone::Work& work : store.activeWorks())
            for (const quillstone::CaptureItem& item : store.items(work.id))
                if (item.position == position) return item;
        return {};
    }

    QTemporaryDir home;
    QProcess app;
    std::vector<std::unique_ptr<QProcess>> others;  // another program's window
    glimmerpad::testing::DesktopClient display;
};

TEST_F(AccessibilityProcessTest, AScreenReaderReadsTheSidebarRowsAndCompletesOne) {
    {
        // A library whose one work holds items at the stored positions 0, 4 and 11.
        quillstone::NotebookStore store(home.filePath("library/notebook.sqlite"));
        const QString project = store.createProject(QStringLiteral("접근성")).id;
        const QString work = store.createWork(project, QStringLiteral("읽히는 작업")).id;
        store.selectWork(work);
        glimmerpad::testing::addNoteAt(store, work, 0, QStringLiteral("첫 메모"));
        glimmerpad::testing::addNoteAt(store, work, 4, QStringLiteral("둘째 메모"));
        glimmerpad::testing::addNoteAt(store, work, 11, QStringLiteral("셋째 메모"));
    }
    start();
    ASSERT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }, 60000));

    const QString tree = read({"--check", "5번 항목 완료"});
    const QStringList expected = {
        "list | 항목 목록 | actions: SetFocus",
        "  list item | 1번 메모, 첫 메모 | actions: SetFocus",
        "    push button | 1번 항목 완료 | actions: Press",
        "    push button | 1번 캡처 상세 열기 | actions: Press",
        "    push button | 1번 항목 메뉴 | actions: Press, ShowMenu",
        "  list item | 5번 메모, 둘째 메모 | actions: SetFocus",
        "    push button | 5번 항목 완료 | checked | actions: Press",
        "    push button | 5번 캡처 상세 열기 | actions: Press",
        "    push button | 5번 항목 메뉴 | actions: Press, ShowMenu",
        "  list item | 12번 메모, 셋째 메모 | actions: SetFocus",
        "    push button | 12번 항목 완료 | actions: Press",
        "    push button | 12번 캡처 상세 열기 | actions: Press",
        "    push button | 12번 항목 메뉴 | actions: Press, ShowMenu",
    };
    EXPECT_EQ(tree.trimmed().split('\n'), expected) << tree.toStdString();

    // The done button did what a click does: the item is finalised in the library.
    glimmerpad::testing::signalProcess(app, SIGTERM);
    ASSERT_TRUE(app.waitForFinished(quillstone::testing::scaled(30000)));
    EXPECT_TRUE(storedAt(4).isFinalized);
    EXPECT_FALSE(storedAt(0).isFinalized);
}

// The sidebar is shown without the focus (another program's window keeps
// it): a SetFocus on one of its controls brings it forward, as a click would,
// so that "메모 추가", typing and Ctrl+Return write the note there. On the way
// the panel reads as a top-level window (a frame, not a filler) and the
// project picker's description as plain text.
TEST_F(AccessibilityProcessTest, AKeyboardAndScreenReaderUserWritesANoteInTheSidebar) {
    if (!glimmerpad::testing::openboxAvailable() || QStandardPaths::findExecutable("xmessage").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs openbox, xmessage and xdotool";
    manager = std::make_unique<glimmerpad::testing::WindowManager>();
    ASSERT_TRUE(manager->running());
    start();
    ASSERT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }, 60000));
    // Another program's window, opened after the sidebar, has the focus.
    startOther("xmessage", {"-title", "another-program", "another program's window"});
    ASSERT_TRUE(waitFor([&] { return display.mapped(QStringLiteral("another-program")); }, 20000));

    const QString typed = QStringLiteral("typed in the sidebar");
    const QString walk =
        runScript(GLIMMERPAD_SIDEBAR_WALKER, {QString::number(quillstone::testing::scaled(60)), typed});
    const QStringList expected = {
        "frame | 글리머패드 사이드바",
        "push button | 프로젝트 선택 | 개인",
        "active before: another-program",
        "active after SetFocus: 글리머패드 사이드바",
        "note editor focused",
        "saved and back on the list",
    };
    EXPECT_EQ(walk.trimmed().split('\n'), expected) << walk.toStdString();

    glimmerpad::testing::signalProcess(app, SIGTERM);
    ASSERT_TRUE(app.waitForFinished(quillstone::testing::scaled(30000)));
    EXPECT_EQ(storedAt(0).note, typed);
}

// A screen reader walks down to the entries of a row's item menu, opens the
// item's page, opens the menu at the page's top right by Press and runs its
// 이미지 편집 over AT-SPI, then reads what each part of the editor is: the
// picture as a named image (not a filler), and each drop-down by what it
// chooses (not by its chosen entry); a drop-down's list opened by ShowMenu
// shows its entries, and once Escape closed it none reads as shown.
TEST_F(AccessibilityProcessTest, AScreenReaderNamesTheImageEditorsParts) {
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs xdotool";
    libraryWithOneCapture(QStringLiteral("그림 작업"), 0xff336699);
    start();
    ASSERT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }, 60000));

    const QString walk =
        runScript(GLIMMERPAD_IMAGE_WINDOWS_WALKER, {QString::number(quillstone::testing::scaled(90))});
    const QStringList expected = {
        "push button | 1번 항목 메뉴 | actions: Press, ShowMenu",
        "image | 주석 편집 이미지",
        "combo box | 도구",
        "combo box | 굵기",
        "combo box | 확대",
        "도구: entries shown, 0 after Escape",
        "굵기: entries shown, 0 after Escape",
        "확대: entries shown, 0 after Escape",
    };
    EXPECT_EQ(walk.trimmed().split('\n'), expected) << walk.toStdString();
}

// A screen reader opens the sidebar's 작업 메뉴 and 메뉴 (buttons whose menus
// open at once), reads their entries and runs 보관함 열기 over AT-SPI; in the
// library window it pins the capture from its row's menu (the entry reached
// by walking down from the row's button) and reads the pinned image's window
// and its resize grip (AT-SPI has no grip role: Qt sends
// "unknown" and names the role in its own words, here Korean).
TEST_F(AccessibilityProcessTest, AScreenReaderPinsACaptureThroughTheMenusAndNamesThePinsGrip) {
    if (!glimmerpad::testing::openboxAvailable() || QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs openbox and xdotool";
    libraryWithOneCapture(QStringLiteral("고정 작업"), 0xff993366);
    manager = std::make_unique<glimmerpad::testing::WindowManager>();
    ASSERT_TRUE(manager->running());
    start();
    ASSERT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }, 60000));

    const QString walk =
        runScript(GLIMMERPAD_IMAGE_WINDOWS_WALKER, {QString::number(quillstone::testing::scaled(100)), "pin"});
    const QStringList expected = {
        "frame | 고정한 캡처",
        "unknown (그립) | 고정 이미지 크기 조절",
    };
    EXPECT_EQ(walk.trimmed().split('\n'), expected) << walk.toStdString();
    EXPECT_TRUE(waitFor([&] { return display.mapped(QStringLiteral("고정한 캡처")); }, 60000));
}

// A screen-reader user's tasks, by AT-SPI alone: at the sidebar's narrowest
// and usual widths every item menu opens by Press each time (the row's and
// the one at the top of the item's page), and one the mouse opened is in the
// tree under its button as well; in the library window the search field
// set by setTextContents searches, a capture sent to the trash from its
// row's menu comes back by its row's 복원 in the trash, and the toolbar's
// 전달 menu opened by the mouse is under its button. Works and projects are
// organised from their rows' menus, opened by the rows' ShowMenu: a new
// work (first in the order set by hand) moved down as the other moves up,
// pinned back over it, renamed in its sheet and deleted; a project added in
// the 새 프로젝트 sheet (its field read by name), renamed and deleted.
TEST_F(AccessibilityProcessTest, AScreenReaderOpensEveryItemMenuSearchesRestoresAndOrganises) {
    if (!glimmerpad::testing::openboxAvailable() || QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs openbox and xdotool";
    libraryWithOneCapture(QStringLiteral("되살릴 작업"), 0xff669933, QStringLiteral("찾을 설명"));
    manager = std::make_unique<glimmerpad::testing::WindowManager>();
    ASSERT_TRUE(manager->running());
    start();
    ASSERT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }, 60000));

    const QString walk = runScript(GLIMMERPAD_SCREEN_READER_TASKS_WALKER,
                                   {QString::number(quillstone::testing::scaled(100)), "찾을", "340", "400"});
    QStringList expected;
    for (const char* width : {"340", "400"})
        expected << QString("%1 px: row menu by Press 5 of 5").arg(width)
                 << QString("%1 px: row menu by the mouse: popup menu |  with 공유 설명 복사").arg(width)
                 << QString("%1 px: page menu by Press 5 of 5").arg(width);
    expected << "library row menu by the mouse: popup menu |  with 공유 설명 복사"
             << "search by setTextContents: list item | 접근성 · 되살릴 작업, 찾을 설명"
             << "trash: list item | 현재 프로젝트의 항목 [] / list item | 이미지와 메모, 찾을 설명 [push button | 복원]"
             << "restored: list item | 1번 캡처, 찾을 설명"
             << "전달 by the mouse: popup menu |  with MD 체크리스트로 전달"
             << "works: 새 작업, 되살릴 작업"
             << "moved up: 되살릴 작업, 새 작업"
             << "pinned: 새 작업, 되살릴 작업"
             << "renamed by text | 작업 이름: 고친 작업, 되살릴 작업"
             << "deleted: 되살릴 작업"
             << "added by text | 프로젝트 이름: 새 묶음, 접근성"
             << "renamed by text | 프로젝트 이름: 다른 묶음, 접근성"
             << "deleted: 접근성";
    EXPECT_EQ(walk.trimmed().split('\n'), expected) << walk.toStdString();

    glimmerpad::testing::signalProcess(app, SIGTERM);
    ASSERT_TRUE(app.waitForFinished(quillstone::testing::scaled(30000)));
    EXPECT_EQ(storedAt(0).note, QStringLiteral("찾을 설명"));
    quillstone::NotebookStore store(home.filePath("library/notebook.sqlite"));
    QStringList projects;
    for (const quillstone::Project& project : store.projects()) projects << project.name;
    EXPECT_EQ(projects, QStringList{QStringLiteral("접근성")});
}

}  // namespace
