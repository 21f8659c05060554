// The quick-note sidebar over a real notebook model: its reactions to the
// model, the enabling of its controls, the item menu, sheets and keyboard.
#include "sidebar_fixture.h"
#include "time_scale.h"

#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "test_images.h"
#include "util/backup_error.h"
#include "views/library/library_view.h"

#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/common/empty_state_widget.h"
#include "views/common/plain_text.h"
#include "views/common/status_text.h"
#include "model/common/user_folders.h"
#include "views/sidebar/capture_detail_page.h"
#include "views/sidebar/sidebar_footer.h"
#include "views/sidebar/sidebar_header.h"
#include "views/sidebar/sidebar_item_list_model.h"
#include "views/sidebar/sidebar_item_menu.h"
#include "views/sidebar/sidebar_item_stack.h"
#include "views/sidebar/sidebar_primary_button.h"

#include <QAccessible>
#include <QInputMethodEvent>
#include <QTextCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>
#include <gtest/gtest.h>

using quillstone::testing::scaled;

using namespace sidebartest;

namespace {

QStringList entries(const QMenu& menu) {
    QStringList texts;
    for (QAction* action : menu.actions())
        texts.append(action->isSeparator() ? QStringLiteral("—")
                                           : action->text() + (action->isEnabled() ? "" : " (꺼짐)"));
    return texts;
}

void typeKorean(QWidget* receiver, const QString& preedit) {
    QInputMethodEvent event(preedit, {});
    QCoreApplication::sendEvent(receiver, &event);
}

}  // namespace

TEST(QuickNoteView, ReactsToFocusRequestsWorkChangesAndVanishedItems) {
    Sidebar s(3);
    EXPECT_FALSE(s.view->detailID());

    // A focus request for the editor opens the selected item with its editor focused.
    s.model->setSelectedItemID(s.id(1));
    s.model->requestNoteFocus(true);
    s.settle();
    ASSERT_NE(s.view->detailPage(), nullptr);
    EXPECT_EQ(s.view->detailID(), s.id(1));
    EXPECT_TRUE(s.view->detailPage()->editor()->textView()->hasFocus());
    EXPECT_EQ(s.view->detailPage()->positionLabel()->text(), "2 / 3");
    EXPECT_EQ(s.view->footer()->finishButton()->text(), "메모 완료");

    // A showing without the editor commits a composition and returns to the list.
    typeKorean(s.view->detailPage()->editor()->textView(), "한");
    s.model->requestNoteFocus(false);
    s.settle();
    EXPECT_FALSE(s.view->detailID());
    EXPECT_EQ(s.model->store()->item(s.id(1)).note, "한");
    EXPECT_EQ(s.view->footer()->finishButton()->text(), "닫기");

    // Another work closes the page; nothing is committed by the view for it.
    s.view->openDetail(s.id(0));
    EXPECT_EQ(s.view->detailID(), s.id(0));
    EXPECT_EQ(s.model->selectedItemID(), s.id(0));
    s.model->newWork();
    EXPECT_FALSE(s.view->detailID());
    EXPECT_FALSE(s.view->focusedItem());
    EXPECT_TRUE(s.model->items().empty());
    EXPECT_FALSE(s.view->emptyState()->isHidden());
    EXPECT_EQ(s.view->header()->titleLabel()->text(), "새 작업");
    EXPECT_EQ(s.view->header()->summaryLabel()->text(), "캡처와 메모를 한곳에");

    // A focus request with no selected item leaves the list.
    s.model->requestNoteFocus(true);
    EXPECT_FALSE(s.view->detailID());
}

TEST(QuickNoteView, TrashingTheOpenItemFromItsOwnMenuReturnsToTheList) {
    Sidebar s(2);
    s.view->openDetail(s.id(1));
    const QString trashed = s.id(1);
    QMenu menu;
    populateSidebarItemMenu(menu, *s.model, s.items()[1]);
    QAction* trash = menu.actions().last();
    ASSERT_EQ(trash->text(), "휴지통으로");
    trash->trigger();
    EXPECT_FALSE(s.view->detailID());
    EXPECT_EQ(s.items().size(), 1u);
    EXPECT_TRUE(s.model->store()->item(trashed).isTrashed);
    EXPECT_EQ(s.view->stack()->listModel()->rowCount(), 1);
}

TEST(QuickNoteView, AFailedSaveWhenLeavingKeepsThePageAndShowsTheReason) {
    Sidebar s(1);
    s.view->openDetail(s.id(0));
    s.settle();
    CaptureNoteTextView* editor = s.view->detailPage()->editor()->textView();
    failWrites(*s.model->store(), "items", "UPDATE");
    typeKorean(editor, "가");
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(s.view->detailID(), s.id(0));
    EXPECT_EQ(editor->toPlainText(), "가");
    ASSERT_TRUE(s.model->errorMessage());
    EXPECT_TRUE(s.model->errorMessage()->startsWith("메모를 저장하지 못했습니다. "));
    EXPECT_FALSE(s.view->footer()->errorLabel()->isHidden());
    EXPECT_TRUE(s.view->footer()->errorLabel()->text().contains(*s.model->errorMessage()));

    allowWrites(*s.model->store(), "items", "UPDATE");
    s.view->detailPage()->backButton()->click();
    EXPECT_FALSE(s.view->detailID());
    EXPECT_EQ(s.model->store()->item(s.id(0)).note, "가");
}

