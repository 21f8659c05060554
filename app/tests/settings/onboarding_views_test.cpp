#include "clipped_texts.h"
#include "fake_settings_host.h"
#include "notebook_fakes.h"
#include "model/settings/capture_preferences.h"
#include "model/settings/onboarding_model.h"
#include "views/onboarding/capture_onboarding_view.h"
#include "views/onboarding/capture_permission_help.h"

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace glimmerpad;
using namespace settingstest;

namespace {

// Member order carries the setup: the flags come before `onboarding`, whose callbacks read them,
// and `view` comes last because it uses both models and must be destroyed before them.
class OnboardingViewTest : public ::testing::Test {
protected:
    OnboardingViewTest() {
        // The prepared answer for the folder dialog, so choosing a folder opens no real window.
        chooser->openAnswers = {{"/home/사용자/캡처 모음"}};
        preferences.setFileChooser(chooser);
    }

    void click(const QString& text) {
        QAbstractButton* button = buttonNamed(view.get(), text);
        ASSERT_TRUE(button) << text.toStdString();
        // `click()` also fires on a hidden button, so without this check a test could press
        // something the current page does not offer.
        ASSERT_TRUE(shows(view.get(), button)) << text.toStdString();
        button->click();
    }

    std::shared_ptr<fakes::FakeFileChooser> chooser = std::make_shared<fakes::FakeFileChooser>();
    QTemporaryDir dir;
    QSettings settings{dir.filePath("Glimmerpad.ini"), QSettings::IniFormat};
    // Read anew at each check. Changing it does nothing until the model asks again through a
    // click, `refreshPermission()` or a shown card.
    bool access = false;
    // The result a display reconnect will report; false makes it fail.
    bool reset = true;
    int requests = 0;
    OnboardingModel onboarding{settings,
                               {[this] { return access; }, [this] { ++requests; return access; }, {},
                                [this] { return reset; }}};
    CapturePreferences preferences{settings};
    int captures = 0;
    int quickNotes = 0;
    std::unique_ptr<CaptureOnboardingView> view = std::make_unique<CaptureOnboardingView>(
        onboarding, preferences, CaptureOnboardingView::Actions{[this] { ++captures; }, [this] { ++quickNotes; }});
};

}  // namespace

// Walks the whole guide, including a check that fails and access that is lost again on the last
// page.
TEST_F(OnboardingViewTest, PagesFollowTheStepAndTheRequest) {
    EXPECT_TRUE(showsText(view.get(), "1 / 3"));
    EXPECT_TRUE(showsText(view.get(), "계정 없이, 이 컴퓨터에 저장됩니다."));
    EXPECT_FALSE(showsText(view.get(), "/home/사용자/캡처 모음"));

    click("시작하기");
    EXPECT_TRUE(showsText(view.get(), "2 / 3"));
    EXPECT_TRUE(showsText(view.get(), "화면 캡처에는 X11 세션이 필요합니다. 캡처는 직접 선택한 화면에만 사용합니다."));
    EXPECT_TRUE(shows(view.get(), buttonNamed(view.get(), "캡처 가능 여부 확인")));
    // The guide and the repeat check appear only after a first check has failed.
    EXPECT_FALSE(shows(view.get(), buttonNamed(view.get(), "X11 세션 안내")));
    EXPECT_FALSE(shows(view.get(), buttonNamed(view.get(), "캡처 가능 여부 다시 확인")));

    click("캡처 가능 여부 확인");  // asked, still no X11 session
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(shows(view.get(), buttonNamed(view.get(), "캡처 가능 여부 확인")));
    EXPECT_TRUE(showsText(view.get(), "X11 세션에서 앱을 열면 상태를 확인합니다. X11 세션인데도 인식되지 않으면 앱을 "
                                      "종료하고 다시 열어 주세요."));
    // The guide explains how to start an X11 session; nothing reads as an error.
    EXPECT_FALSE(showsText(view.get(), OnboardingModel::kSessionGuide));
    click("X11 세션 안내");
    EXPECT_TRUE(showsText(view.get(), OnboardingModel::kSessionGuide));
    EXPECT_FALSE(showsText(view.get(), OnboardingModel::kSettingsFailed));
    EXPECT_EQ(onboarding.settingsError(), std::nullopt);
    // Only visible texts are searched, for the words "허용" and "권한". Buttons need their own loop
    // because they are not labels.
    for (QLabel* label : view->findChildren<QLabel*>())
        if (shows(view.get(), label)) {
            EXPECT_FALSE(label->text().contains(QStringLiteral("허용"))) << label->text().toStdString();
            EXPECT_FALSE(label->text().contains(QStringLiteral("권한"))) << label->text().toStdString();
        }
    for (QAbstractButton* button : view->findChildren<QAbstractButton*>())
        if (shows(view.get(), button)) {
            EXPECT_FALSE(button->text().contains(QStringLiteral("허용"))) << button->text().toStdString();
            EXPECT_FALSE(button->text().contains(QStringLiteral("권한"))) << button->text().toStdString();
        }

    access = true;
    click("캡처 가능 여부 다시 확인");
    EXPECT_TRUE(showsText(view.get(), "3 / 3"));
    EXPECT_TRUE(showsText(view.get(), "다시 열 때는 트레이의 글리머패드를 누르거나 앱을 다시 실행하세요. 단축키는 설정에서 "
                                      "확인하고 바꿀 수 있습니다."));

    access = false;  // lost again: the first capture is refused silently
    click("첫 캡처 하기");
    // The lost access is noticed on the click: no capture starts, the guide returns to step 2 and
    // is not marked as completed.
    EXPECT_EQ(captures, 0);
    EXPECT_TRUE(showsText(view.get(), "2 / 3"));
    EXPECT_FALSE(onboarding.hasCompleted());

    access = true;
    // Makes the model see the regained access, which brings back the last page; `click()` would
    // fail on its button otherwise.
    onboarding.refreshPermission();
    click("첫 캡처 하기");
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(quickNotes, 0);
    EXPECT_TRUE(onboarding.hasCompleted());
}

