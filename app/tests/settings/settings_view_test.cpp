/*
 * Drives the settings window through its own widgets, against a fake host, a preference store and
 * a fake login service. In one direction a test changes fields of the host, calls publish() and
 * reads what labels, buttons and pickers show. In the other it clicks a control or emits its
 * signal, then reads the host's recorded calls or the stored settings. Changing a host field does
 * nothing visible until publish() is called. Tests of size, wrapping and scrolling also show the
 * window and let the event loop run, because geometry is settled only after layout.
 */
#include "clipped_texts.h"
#include "fake_settings_host.h"
#include "notebook_fakes.h"
#include "time_scale.h"
#include "model/settings/capture_preferences.h"
#include "model/settings/login_launch_model.h"
#include "views/settings/project_settings_page.h"
#include "views/settings/settings_view.h"
#include "views/settings/storage_policy_section.h"
#include "views/common/form_section.h"
#include "util/backup_error.h"

#include <QAccessible>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QStackedWidget>
#include <gtest/gtest.h>

using namespace glimmerpad;
using namespace settingstest;

namespace {

// Acts as a login service that grants each request at once and records it in order. A test can
// also assign the status directly, to stand for a change made outside the app.
struct FakeLaunch : LoginLaunchService {
    LoginLaunchStatus current = LoginLaunchStatus::notRegistered;
    QStringList calls;
    LoginLaunchStatus status() const override { return current; }
    void registerLaunch() override {
        calls << "register";
        current = LoginLaunchStatus::enabled;
    }
    void unregisterLaunch() override {
        calls << "unregister";
        current = LoginLaunchStatus::notRegistered;
    }
    void openSettings() override { calls << "open"; }
};

class SettingsViewTest : public ::testing::Test {
protected:
    // Looks the page up on each call, so it follows a page switch, while a pointer kept from
    // before the switch still names the old page.
    QWidget* currentPage() const { return view.findChild<QStackedWidget*>()->currentWidget(); }
    // Finds the lines of hidden pages as well, hence one for each page.
    QList<QLabel*> errorLines() const { return view.findChildren<QLabel*>("settingsErrorLine"); }

    FakeSettingsHost host;
    CapturePreferences preferences{host.settings};
    FakeLaunch launch;
    // Declared last because it is built from the three members above: it is constructed after them
    // and destroyed before them.
    SettingsView view{host, preferences, launch};
};

}  // namespace