// The open note's item trashed by another window of the library: what is
// typed afterwards cannot be written. The list is read again at once: the
// page stays, holding the text, says why, and takes more typing without
// saving it; nothing says the text was saved, and the quit waits until the
// person goes back to the list (which lets the text go, as the page says).
TEST(QuickNoteView, TextTypedForAnItemGoneFromTheLibraryStaysInItsEditor) {
    Sidebar s(4);
    const QString gone = s.id(3);
    s.view->openDetail(gone);
    s.settle();
    CaptureDetailPage* page = s.view->detailPage();
    CaptureNoteTextView* editor = page->editor()->textView();
    s.model->store()->trashItem(gone);
    const auto commit = [&](const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(editor, &event);
        s.settle();
    };
    commit("가");
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.items().size() == 3u; }, scaled(10000)));
    s.settle();
    EXPECT_EQ(s.model->errorMessage(), "메모를 저장하지 못했습니다. 항목을 찾을 수 없습니다. 보관함을 다시 열어 주세요.");
    ASSERT_EQ(s.view->detailID(), gone);
    ASSERT_EQ(s.view->detailPage(), page);
    EXPECT_EQ(editor->toPlainText(), "가");
    ASSERT_NE(page->goneNotice(), nullptr);
    EXPECT_TRUE(page->goneNotice()->isVisibleTo(page));
    EXPECT_TRUE(page->goneNotice()->text().contains("복사해 두세요"));
    EXPECT_FALSE(page->positionLabel()->isVisibleTo(page));
    EXPECT_FALSE(page->menuButton()->isVisibleTo(page));
    EXPECT_FALSE(editor->isReadOnly());
    EXPECT_EQ(s.view->footer()->statusLabel()->text(), "입력한 내용을 아직 저장하지 못했습니다.");

    editor->moveCursor(QTextCursor::End);
    commit("나");
    EXPECT_EQ(editor->toPlainText(), "가나");
    EXPECT_TRUE(s.model->editorDrafts().isEmpty());
    EXPECT_EQ(s.model->note(gone), "");
    EXPECT_FALSE(s.model->prepareToQuit());
    EXPECT_EQ(s.view->detailPage(), page);

    // Put back from outside, the item's stored note does not replace what
    // the page holds; another item trashed keeps the page too.
    s.model->store()->restoreItem(gone);
    s.model->reloadItems();
    s.model->store()->trashItem(s.id(0));
    s.model->reloadItems();
    EXPECT_EQ(s.view->detailPage(), page);
    EXPECT_EQ(editor->toPlainText(), "가나");

    s.view->detailPage()->backButton()->click();
    EXPECT_FALSE(s.view->detailID());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.model->hasUnsavedNotes(); }, scaled(5000)));
    EXPECT_TRUE(s.model->prepareToQuit());
    EXPECT_EQ(s.model->store()->item(gone).note, "");
}

// An item trashed elsewhere with nothing typed for it since: its page goes
// with it when the list is read again (nothing of the person's is lost).
TEST(QuickNoteView, ThePageOfAnItemGoneWithNothingTypedGoesWithIt) {
    Sidebar s(3);
    const QString gone = s.id(2);
    s.view->openDetail(gone);
    s.settle();
    QInputMethodEvent typed;
    typed.setCommitString("가");
    QCoreApplication::sendEvent(s.view->detailPage()->editor()->textView(), &typed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.model->editorDrafts().isEmpty(); }, scaled(10000)));
    s.model->store()->trashItem(gone);
    s.model->reloadItems();
    EXPECT_FALSE(s.view->detailID());
    EXPECT_EQ(s.model->store()->item(gone).note, "가");
}

// The place shown is the item's place in the list even when a stored
// position runs ahead of it (an item before it trashed elsewhere).
TEST(QuickNoteView, ThePageCountsTheItemsPlaceInTheList) {
    Sidebar s(4);
    s.model->store()->trashItem(s.id(1));
    s.model->reloadItems();
    s.view->openDetail(s.id(2));
    quillstone::CaptureItem stale = s.items()[2];
    stale.position = 3;
    s.view->detailPage()->refresh(stale);
    EXPECT_EQ(s.view->detailPage()->positionLabel()->text(), "3 / 3");
}