TEST_F(OnboardingViewTest, NotesFirstEndsTheGuideAndTheFolderLineFollowsThePreference) {
    click("캡처·문서 저장 위치 선택…");
    EXPECT_EQ(preferences.exportFolder(), "/home/사용자/캡처 모음");
    // The label shows the preference's value, so the choice must travel from the dialog through
    // `preferences` back to the view.
    EXPECT_EQ(view->findChild<LimitedLabel*>()->text(), "/home/사용자/캡처 모음");
    EXPECT_TRUE(shows(view.get(), view->findChild<LimitedLabel*>()));

    onboarding.begin();
    click("지금은 메모부터 시작");
    EXPECT_EQ(quickNotes, 1);
    EXPECT_EQ(captures, 0);
    EXPECT_TRUE(onboarding.hasCompleted());
}

TEST_F(OnboardingViewTest, TheReconnectConfirmationAsksFirst) {
    // These two calls reach the "asked, no access" state through the model, without clicking
    // through the pages.
    onboarding.begin();
    onboarding.requestScreenAccess();
    // With a failing reconnect, an error appears exactly when one was attempted. That makes the
    // check after "취소" meaningful.
    reset = false;
    click("X11 세션인데 인식되지 않나요?");
    auto* box = view->findChild<QMessageBox*>("reconnectConfirmation");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "디스플레이 연결을 다시 확인할까요?");
    EXPECT_EQ(box->informativeText(), "X11 디스플레이에 다시 연결해 화면을 읽을 수 있는지 확인합니다.");
    buttonNamed(box, "취소")->click();
    EXPECT_EQ(onboarding.settingsError(), std::nullopt);

    click("X11 세션인데 인식되지 않나요?");
    QMessageBox* second = nullptr;
    // The cancelled box may still be a child awaiting deletion, so the name alone could find the
    // old one; the visible box is the new one.
    for (QMessageBox* candidate : view->findChildren<QMessageBox*>("reconnectConfirmation"))
        if (candidate->isVisible()) second = candidate;
    ASSERT_TRUE(second);
    buttonNamed(second, "다시 연결")->click();
    EXPECT_EQ(onboarding.settingsError(), OnboardingModel::kReconnectFailed);
}