// Every page ends with the error line; a refusal of the library section (a
// backup over the 512 MiB limit) shows on "일반" alone, not under another
// page's own texts.
TEST_F(SettingsViewTest, ThePageBarSelectsOnePageAndEveryPageEndsWithTheErrorLine) {
    // A new view opens on this page. Tests that call currentPage() without setPage() rely on it.
    EXPECT_EQ(view.page(), "캡처");
    const QStringList names = SettingsView::pageNames();
    EXPECT_EQ(names, (QStringList{"캡처", "전달", "프로젝트", "Linear", "일반"}));
    auto bar = [&](const QString& name) { return buttonNamed<QPushButton>(&view, name); };
    EXPECT_EQ(bar("캡처")->accessibleDescription(), "선택됨");
    EXPECT_EQ(bar("일반")->accessibleDescription(), "");

    ASSERT_EQ(errorLines().size(), 5);
    // The window is not shown in this test, so isVisible() would be false for each label.
    // isVisibleTo() tells whether the line would appear if the window did.
    for (const QLabel* line : errorLines()) EXPECT_FALSE(line->isVisibleTo(&view) && !line->isHidden());
    // The flag says whether the error belongs to the library section. The first error is to show
    // on five pages, the second on one.
    const struct {
        QString error;
        bool libraries;
    } errors[] = {
        {QStringLiteral("메모를 저장하지 못했습니다."), false},
        {QStringLiteral("파일 하나의 백업 한도(512 MiB)보다 큰 파일이 있어 백업하지 않았습니다: images/a.png"), true},
    };
    for (const auto& [error, libraries] : errors) {
        SCOPED_TRACE(error.toStdString());
        host.error = error;
        host.librariesError = libraries;
        host.publish();
        for (const QString& name : names) {
            bar(name)->click();
            EXPECT_EQ(view.page(), name);
            // The size must hold on each page even while the error line takes up room.
            EXPECT_EQ(view.size(), QSize(600, 620));
            EXPECT_TRUE(bar(name)->isChecked());
            EXPECT_EQ(bar(name)->accessibleDescription(), "선택됨");
            const QLabel* line = currentPage()->findChild<QLabel*>("settingsErrorLine");
            ASSERT_TRUE(line);
            // A general error belongs to the page being looked at, whichever it is. A library
            // error belongs to "일반", so on the other four pages the line must be hidden.
            const bool own = !libraries || name == QStringLiteral("일반");
            EXPECT_EQ(shows(currentPage(), line), own) << name.toStdString();
            // The text is compared too: a hidden line must be emptied, or the first error would
            // linger in it once the second is published.
            EXPECT_EQ(line->text(), own ? error : QString()) << name.toStdString();
            // Errors quote file names and titles, and plain text keeps characters in them from
            // being read as markup.
            EXPECT_EQ(line->textFormat(), Qt::PlainText);
            EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }
    bar("일반")->click();  // the selected one again: nothing changes
    EXPECT_EQ(view.page(), "일반");
    // Clearing the error is checked on the page that was showing it, so the line has to go away
    // without a page switch.
    host.error.reset();
    host.librariesError = false;
    host.publish();
    EXPECT_FALSE(shows(currentPage(), currentPage()->findChild<QLabel*>("settingsErrorLine")));
}

// A refusal said at the foot of a long page (the 512 MiB backup limit, asked
// by the page's own button near its top) is scrolled into sight.
TEST_F(SettingsViewTest, ANewErrorIsScrolledIntoSightOnTheShownPage) {
    view.setPage("일반");
    view.show();
    auto* scroll = qobject_cast<QScrollArea*>(currentPage());
    ASSERT_NE(scroll, nullptr);
    const QLabel* line = currentPage()->findChild<QLabel*>("settingsErrorLine");
    // Published once the page is already showing, since it is the arrival of an error that must
    // scroll the page.
    host.error = QString("파일 하나의 백업 한도(512 MiB)보다 큰 파일이 있어 백업하지 않았습니다: images/a.png");
    host.librariesError = true;
    host.publish();
    // Maps the label's top left corner into the viewport and asks for both edges: a label whose
    // top is in sight but whose last line runs below the viewport does not count.
    const auto inSight = [&] {
        const QPoint at = line->mapTo(scroll->viewport(), QPoint());
        return at.y() >= 0 && at.y() + line->height() <= scroll->viewport()->height();
    };
    // The label gets its height from a later layout pass, so the position is polled until it holds
    // or the scaled time limit runs out.
    EXPECT_TRUE(QTest::qWaitFor(inSight, quillstone::testing::scaled(5000)));
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);  // the page is taller than its window
}