TEST(QuickNoteView, ControlsFollowTheWorkAndTheModelsFlags) {
    struct Case {
        const char* name;
        int notes;
        bool exporting;
        bool capturing;
        bool output, linear, capture, archiveEntry;
        const char* captureTitle;
        const char* summary;
    };
    const std::vector<Case> cases = {
        {"an empty work", 0, false, false, false, false, true, false, "캡처 추가", "캡처와 메모를 한곳에"},
        {"a work with items", 2, false, false, true, true, true, true, "캡처 추가", "2개 항목 · 순서대로 모으는 중"},
        {"while an export runs", 2, true, false, false, false, false, false, "캡처 추가",
         "2개 항목 · 순서대로 모으는 중"},
        {"while a capture runs", 2, false, true, true, true, true, false, "캡처 취소",
         "2개 항목 · 순서대로 모으는 중"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sidebar s(c.notes);
        s.model->testAccess().setExporting(c.exporting);
        s.model->testAccess().setCapturing(c.capturing);
        SidebarFooter* footer = s.view->footer();
        EXPECT_EQ(footer->outputButton()->isEnabled(), c.output);
        EXPECT_EQ(footer->linearButton()->isEnabled(), c.linear);
        EXPECT_EQ(footer->captureButton()->isEnabled(), c.capture);
        EXPECT_TRUE(footer->addNoteButton()->isEnabled());
        EXPECT_EQ(footer->captureButton()->text(), c.captureTitle);
        EXPECT_EQ(footer->finishButton()->text(), "닫기");
        EXPECT_EQ(s.view->header()->summaryLabel()->text(), c.summary);
        EXPECT_EQ(s.view->emptyState()->isHidden(), c.notes > 0);
        EXPECT_EQ(s.view->stack()->listModel()->rowCount(), c.notes);

        QMenu work;
        s.view->header()->fillWorkMenu(work);
        const QStringList texts = entries(work);
        EXPECT_EQ(texts.contains("현재 모음 보관하고 새로 시작"), c.archiveEntry) << texts.join(" | ").toStdString();
        EXPECT_EQ(texts.contains("한 장의 이미지로 복사"), c.output);
        EXPECT_EQ(texts.contains("문서로 저장"), c.output);
    }
}

// A library open for reading only: the sidebar's controls that would save
// are off and say why; copying, opening the library and closing stay.
TEST(QuickNoteView, ALibraryOpenForReadingOffersNoControlThatSaves) {
    Sidebar s(2, true);
    ASSERT_TRUE(s.model->isReadOnly());
    const QString reason = s.model->savingUnavailableReason().value_or(QString());
    SidebarFooter* footer = s.view->footer();
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             footer->addNoteButton(), footer->captureButton(), footer->linearButton(), s.view->header()->newWorkButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->toolTip(), reason);
    }
    EXPECT_TRUE(footer->outputButton()->isEnabled());
    EXPECT_TRUE(footer->finishButton()->isEnabled());

    QMenu work;
    s.view->header()->fillWorkMenu(work);
    const QStringList texts = entries(work);
    for (const char* entry : {"현재 모음 보관하고 새로 시작 (꺼짐)", "이미지 파일 추가… (꺼짐)", "보관함 열기",
                              "한 장의 이미지로 복사"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(entry))) << entry << ": " << texts.join(" | ").toStdString();

    QMenu item;
    populateSidebarItemMenu(item, *s.model, s.items()[0]);
    EXPECT_EQ(entries(item), QStringList({"공유 설명 복사", "프로젝트 변경 (꺼짐)", "—", "위로 이동 (꺼짐)",
                                          "아래로 이동 (꺼짐)", "휴지통으로 (꺼짐)"}));

    // "메모 완료" and "닫기" save nothing here: an opened capture returns to
    // the list and the sidebar closes, without an error.
    s.view->openDetail(s.items()[0].id);
    ASSERT_EQ(footer->finishButton()->text(), QStringLiteral("메모 완료"));
    footer->finishButton()->click();
    EXPECT_EQ(s.view->detailID(), std::nullopt);
    const int closes = s.model->quickNoteCloseSequence();
    ASSERT_EQ(footer->finishButton()->text(), QStringLiteral("닫기"));
    footer->finishButton()->click();
    EXPECT_EQ(s.model->quickNoteCloseSequence(), closes + 1);
    EXPECT_EQ(s.model->errorMessage(), std::nullopt);
}

TEST(QuickNoteView, WorkMenuHoldsItsEntriesInOrderWithTheShellHooks) {
    Sidebar s(1);
    QMenu work;
    s.view->header()->fillWorkMenu(work);
    EXPECT_EQ(entries(work),
              QStringList({"보관함 열기", "현재 모음 보관하고 새로 시작", "보관한 캡처", "이미지 파일 추가…",
                           "문서·에이전트 전달 안내…", "한 장의 이미지로 복사", "편집 가능한 문서로 복사",
                           "Linear 연결 설정…", "문서로 저장", "—", "화면 캡처 환경 확인…", "시작 안내 다시 보기", "—",
                           "업데이트 확인… (꺼짐)", "버전 1.0 (7) (꺼짐)"}));
    QMenu* archived = work.actions()[2]->menu();
    ASSERT_NE(archived, nullptr);
    EXPECT_EQ(entries(*archived), QStringList({"보관한 작업이 없습니다 (꺼짐)"}));
    QMenu* save = work.actions()[8]->menu();
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(entries(*save).size(), 5);
    EXPECT_EQ(save->actions()[1]->text(), "이미지 포함 문서 (RTF)");

    work.actions()[0]->trigger();
    work.actions()[7]->trigger();
    work.actions()[11]->trigger();
    EXPECT_EQ(s.sheetLog, QStringList({"openLibrary", "openSettings", "onboarding"}));

    // The handoff entry presents its sheet; its close writes the flag back.
    work.actions()[4]->trigger();
    ASSERT_NE(s.view->sheet("handoff"), nullptr);
    EXPECT_EQ(s.view->sheet("handoff")->windowModality(), Qt::WindowModal);
    s.view->sheet("handoff")->reject();
    EXPECT_FALSE(s.view->showingHandoff());
    EXPECT_EQ(s.view->sheet("handoff"), nullptr);
}