TEST_F(OnboardingViewTest, ThePermissionCardHasTwoFormsAndClosesWithEscape) {
    int closes = 0;
    // The card is independent of the fixture's guide view but shares its model, so `access` drives
    // both.
    CapturePermissionHelp card(onboarding, [&] { ++closes; });
    EXPECT_EQ(card.width(), 330);
    EXPECT_TRUE(showsText(&card, "X11 세션이 필요합니다"));
    EXPECT_TRUE(showsText(&card, "화면 캡처는 X11 세션에서만 됩니다. X11 세션인데도 이 안내가 보이면 앱을 종료하고 다시 여세요."));
    for (const char* action : {"캡처 가능 여부 확인", "X11 세션 안내", "캡처 가능 여부 다시 확인", "디스플레이 다시 연결…"})
        EXPECT_TRUE(shows(&card, buttonNamed(&card, action))) << action;
    EXPECT_FALSE(showsText(&card, OnboardingModel::kSessionGuide));
    buttonNamed(&card, "X11 세션 안내")->click();
    EXPECT_TRUE(showsText(&card, OnboardingModel::kSessionGuide));
    EXPECT_EQ(onboarding.settingsError(), std::nullopt);

    access = true;
    // Nothing has told the model about the new access yet; the check made on showing must find it.
    card.show();  // shown: checks access again
    EXPECT_TRUE(showsText(&card, "캡처할 준비가 됐습니다"));
    EXPECT_TRUE(showsText(&card, "창을 닫고 캡처 추가를 눌러 주세요."));
    EXPECT_FALSE(shows(&card, buttonNamed(&card, "캡처 가능 여부 확인")));
    EXPECT_FALSE(showsText(&card, OnboardingModel::kSessionGuide));  // ready: no guide needed

    access = false;
    // Takes the card back from its ready form, so the reconnect button is tried in the state it
    // belongs to.
    onboarding.refreshPermission();
    buttonNamed(&card, "디스플레이 다시 연결…")->click();
    auto* box = card.findChild<QMessageBox*>("reconnectConfirmation");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "디스플레이 연결을 다시 확인할까요?");
    buttonNamed(box, "취소")->click();

    pressKey(&card, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    buttonNamed(&card, "닫기")->click();
    // The callback only counts and does not destroy the card, so Escape and the button can be
    // tested one after the other: 1, then 2.
    EXPECT_EQ(closes, 2);
}

// Every page of the guide, at its room in the tall panel it takes (on a
// 600-pixel-high screen, the least it gets), shows each of its texts whole:
// no wrapped line cut off at the bottom or by the page's scroll area, no row
// squeezed.
TEST_F(OnboardingViewTest, NoTextIsClippedOnAnyPage) {
    // A long path puts the folder line under pressure as well as the fixed texts.
    preferences.setExportFolder(QStringLiteral("/home/사용자/아주 긴 폴더 이름이 이어지는 캡처 저장 위치/2026/12월"));
    view->resize(400, 536);
    view->show();
    auto check = [&](const char* page) {
        SCOPED_TRACE(page);
        // Wrapping and layout must settle before texts are measured, since each click changes the
        // page.
        QCoreApplication::processEvents();
        // Each clipped text becomes its own failure, and the trace names the page, so one run
        // lists them all.
        for (const QString& clipped : clipping::clippedTexts(view.get())) ADD_FAILURE() << clipped.toStdString();
    };
    check("1 / 3");
    click("시작하기");
    check("2 / 3");
    // `access` is still false, so the guide stays on step 2 with its longer set of texts.
    click("캡처 가능 여부 확인");
    check("2 / 3 asked");
    click("X11 세션 안내");
    check("2 / 3 with the session guide");
    access = true;
    click("캡처 가능 여부 다시 확인");
    check("3 / 3");
}

// The guide's symbols only decorate its headings and results: a screen reader
// passes over them (an unnamed filler) and reads the texts beside them, on
// every page.
TEST_F(OnboardingViewTest, TheGuidesSymbolsAreNotReadAsLabels) {
    view->resize(400, 536);
    view->show();
    // Symbols are matched by a label's whole text, so a heading that merely contains one is not
    // tested here.
    const QStringList symbols = {"▤", "▣", "❐", "✔", "◉", "☰", "✓"};
    QStringList seen;
    auto check = [&](const char* page) {
        SCOPED_TRACE(page);
        QCoreApplication::processEvents();
        for (QLabel* label : view->findChildren<QLabel*>()) {
            if (!symbols.contains(label->text())) continue;
            seen << label->text();
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(label);
            ASSERT_NE(element, nullptr);
            // `Client` with an empty name and description is the unnamed filler; a plain QLabel
            // would report static text and its symbol as the name.
            EXPECT_EQ(element->role(), QAccessible::Client) << label->text().toStdString();
            EXPECT_EQ(element->text(QAccessible::Name), QString()) << label->text().toStdString();
            EXPECT_EQ(element->text(QAccessible::Description), QString()) << label->text().toStdString();
        }
    };
    check("1 / 3");
    click("시작하기");
    check("2 / 3");
    access = true;
    // Access is already granted, so the first check leads straight to step 3.
    click("캡처 가능 여부 확인");
    check("3 / 3");
    // Labels are collected on three passes and may repeat. Reduced to one of each and sorted, the
    // list must equal all seven symbols, so the test cannot pass by finding too few.
    seen.removeDuplicates();
    seen.sort();
    QStringList all = symbols;
    all.sort();
    EXPECT_EQ(seen, all);
}