// A screen reader reads the page bar as a list of page tabs (not check
// boxes), the shown page's tab selected, and switches pages by pressing a tab.
TEST_F(SettingsViewTest, ThePageBarReadsAsPageTabsThatAScreenReaderPresses) {
    const QStringList names = SettingsView::pageNames();
    // Asks for the interface a screen reader would be given, so the roles and names below are the
    // ones announced and not widget properties.
    QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(view.findChild<QFrame*>("pageBar"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->role(), QAccessible::PageTabList);
    ASSERT_EQ(tabs->childCount(), names.size());
    // The view starts on "캡처", so each of these presses really changes the page, and the last one
    // leads back to the first.
    for (const QString& pressed : {QStringLiteral("전달"), QStringLiteral("일반"), QStringLiteral("캡처")}) {
        SCOPED_TRACE(pressed.toStdString());
        QAccessibleInterface* press = nullptr;
        for (int i = 0; i < tabs->childCount(); ++i)
            if (tabs->child(i)->text(QAccessible::Name) == pressed) press = tabs->child(i);
        ASSERT_NE(press, nullptr);
        ASSERT_NE(press->actionInterface(), nullptr);
        // Goes through the accessible press action instead of click(), as a reader does. A tab
        // that looked right but offered no such action would fail above.
        press->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(view.page(), pressed);
        for (int i = 0; i < tabs->childCount(); ++i) {
            QAccessibleInterface* tab = tabs->child(i);
            SCOPED_TRACE(tab->text(QAccessible::Name).toStdString());
            EXPECT_EQ(tab->text(QAccessible::Name), names[i]);
            EXPECT_EQ(tab->role(), QAccessible::PageTab);
            // Checked for each tab, so the tab selected before must have lost its state as well.
            EXPECT_EQ(bool(tab->state().selected), names[i] == pressed);
            // The buttons underneath are checkable, as the first test shows with isChecked().
            // Passing that on would have them announced as check boxes.
            EXPECT_FALSE(tab->state().checkable);
        }
    }
}

TEST_F(SettingsViewTest, CaptureAndDeliveryControlsStoreTheirPreferencesAtOnce) {
    buttonNamed(&view, "창 그림자 포함")->click();
    EXPECT_TRUE(preferences.includesWindowShadow());
    EXPECT_EQ(host.settings.value("capture.includesWindowShadow").toString(), "true");

    // While the host cannot manage, resetting is off but registering again must still work:
    // click() does nothing on a disabled button, so "retryShortcuts" in the calls below proves it
    // was enabled.
    host.canManage = false;
    host.shortcutMessageText = QString("단축키를 등록하지 못했습니다.");
    host.publish();
    EXPECT_FALSE(buttonNamed(&view, "단축키 초기화…")->isEnabled());
    EXPECT_TRUE(showsText(currentPage(), "단축키를 등록하지 못했습니다."));
    buttonNamed(&view, "단축키 다시 등록")->click();
    host.canManage = true;
    host.publish();
    // The click returns with the confirmation open, so the box can be found as a child of the view
    // and answered here. The reset is to be recorded after its own button is pressed.
    buttonNamed(&view, "단축키 초기화…")->click();
    auto* box = view.findChild<QMessageBox*>("shortcutResetConfirmation");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "단축키를 기본값으로 초기화할까요?");
    buttonNamed(box, "단축키 초기화")->click();
    EXPECT_EQ(host.calls, (QStringList{"retryShortcuts", "resetShortcuts"}));

    view.setPage("전달");
    EXPECT_TRUE(showsText(currentPage(), "앱 보관함에 저장") ||
                currentPage()->findChild<LimitedLabel*>()->text() == "앱 보관함에 저장");
    auto* format = currentPage()->findChild<QComboBox*>();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->itemText(0), "MD 문서");
    EXPECT_EQ(format->itemText(1), "한 장의 이미지");
    format->setCurrentIndex(1);
    // A combo box emits activated() for a choice by the user and not for setCurrentIndex(), so the
    // test sends it by hand. The same goes for the other pickers in these tests.
    emit format->activated(1);
    EXPECT_EQ(host.settings.value("capture.outputFormat").toString(), "image");

    QList<QLineEdit*> names = currentPage()->findChildren<QLineEdit*>();
    ASSERT_EQ(names.size(), 2);
    names[0]->clear();
    // clear() does not emit textEdited(), which stands for typing, so it is sent by hand too.
    emit names[0]->textEdited(QString());
    EXPECT_EQ(preferences.documentNamePattern(), "");
    // An emptied pattern is a value of its own: the key must be present with an empty text, not
    // removed so that a default comes back.
    EXPECT_TRUE(host.settings.contains("capture.documentNamePattern"));

    QList<QPlainTextEdit*> templates = currentPage()->findChildren<QPlainTextEdit*>();
    ASSERT_EQ(templates.size(), 3);
    EXPECT_EQ(templates[0]->toPlainText(), CapturePreferences::kDefaultPromptTemplate);  // both lines shown
    // setPlainText() emits textChanged() itself, so nothing has to be sent by hand here.
    templates[1]->setPlainText("{index}. {note}");
    EXPECT_EQ(preferences.documentTextTemplate(), "{index}. {note}");
}