TEST(QuickNoteView, ItemMenuOffersItsEntriesByKindPositionAndProject) {
    Sidebar s(3);
    s.model->createProject("둘째");
    s.model->createProject("셋째");
    // Back to the first project, whose work holds the three notes.
    s.model->selectProject(s.model->projects().front().id);
    ASSERT_EQ(s.items().size(), 3u);

    quillstone::CaptureItem withImage = s.items()[0];
    withImage.assetID = QStringLiteral("00000000-0000-4000-8000-000000000001");
    struct Case {
        const char* name;
        quillstone::CaptureItem item;
        bool exporting;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"a text note in the middle", s.items()[1], false,
         {"공유 설명 복사", "프로젝트 변경", "—", "위로 이동", "아래로 이동", "휴지통으로"}},
        {"the first item has an image", withImage, false,
         {"이미지 편집", "이미지만 복사", "PNG로 저장…", "공유 설명 복사", "프로젝트 변경", "—", "위로 이동 (꺼짐)",
          "아래로 이동", "휴지통으로"}},
        {"while an output runs", withImage, true,
         {"이미지 편집", "이미지만 복사 (꺼짐)", "PNG로 저장… (꺼짐)", "공유 설명 복사 (꺼짐)", "프로젝트 변경", "—",
          "위로 이동 (꺼짐)", "아래로 이동", "휴지통으로"}},
        {"the last item", s.items()[2], false,
         {"공유 설명 복사", "프로젝트 변경", "—", "위로 이동", "아래로 이동 (꺼짐)", "휴지통으로"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.model->testAccess().setExporting(c.exporting);
        QMenu menu;
        populateSidebarItemMenu(menu, *s.model, c.item);
        EXPECT_EQ(entries(menu), c.expected);
        QMenu* projects = nullptr;
        for (QAction* action : menu.actions())
            if (action->text() == "프로젝트 변경") projects = action->menu();
        ASSERT_NE(projects, nullptr);
        EXPECT_EQ(entries(*projects), QStringList({"둘째", "셋째"}));
    }
    s.model->testAccess().setExporting(false);

    // Moving down swaps with the neighbour; the stack follows.
    const QString first = s.id(0);
    QMenu menu;
    populateSidebarItemMenu(menu, *s.model, s.items()[0]);
    for (QAction* action : menu.actions())
        if (action->text() == "아래로 이동") action->trigger();
    EXPECT_EQ(s.id(1), first);
    EXPECT_EQ(s.view->stack()->listModel()->rows()[1].id, first);

    // Changing the project moves the item out of this work.
    QMenu again;
    populateSidebarItemMenu(again, *s.model, s.items()[1]);
    for (QAction* action : again.actions())
        if (action->text() == "프로젝트 변경") action->menu()->actions().front()->trigger();
    EXPECT_EQ(s.model->currentProjectName(), "둘째");
    EXPECT_EQ(s.model->statusMessage(), "캡처와 메모의 프로젝트를 변경했습니다.");
}

TEST(QuickNoteView, FooterStatusFollowsTheCopyFeedbackAndTheStatus) {
    Sidebar s(1);
    SidebarFooter* footer = s.view->footer();
    EXPECT_EQ(footer->statusLabel()->text(), "캡처와 메모는 자동으로 저장됩니다.");
    EXPECT_EQ(footer->statusLabel()->toolTip(), "자동 저장");
    EXPECT_EQ(footer->outputButton()->text(), "문서로 전달");
    EXPECT_EQ(footer->outputButton()->toolTip(),
              "MD 체크리스트와 개별 이미지를 저장하고 에이전트에 전달할 경로를 복사합니다.");
    s.preferences.setOutputFormat(CapturePreferences::OutputFormat::image);
    EXPECT_EQ(footer->outputButton()->text(), "이미지 복사");
    EXPECT_EQ(footer->outputButton()->toolTip(), "작업을 한 장의 이미지로 클립보드에 복사합니다.");

    // Under a failed write the footer does not promise that saving works.
    s.model->setErrorMessage(QStringLiteral("디스크 공간이 부족해 보관함에 저장하지 못했습니다."));
    EXPECT_FALSE(footer->statusLabel()->text().contains("자동으로 저장")) << footer->statusLabel()->text().toStdString();
    s.model->setErrorMessage(std::nullopt);
    EXPECT_EQ(footer->statusLabel()->text(), "캡처와 메모는 자동으로 저장됩니다.");

    s.model->testAccess().setCopyFeedback(CopyFeedback::failed("클립보드에 쓰지 못했습니다."));
    EXPECT_EQ(footer->outputButton()->text(), "다시 복사");
    EXPECT_EQ(footer->statusLabel()->text(), "클립보드에 쓰지 못했습니다.");
    EXPECT_EQ(footer->statusLabel()->toolTip(), literalToolTip("클립보드에 쓰지 못했습니다."));
    s.model->testAccess().setCopyFeedback(CopyFeedback::copied("복사했습니다."));
    EXPECT_EQ(footer->outputButton()->text(), "복사됨");
    s.model->testAccess().setCopyFeedback(CopyFeedback::idle());

    s.model->updateNote(s.id(0), "메모");
    EXPECT_TRUE(QTest::qWaitFor([&] { return footer->statusLabel()->text() == "자동 저장됨"; },
                                quillstone::testing::scaled(5000)));
    EXPECT_TRUE(footer->cancelButton()->isHidden());
    EXPECT_TRUE(footer->checklistButton()->isHidden());
}

// A status that ends in where something was saved keeps the start and the
// end of that path in view, shortened in the middle on the last line, and
// what was done whole on the lines before it; the tool tip holds it whole.
// Each save, copy and backup of the sidebar, at the panel's width and at the
// width left beside a hand-off's two buttons.
TEST(QuickNoteView, FooterStatusSaysWhatWasSavedAndWhere) {
    const QString folder = QStringLiteral("/tmp/글리머패드-데이터/handoffs/") + QString(64, QLatin1Char('a')) +
                           QStringLiteral("3fa2c1");
    struct Case {
        const char* name;
        QString done;  // what the status says was done
        QString place;
    };
    const Case cases[] = {
        {"hand-off", QStringLiteral("MD와 이미지 3개를 저장하고 프롬프트를 클립보드에 복사했습니다. 에이전트에 붙여넣으세요."),
         folder},
        {"archived hand-off",
         QStringLiteral("전달 완료 · 이전 캡처는 보관했습니다. MD와 이미지 2개를 저장하고 프롬프트를 클립보드에 "
                        "복사했습니다. 에이전트에 붙여넣으세요."),
         folder},
        {"folder prompt", QStringLiteral("폴더 참조 프롬프트를 클립보드에 복사했습니다. 이미지 첨부는 포함되지 않습니다."),
         folder},
        {"PNG", QStringLiteral("편집한 PNG 사본을 저장했습니다."),
         QStringLiteral("/tmp/내보내기/2026년 12월/아주 긴 폴더 이름이 이어지는 곳/캡처-03.png")},
    };
    Sidebar s(1);
    SidebarFooter* footer = s.view->footer();
    QLabel* label = footer->statusLabel();
    const QFontMetrics metrics(label->font());
    const auto unspaced = [](QString text) { return text.remove(QLatin1Char(' ')).remove(QLatin1Char('\n')); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString status = withSavedAt(c.done, c.place);
        s.model->testAccess().setStatusMessage(status);
        QApplication::processEvents();
        const QString name = c.place.section(QLatin1Char('/'), -1).right(4);
        for (const int width : {label->contentsRect().width(), 140}) {
            SCOPED_TRACE(width);
            const QString shown = fittedStatus(status, label->font(), width, 2);
            const QStringList lines = shown.split(QLatin1Char('\n'));
            const qsizetype at = shown.indexOf(savedAtLabel());
            ASSERT_GE(at, 0) << shown.toStdString();
            EXPECT_TRUE(lines.last().contains(QStringLiteral("저장 위치: /tmp/"))) << shown.toStdString();
            EXPECT_TRUE(lines.last().endsWith(name)) << shown.toStdString();
            // What was done, whole, before it: the copied prompt is never cut.
            EXPECT_EQ(unspaced(shown.left(at)), unspaced(c.done)) << shown.toStdString();
            for (const QString& line : lines) EXPECT_LT(metrics.horizontalAdvance(line), width);
        }
        EXPECT_EQ(label->toolTip(), literalToolTip(status));
    }
}

// A refusal that names a long title (a restore of a damaged backup) keeps
// its sentence whole in the sidebar: the title is cut, not the words after
// it, whether the title breaks into lines or not.
TEST(QuickNoteView, FooterErrorCutsALongTitleNotTheSentence) {
    Sidebar s(1);
    s.view->resize(400, 700);
    s.view->show();
    QLabel* label = s.view->footer()->errorLabel();
    for (const QString& title : {QString(200, QChar(0xAC00)), QString(200, QLatin1Char('w'))}) {
        SCOPED_TRACE(title.left(1).toStdString());
        const QString refusal =
            quillstone::BackupError::damagedFile(QStringLiteral("images/a.png")).refusingRestore(title).description();
        ASSERT_TRUE(refusal.endsWith(QStringLiteral("지금 보관함은 바뀌지 않았습니다.")));
        s.model->setErrorMessage(refusal);
        QApplication::processEvents();
        // The places to break a run the label could not wrap left out.
        const QString shown = QString(label->text()).remove(QChar(0x200B));
        EXPECT_TRUE(shown.endsWith(QStringLiteral("지금 보관함은 바뀌지 않았습니다."))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("⚠ 백업의 ‘\u2068") + title.left(2))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(title.left(1) + QStringLiteral("…\u2069’ 작업 캡처 이미지가"))) << shown.toStdString();
        // A few lines (a line more at most), where the whole title would take
        // a dozen; the cut title wraps within the label, "…’" and all, never
        // cut at its edge.
        EXPECT_LE(label->heightForWidth(label->width()), 5 * QFontMetrics(label->font()).lineSpacing() + 4);
        const int width = label->contentsRect().width();
        EXPECT_LE(QFontMetrics(label->font()).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, label->text()).width(),
                  width);
        EXPECT_EQ(label->accessibleName(), refusal);
    }
    // A short one reads as it is.
    s.model->setErrorMessage(QStringLiteral("백업을 복원하지 않았습니다."));
    QApplication::processEvents();
    EXPECT_EQ(label->text(), QStringLiteral("⚠ 백업을 복원하지 않았습니다."));
}