// Follows the three pickers from default keys through published ones to a refused choice. A
// missing entry in the host's map and an empty one mean different things: the first shows the
// default letter, the second shows no key.
TEST_F(SettingsViewTest, ShortcutPickersShowTheKeysInForce) {
    QList<QComboBox*> pickers = currentPage()->findChildren<QComboBox*>();
    ASSERT_EQ(pickers.size(), 3);
    QStringList shown;
    for (const QComboBox* picker : pickers) shown << picker->accessibleName() + "=" + picker->currentText();
    // Nothing in the model's map yet: the default letters.
    EXPECT_EQ(shown, (QStringList{"영역 캡처=Ctrl+Alt+Super+C", "빠른 메모=Ctrl+Alt+Super+N",
                                  "같은 영역 다시 캡처=Ctrl+Alt+Super+R"}));
    EXPECT_EQ(pickers[0]->itemText(0), "지정 안 함");
    // The entry for no key, plus 26 keys.
    EXPECT_EQ(pickers[0]->count(), 27);
    // A screen reader on Linux reads a drop-down's value as its name and
    // finds what it is for through the label relation.
    for (QComboBox* picker : pickers) {
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(picker);
        ASSERT_NE(access, nullptr);
        QStringList labels;
        for (const auto& [other, relation] : access->relations(QAccessible::Label))
            labels << other->text(QAccessible::Name);
        // Exactly one label must be related to each picker, and its name must be the picker's own.
        EXPECT_EQ(labels, QStringList{picker->accessibleName()});
    }

    // The third command is left out of the map on purpose, so its picker keeps the default R,
    // which the refusal below relies on.
    host.keys = {{ShortcutCommand::region, ""}, {ShortcutCommand::note, "K"}};
    host.publish();
    EXPECT_EQ(pickers[0]->currentText(), "지정 안 함");
    EXPECT_EQ(pickers[1]->currentText(), "Ctrl+Alt+Super+K");

    pickers[2]->setCurrentIndex(0);
    emit pickers[2]->activated(0);
    // Nothing follows the last colon because choosing the first entry sends an empty key.
    EXPECT_EQ(host.calls, QStringList{"setGlobalShortcut:repeatRegion:"});
    EXPECT_EQ(pickers[2]->currentText(), "Ctrl+Alt+Super+R");  // refused by the fake: the key in force shows

    // These pickers follow canEdit, whereas the reset button in the test before follows canManage.
    host.canEdit = false;
    host.publish();
    for (const QComboBox* picker : pickers) EXPECT_FALSE(picker->isEnabled());
}

TEST_F(SettingsViewTest, ProjectRowsShowTheFolderInForceAndTheSlotPickers) {
    host.projectList = {{"P1", "개인", std::nullopt, std::nullopt}, {"P2", "업무", std::nullopt, std::nullopt}};
    host.slots_ = {{"P2", 3}};
    host.publish();
    auto chooser = std::make_shared<fakes::FakeFileChooser>();
    // One prepared answer stands in for the folder dialog, so one choice can be made in this test.
    chooser->openAnswers = {{"/srv/업무"}};
    preferences.setFileChooser(chooser);
    view.setPage("프로젝트");
    QWidget* page = currentPage();
    EXPECT_EQ(page->findChildren<LimitedLabel*>().size(), 2);
    for (const LimitedLabel* folder : page->findChildren<LimitedLabel*>()) EXPECT_EQ(folder->text(), "앱 보관함");
    // The button for going back to the default place exists just for a project with a folder of
    // its own, so at first there is none to find.
    EXPECT_EQ(buttonNamed(page, "기본 위치 사용"), nullptr);

    QList<QComboBox*> pickers = page->findChildren<QComboBox*>();
    ASSERT_EQ(pickers.size(), 2);
    EXPECT_EQ(pickers[0]->currentText(), "지정 안 함");
    EXPECT_EQ(pickers[1]->currentText(), "Ctrl+Alt+Super+3");
    // The entry for no slot plus nine slots, which makes an entry's index equal its slot number:
    // activated(3) below asks for slot 3.
    EXPECT_EQ(pickers[1]->count(), 10);
    emit pickers[0]->activated(3);
    EXPECT_EQ(host.calls, QStringList{"setShortcut:P1:3"});
    EXPECT_EQ(pickers[0]->currentText(), "지정 안 함");  // the fake refused it: the slot in force shows

    // Choosing a folder for the second project.
    QList<QAbstractButton*> choose;
    // Both rows have a button with this text, so they are collected in row order, and the second
    // belongs to P2.
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
        if (button->text() == "위치 선택…") choose << button;
    ASSERT_EQ(choose.size(), 2);
    choose[1]->click();
    // Widgets dropped with deleteLater() stay children until their deletion event is delivered,
    // which normally needs a return to the event loop. Delivering it here keeps old rows out of
    // the searches that follow.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList shown;
    for (const LimitedLabel* folder : page->findChildren<LimitedLabel*>()) shown << folder->text();
    EXPECT_EQ(shown, (QStringList{"앱 보관함", "/srv/업무"}));
    ASSERT_TRUE(buttonNamed(page, "기본 위치 사용"));
    buttonNamed(page, "기본 위치 사용")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(buttonNamed(page, "기본 위치 사용"), nullptr);

    host.canEdit = false;
    host.publish();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Searched for again, because the pickers found earlier may have been replaced along with
    // their rows.
    for (const QComboBox* picker : page->findChildren<QComboBox*>()) EXPECT_FALSE(picker->isEnabled());
}

// A project's name, however long and without a blank (up to the 200
// characters a name may have), wraps whole beside its controls on the
// 프로젝트 page, whether the names came while it was shown or while another
// page was: every 위치 선택…, 기본 위치 사용 and slot picker stays whole and
// within the window, which keeps its width.
TEST_F(SettingsViewTest, LongProjectNamesWrapBesideTheirControls) {
    auto chooser = std::make_shared<fakes::FakeFileChooser>();
    chooser->openAnswers = {{"/srv/긴 프로젝트"}};
    preferences.setFileChooser(chooser);
    view.setPage("캡처");
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // For 40 the names are published while another page shows. The page is not switched back
    // afterwards, so 60 and 200 arrive while the project page is in view.
    for (const int length : {40, 60, 200}) {
        SCOPED_TRACE(length);
        // One Hangul syllable repeated: a wide text with no blank at which it could break.
        const QString name(length, QChar(0xD55C));
        host.projectList = {{"P1", name, std::nullopt, std::nullopt}, {"P2", "업무", std::nullopt, std::nullopt}};
        host.slots_ = {{"P1", 2}};
        host.publish();
        QTest::qWait(20);
        view.setPage("프로젝트");  // the first names came while it was hidden
        auto* scroll = qobject_cast<QScrollArea*>(currentPage());
        ASSERT_NE(scroll, nullptr);
        // The folder is chosen in the first round and stays in the preferences, so later rounds
        // skip this. That also fits the single answer the chooser holds.
        if (!buttonNamed(currentPage(), "기본 위치 사용")) {
            buttonNamed(currentPage(), "위치 선택…")->click();  // the long-named project's own folder
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QTest::qWait(50);  // laid out, and wrapped at the width it was given
        const int shown = scroll->viewport()->width();
        EXPECT_EQ(view.width(), 600);
        // Content wider than the viewport would have to be scrolled sideways.
        EXPECT_LE(scroll->widget()->width(), shown);
        QList<QWidget*> controls;
        for (QPushButton* button : currentPage()->findChildren<QPushButton*>())
            if (button->text() == "위치 선택…" || button->text() == "기본 위치 사용") controls << button;
        for (QComboBox* picker : currentPage()->findChildren<QComboBox*>()) controls << picker;
        // Two buttons for choosing a place, one for the default place (P1 has its own folder, P2
        // has none) and two slot pickers.
        ASSERT_EQ(controls.size(), 5);
        for (QWidget* control : controls) {
            // Taken in viewport coordinates, so the limits below are what the user can see and not
            // the extent of the scrolled content.
            const QRect at(control->mapTo(scroll->viewport(), QPoint()), control->size());
            EXPECT_GE(at.left(), 0) << control->metaObject()->className();
            EXPECT_LE(at.right(), shown) << control->metaObject()->className();
            // Lying within the window is not enough: a control squeezed below its size hint would
            // pass the two checks above and still cut its text.
            EXPECT_GE(control->width(), control->sizeHint().width()) << control->metaObject()->className();
        }
        for (const QString& clipped : clipping::clippedTexts(currentPage())) ADD_FAILURE() << clipped.toStdString();
        // The name whole (the places to break aside), twice: by its folder and by its picker.
        int names = 0;
        // Zero-width spaces mark where the name may break. They are removed before comparing,
        // since they are not part of the name.
        for (const QLabel* label : currentPage()->findChildren<QLabel*>())
            if (QString(label->text()).remove(QChar(0x200B)) == name && label->isVisible()) ++names;
        EXPECT_EQ(names, 2);
    }
}

TEST_F(SettingsViewTest, TheGeneralPageFollowsLoginLaunchAndBackups) {
    view.setPage("일반");
    QWidget* page = currentPage();
    EXPECT_TRUE(showsText(page, "로그인할 때 자동으로 실행하지 않습니다."));
    EXPECT_FALSE(shows(page, buttonNamed(page, "자동 시작 폴더 열기")));
    // The fake turns to enabled within this call, and the box and the sentence below must follow
    // without an explicit refresh.
    buttonNamed(page, "로그인할 때 실행")->click();
    EXPECT_EQ(launch.calls, QStringList{"register"});
    EXPECT_TRUE(buttonNamed(page, "로그인할 때 실행")->isChecked());
    EXPECT_TRUE(showsText(page, "다음 로그인부터 글리머패드를 실행합니다."));

    launch.current = LoginLaunchStatus::requiresApproval;  // changed outside; read on activation or show
    view.login().refresh();
    // Registered but awaiting approval counts as off in the box. The page offers to open the
    // autostart folder and to withdraw the registration instead.
    EXPECT_FALSE(buttonNamed(page, "로그인할 때 실행")->isChecked());
    EXPECT_TRUE(shows(page, buttonNamed(page, "자동 시작 폴더 열기")));
    buttonNamed(page, "자동 시작 폴더 열기")->click();
    buttonNamed(page, "로그인 실행 등록 취소")->click();
    EXPECT_EQ(launch.calls, (QStringList{"register", "open", "unregister"}));

    // The library picker is the first combo box of this page, a position other tests here rely on
    // as well.
    auto* library = page->findChildren<QComboBox*>().first();
    EXPECT_EQ(library->count(), 1);
    EXPECT_EQ(library->currentText(), "기본 보관함");
    host.canManage = false;
    host.backingUp = true;
    host.status = QString("원본과 메모 백업 중");
    host.publish();
    EXPECT_FALSE(library->isEnabled());
    EXPECT_FALSE(buttonNamed(page, "백업 복원…")->isEnabled() && buttonNamed(page, "백업 복원…")->isEnabledTo(page));
    EXPECT_TRUE(showsText(page, "원본과 메모 백업 중"));
    // Running at login does not touch the library, so it stays available during a backup.
    EXPECT_TRUE(buttonNamed(page, "로그인할 때 실행")->isEnabled());
}

// The library picker widens for a restored library's title, whole while it
// is of a usual length; one titled after a backup with a long file name
// without a blank is cut with "…" (whole in the tool tip), and the page keeps
// the window's width with the picker in sight.
TEST_F(SettingsViewTest, TheLibraryPickerWidensForARestoredLibrarysTitleWithinThePage) {
    view.setPage("일반");
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* scroll = qobject_cast<QScrollArea*>(currentPage());
    ASSERT_NE(scroll, nullptr);
    auto* library = currentPage()->findChildren<QComboBox*>().first();
    const QString id = "6F1C2A34-7D55-4E0B-9A1F-2B3C4D5E6F70";
    const struct {
        QString title;
        bool whole;
    } cases[] = {
        {"복원 · 2026. 12. 12. 오후 8:50:00", true},
        {"복원 · " + QString(100, QChar(0xD55C)) + " · 2026. 12. 12. 오후 8:50:00", false},
    };
    for (const auto& [title, whole] : cases) {
        SCOPED_TRACE(title.toStdString());
        // Rebuilt from the built-in first entry each time, so the second case replaces the
        // restored library instead of adding a third. Its ID stays the same, and the picker has to
        // notice that the title alone changed.
        host.libraryList = {host.libraryList.first(), {id, title, "/tmp/restored"}};
        host.libraryID = id;
        host.publish();
        QTest::qWait(50);
        EXPECT_EQ(library->currentText() == title, whole);
        if (whole) {
            EXPECT_GE(library->width(), library->fontMetrics().horizontalAdvance(title));
        } else {
            EXPECT_TRUE(library->currentText().endsWith(QStringLiteral("…")));
            // What is cut on screen must still reach a screen reader whole.
            EXPECT_EQ(library->accessibleDescription(), title);
        }
        // Checked for both titles: the long one must lower the size hint itself, not merely be
        // squeezed by the page.
        EXPECT_GE(library->width(), library->sizeHint().width());
        const int shown = scroll->viewport()->width();
        EXPECT_LE(scroll->widget()->width(), shown);
        EXPECT_LE(QRect(library->mapTo(scroll->viewport(), QPoint()), library->size()).right(), shown);
    }
}

// A restore refused for a damaged image quotes its work's title whole, as
// the sidebar and the alert do: a long title without a blank wraps within the
// page, which keeps the window's width, and every control stays in sight.
TEST_F(SettingsViewTest, ARefusalQuotingALongTitleWrapsWithinTheGeneralPage) {
    view.setPage("일반");
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* scroll = qobject_cast<QScrollArea*>(currentPage());
    ASSERT_NE(scroll, nullptr);
    QLabel* line = currentPage()->findChild<QLabel*>("settingsErrorLine");
    for (const int length : {40, 60, 200}) {
        SCOPED_TRACE(length);
        // Built by the code that words real refusals, so the text around the title has its true
        // length.
        const QString refusal = quillstone::BackupError::damagedFile(QStringLiteral("images/a.png"))
                                    .refusingRestore(QString(length, QChar(0xD55C)))
                                    .description();
        host.error = refusal;
        host.librariesError = true;
        host.publish();
        QTest::qWait(50);  // laid out, and wrapped at the width it was given
        const int shown = scroll->viewport()->width();
        EXPECT_LE(scroll->widget()->width(), shown);
        // Whole (the places to break aside), on lines within the label.
        EXPECT_EQ(QString(line->text()).remove(QChar(0x200B)), refusal);
        // Measures the text wrapped at the label's own width. A run that cannot break gives a
        // rectangle wider than that, which is how a cut title shows up. The height of 100000 is
        // just ample room.
        const int width = line->contentsRect().width();
        EXPECT_LE(QFontMetrics(line->font()).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, line->text()).width(),
                  width);
        // A wrapped label needs more height as its lines grow in number. With less than this the
        // last lines would be cut off.
        EXPECT_GE(line->height(), line->heightForWidth(line->width()));
        // The accessible name is compared as it is, so the break marks must not get into it.
        EXPECT_EQ(line->accessibleName(), refusal);
        for (QWidget* control : {static_cast<QWidget*>(buttonNamed<QAbstractButton>(currentPage(), "백업 만들기")),
                                 static_cast<QWidget*>(buttonNamed<QAbstractButton>(currentPage(), "백업 복원…")),
                                 static_cast<QWidget*>(currentPage()->findChildren<QComboBox*>().first())}) {
            ASSERT_NE(control, nullptr);
            const QRect at(control->mapTo(scroll->viewport(), QPoint()), control->size());
            EXPECT_GE(at.left(), 0) << control->metaObject()->className();
            EXPECT_LE(at.right(), shown) << control->metaObject()->className();
        }
    }
}