TEST(QuickNoteView, KeyboardOpensCompletesAndFinishes) {
    Sidebar s(2);
    SidebarItemStack* stack = s.view->stack();
    stack->setFocus();
    stack->setCurrentIndex(stack->listModel()->index(1));
    QTest::keyClick(stack, Qt::Key_Space);
    EXPECT_TRUE(s.items()[1].isFinalized);
    EXPECT_EQ(s.model->statusMessage(), "메모를 저장했습니다.");
    EXPECT_TRUE(stack->listModel()->data(stack->listModel()->index(1), SidebarItemListModel::FinalizedRole).toBool());

    QTest::keyClick(stack, Qt::Key_Return);
    EXPECT_EQ(s.view->detailID(), s.id(1));
    s.settle();
    EXPECT_TRUE(s.view->detailPage()->editor()->textView()->hasFocus());

    // Ctrl+Return saves and returns; on the list it finishes the quick notes.
    QTest::keyClicks(s.view->detailPage()->editor()->textView(), "ok");
    QTest::keyClick(s.view->detailPage()->editor()->textView(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(s.view->detailID());
    EXPECT_EQ(s.model->store()->item(s.id(1)).note, "ok");
    QTest::keyClick(s.view.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(s.model->statusMessage(), "2개 항목을 저장했습니다.");
    EXPECT_EQ(s.model->quickNoteCloseSequence(), 1);

    // Ctrl+W while a capture runs only explains.
    s.model->testAccess().setCapturing(true);
    QTest::keyClick(s.view.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(s.model->errorMessage(), "진행 중인 작업을 마친 뒤 닫아 주세요.");
    EXPECT_EQ(s.model->quickNoteCloseSequence(), 1);
    s.model->testAccess().setCapturing(false);

    // Ctrl+Shift+Return without screen access opens the permission help.
    s.screenAccess = false;
    QTest::keyClick(s.view.get(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(s.model->showingScreenPermissionHelp());
    EXPECT_EQ(s.sheetLog, QStringList({"permission"}));
    s.view->sheet("permission")->reject();
    EXPECT_FALSE(s.model->showingScreenPermissionHelp());
}

TEST(QuickNoteView, TabReachesEveryControl) {
    Sidebar s(1);
    s.view->openDetail(s.id(0));
    s.settle();
    QSet<QWidget*> reached;
    QWidget* start = QApplication::focusWidget();
    ASSERT_NE(start, nullptr);
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
    }
    const std::vector<QWidget*> controls = {
        s.view->header()->projectPicker(), s.view->header()->workMenuButton(), s.view->header()->closeButton(),
        s.view->header()->newWorkButton(), s.view->detailPage()->backButton(),
        s.view->detailPage()->editor()->textView(), s.view->detailPage()->attachButton(),
        s.view->footer()->captureButton(), s.view->footer()->outputButton(), s.view->footer()->addNoteButton(),
        s.view->footer()->linearButton(), s.view->footer()->finishButton()};
    for (QWidget* control : controls)
        EXPECT_TRUE(reached.contains(control)) << control->metaObject()->className() << " "
                                               << control->accessibleName().toStdString();
}

TEST(QuickNoteView, NewProjectAlertPassesTheNameAsTyped) {
    Sidebar s;
    s.view->setShowingNewProject(true);
    QDialog* alert = s.view->sheet("newProject");
    ASSERT_NE(alert, nullptr);
    auto* name = alert->findChild<QLineEdit*>("newProjectName");
    auto* add = alert->findChild<QPushButton*>("addProject");
    name->setText("   ");
    EXPECT_FALSE(add->isEnabled());
    name->setText("  새 프로젝트 ");
    EXPECT_TRUE(add->isEnabled());
    add->click();
    EXPECT_FALSE(s.view->showingNewProject());
    EXPECT_EQ(s.model->currentProjectName(), "새 프로젝트");
    s.view->setShowingNewProject(true);
    EXPECT_TRUE(s.view->sheet("newProject")->findChild<QLineEdit*>("newProjectName")->text().isEmpty());
}

// The name is judged while it is typed, and a refused one stays in the alert.
TEST(QuickNoteView, NewProjectAlertRefusesALongNameWhileTyping) {
    Sidebar s;
    s.view->setShowingNewProject(true);
    QDialog* alert = s.view->sheet("newProject");
    ASSERT_NE(alert, nullptr);
    auto* name = alert->findChild<QLineEdit*>("newProjectName");
    auto* add = alert->findChild<QPushButton*>("addProject");
    auto* rule = alert->findChild<QLabel*>("nameRule");
    ASSERT_TRUE(name && add && rule);
    const QString tooLong(244, QChar(0xAC00));
    name->setText(tooLong);
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(rule->text(), QStringLiteral("244/200자\n이름이 200자를 넘습니다. 44자를 줄여 주세요."));
    EXPECT_EQ(add->toolTip(), QStringLiteral("이름이 200자를 넘습니다. 44자를 줄여 주세요."));
    // The alert grows to show the reason whole.
    QApplication::processEvents();
    EXPECT_GE(rule->height(), rule->sizeHint().height());
    EXPECT_GE(rule->width(), rule->sizeHint().width());
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(s.view->showingNewProject());
    EXPECT_EQ(s.view->sheet("newProject"), alert);
    EXPECT_EQ(name->text(), tooLong);
    EXPECT_FALSE(s.model->errorMessage().has_value());
    // Shortened to the limit, the same text makes the project.
    name->setText(tooLong.left(200));
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(rule->text(), QStringLiteral("200/200자"));
    add->click();
    EXPECT_FALSE(s.view->showingNewProject());
    EXPECT_EQ(s.model->currentProjectName(), tooLong.left(200));
}

TEST(QuickNoteView, EmptyStateAddsANoteAndOpensItsEditor) {
    Sidebar s;
    ASSERT_NE(s.view->emptyState()->actionButton(), nullptr);
    EXPECT_EQ(s.view->emptyState()->actionButton()->text(), "메모부터 쓰기");
    s.view->emptyState()->actionButton()->click();
    ASSERT_EQ(s.items().size(), 1u);
    EXPECT_EQ(s.view->detailID(), s.id(0));
    EXPECT_EQ(s.view->focusedItem(), s.id(0));
    s.settle();
    CaptureDetailPage* page = s.view->detailPage();
    EXPECT_TRUE(page->editor()->textView()->hasFocus());
    EXPECT_TRUE(page->enlargeButton()->isHidden());
    EXPECT_FALSE(page->attachButton()->isHidden());
    EXPECT_TRUE(page->reviewButton()->isHidden());
    EXPECT_EQ(page->editor()->textView()->accessibleName(), "1번 항목 설명");
}

TEST(SidebarPrimaryButton, ShowsItsStateOnlyThroughTheFill) {
    SidebarPrimaryButton button("캡처 추가");
    EXPECT_EQ(button.fillOpacity(), 1.0);
    button.setDown(true);
    EXPECT_EQ(button.fillOpacity(), 0.75);
    button.setDown(false);
    button.setEnabled(false);
    EXPECT_EQ(button.fillOpacity(), 0.3);
    QFontMetrics metrics(button.font());
    EXPECT_EQ(button.sizeHint().width(), metrics.horizontalAdvance("캡처 추가"));
}

// The library window and the sidebar show one model: the annotation editor,
// the image import and a review asked for by an output each open once, in the
// window whose control asked for them.
TEST(QuickNoteView, AWorkflowSheetOpensOnlyInTheWindowThatAskedForIt) {
    Sidebar s;
    const quillstone::CaptureItem item = s.model->storage()->save(
        quillstone::testing::solidPng(64, 40, 0xff336699),
        quillstone::CaptureJournal(*s.model->store()).beginCapture(*s.model->selectedWorkID()));
    s.model->reloadItems();
    QStringList libraryLog;
    SheetFactories librarySheets;
    const auto recorder = [&libraryLog](const QString& name) {
        return [&libraryLog, name](QWidget* parent, SheetFactories::Close) {
            libraryLog.append(name);
            return new QDialog(parent);
        };
    };
    librarySheets.annotationEditor = recorder("annotation");
    librarySheets.imageImport = recorder("import");
    librarySheets.sharedNoteReview = [&libraryLog](QWidget* parent, const quillstone::CaptureItem& reviewed,
                                                   SheetFactories::Close) {
        libraryLog.append("review " + reviewed.id);
        return new QDialog(parent);
    };
    LibraryView library(*s.model, librarySheets);
    library.show();
    s.settle();
    s.sheetLog.clear();

    // "이미지 편집" in the sidebar's item menu: one editor, over the sidebar.
    QMenu menu;
    populateSidebarItemMenu(menu, *s.model, s.items().front());
    for (QAction* action : menu.actions())
        if (action->text() == QStringLiteral("이미지 편집")) action->trigger();
    s.settle();
    EXPECT_EQ(s.sheetLog, QStringList{"annotation"});
    EXPECT_TRUE(libraryLog.isEmpty());
    ASSERT_NE(s.view->sheet("annotation"), nullptr);
    EXPECT_EQ(s.view->sheet("annotation")->parentWidget(), s.view.get());
    s.model->closeAnnotationEditor();
    s.settle();

    // The library row's "이미지 편집" (the model's default window): one editor, there.
    s.model->editImage(item.id);
    s.settle();
    EXPECT_EQ(libraryLog, QStringList{"annotation"});
    EXPECT_EQ(s.sheetLog, QStringList{"annotation"});
    s.model->closeAnnotationEditor();
    s.settle();

    // Image files chosen from the sidebar's work menu, then dropped on the library.
    QTemporaryDir files;
    const QString png = files.filePath("a.png");
    writeFile(png, quillstone::testing::solidPng(16, 12, 0xffff0000));
    s.model->stageImports({QUrl::fromLocalFile(png)}, std::nullopt, SheetHost::sidebar);
    s.settle();
    EXPECT_EQ(s.sheetLog, (QStringList{"annotation", "import"}));
    EXPECT_EQ(libraryLog, QStringList{"annotation"});
    s.model->dismissImportDraft();
    s.model->stageImports({QUrl::fromLocalFile(png)}, std::nullopt);
    s.settle();
    EXPECT_EQ(libraryLog, (QStringList{"annotation", "import"}));
    EXPECT_EQ(s.sheetLog, (QStringList{"annotation", "import"}));
    s.model->dismissImportDraft();

    // A review the model offers for the sidebar opens there only, and its
    // dismissal clears the model's request.
    s.model->setSharedNoteReviewItem(s.items().front(), SheetHost::sidebar);
    s.settle();
    EXPECT_EQ(s.sheetLog.last(), "review " + item.id);
    EXPECT_EQ(libraryLog.size(), 2);
    ASSERT_NE(s.view->sheet("review"), nullptr);
    s.view->sheet("review")->reject();
    s.settle();
    EXPECT_FALSE(s.model->sharedNoteReviewItem().has_value());
}

// A capture opened from the list of a panel as short as the unfocused sidebar
// (480) has its editor in sight and focused; the shell is asked to make room.
TEST(QuickNoteView, ANoteOpenedFromTheListHasItsEditorInSightAndFocused) {
    Sidebar s;
    int roomRequests = 0;
    SheetFactories sheets = s.sheets();
    sheets.noteOpenedForTyping = [&] { ++roomRequests; };
    s.view = std::make_unique<QuickNoteView>(*s.model, s.preferences, s.cache, sheets);
    s.view->resize(400, 480);
    s.view->show();
    QApplication::setActiveWindow(s.view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.view.get(), scaled(5000)));
    s.model->storage()->save(quillstone::testing::solidPng(64, 40, 0xff336699),
                             quillstone::CaptureJournal(*s.model->store()).beginCapture(*s.model->selectedWorkID()));
    s.model->reloadItems();
    s.settle();

    s.view->openDetail(s.id(0));
    CaptureDetailPage* page = s.view->detailPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(roomRequests, 1);
    CaptureNoteTextView* text = page->editor()->textView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->hasFocus(); }, scaled(5000)));
    QWidget* viewport = page->scrollArea()->viewport();
    const auto inSight = [&] {
        const QRect cursor = text->cursorRect();
        const QPoint top = text->viewport()->mapTo(viewport, cursor.topLeft());
        const QPoint bottom = text->viewport()->mapTo(viewport, cursor.bottomLeft());
        return viewport->rect().contains(top) && viewport->rect().contains(bottom);
    };
    ASSERT_TRUE(QTest::qWaitFor(inSight, scaled(5000))) << viewport->height();
    QTest::keyClicks(text, QStringLiteral("first line"));
    for (int line = 0; line < 6; ++line) {
        QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClicks(text, QStringLiteral("more"));
    }
    s.settle();
    EXPECT_TRUE(inSight());
    EXPECT_TRUE(s.model->note(s.id(0)).startsWith(QStringLiteral("first line")));
}

// A screen reader reads the project picker's and the status line's
// descriptions as the texts they are, whatever the project is called; no
// element of the sidebar describes itself in markup.
TEST(QuickNoteView, AScreenReaderReadsDescriptionsAsPlainText) {
    Sidebar s(1);
    const auto description = [](QWidget* widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description);
    };
    const auto noMarkup = [&] {
        for (QWidget* widget : s.view->findChildren<QWidget*>())
            EXPECT_FALSE(Qt::mightBeRichText(description(widget)))
                << widget->metaObject()->className() << " " << description(widget).toStdString();
    };
    QToolButton* picker = s.view->header()->projectPicker();
    EXPECT_EQ(description(picker), "개인");
    noMarkup();

    const QString named = QStringLiteral("<b>팀</b> & 'QA'");
    s.model->createProject(named);
    ASSERT_EQ(s.model->currentProjectName(), named);
    EXPECT_EQ(description(picker), named);
    s.model->testAccess().setCopyFeedback(CopyFeedback::failed("클립보드에 쓰지 못했습니다."));
    EXPECT_EQ(description(s.view->footer()->statusLabel()), "클립보드에 쓰지 못했습니다.");
}