TEST_F(SettingsViewTest, TheStoragePolicyShowsReportsAndInspectsOnANewDayCount) {
    view.setPage("일반");
    QWidget* page = currentPage();
    auto* locations = page->findChildren<DisclosureGroup*>().first();
    // The folder rows lie inside this group, and a closed group would hide them whatever the host
    // reports.
    locations->setExpanded(true);
    EXPECT_FALSE(showsText(page, "미리보기 캐시"));
    EXPECT_FALSE(shows(page, buttonNamed(page, "보관함 폴더를 파일 관리자에서 보기")));
    host.libraryFolder = QString("/home/u/.local/share/Glimmerpad");
    // The amounts to subtract exceed the totals here: 3 - 5 previews and 3000 - 9000 bytes. Both
    // must show as 0 and not as negative numbers.
    host.report = quillstone::PreviewRetentionReport{3, 3000, 1, 2, 0, 5, 9000, 0};
    host.retentionMessageText = QString("미리보기 보관 상태를 확인했습니다.");
    host.publish();
    // The size is formatted in the Korean locale explicitly, so the expected text does not depend
    // on the locale of the machine.
    EXPECT_TRUE(showsText(page, "정리 가능 0개 · " + QLocale(QLocale::Korean).formattedDataSize(0, 1, QLocale::DataSizeSIFormat)));
    EXPECT_TRUE(showsText(page, "보호 중 1개 · 최근 사용 2개 · 이전 형식·확인 불가 0개"));
    EXPECT_TRUE(showsText(page, "미리보기 보관 상태를 확인했습니다."));
    EXPECT_TRUE(showsText(page, "/home/u/.local/share/Glimmerpad"));
    // The cache folder has not been set, so its row stays away even though the library's is now
    // shown.
    EXPECT_FALSE(showsText(page, "미리보기 캐시"));
    buttonNamed(page, "보관함 폴더를 파일 관리자에서 보기")->click();
    // Takes the call off the list, so the check for an empty list below sees just what the cleanup
    // switch causes.
    EXPECT_EQ(host.calls.takeLast(), "revealLibrary");
    // What can be cleaned up is the total less the excluded part: 10 - 4 = 6 previews and
    // 2,500,000 - 500,000 = 2,000,000 bytes.
    EXPECT_EQ(StoragePolicySection::eligibleLine({10, 2'500'000, 0, 0, 0, 4, 500'000, 0}),
              "정리 가능 6개 · " + QLocale(QLocale::Korean).formattedDataSize(2'000'000, 1, QLocale::DataSizeSIFormat));

    buttonNamed(page, "미리보기 자동 정리")->click();  // starts nothing
    EXPECT_TRUE(host.retention.automaticCleanup());
    EXPECT_TRUE(host.calls.isEmpty());
    auto* days = page->findChild<QComboBox*>();
    // The first combo box is the library picker, so the right one is found by its accessible name.
    // Without a match the check for "30일" fails.
    for (QComboBox* combo : page->findChildren<QComboBox*>())
        if (combo->accessibleName() == "사용하지 않은 기간") days = combo;
    EXPECT_EQ(days->currentText(), "30일");
    emit days->activated(2);
    EXPECT_EQ(host.retention.unusedDays(), 90);
    // A new day count changes which previews may go, so the report on show is out of date and is
    // asked for again at once.
    EXPECT_EQ(host.calls, QStringList{"refreshPreviewRetention"});

    // During maintenance the settings that steer it are locked, while the button to stop it must
    // appear and work.
    host.maintaining = true;
    host.canManage = false;
    host.publish();
    EXPECT_FALSE(days->isEnabled());
    EXPECT_FALSE(buttonNamed(page, "정리 대상 확인")->isEnabled());
    ASSERT_TRUE(shows(page, buttonNamed(page, "중단")));
    buttonNamed(page, "중단")->click();
    EXPECT_EQ(host.calls.last(), "cancelPreviewMaintenance");
}

// Every page of the settings window shows each of its texts whole, the
// backup button's menu arrow beside its text rather than over it.
TEST_F(SettingsViewTest, NoTextIsClippedOnAnyPage) {
    view.show();
    for (const QString& name : SettingsView::pageNames()) {
        SCOPED_TRACE(name.toStdString());
        buttonNamed<QPushButton>(&view, name)->click();
        // Runs the layout of the page just switched to, since the texts are measured against their
        // laid-out size.
        QCoreApplication::processEvents();
        // Each clipped text is a failure of its own and does not stop the loop, so one run lists
        // them for the five pages.
        for (const QString& clipped : clipping::clippedTexts(currentPage())) ADD_FAILURE() << clipped.toStdString();
    }
}
