// The sidebar shows each of its texts whole at the panel's size: the empty
// work's explanation (beside an error line too), the list's rows, an item's
// page beside a two-line error line and with the notice of an item gone, a
// status that says where something was saved beside a hand-off's buttons; a
// menu button's arrow stays clear of its text.
#include "clipped_texts.h"
#include "sidebar_fixture.h"

#include "db/database_error.h"
#include "model/common/user_folders.h"
#include "sharing/document_file_export.h"
#include "store/store_error.h"
#include "time_scale.h"
#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/common/menu_tool_button.h"
#include "views/common/plain_text.h"
#include "views/sidebar/capture_detail_page.h"
#include "views/sidebar/capture_sidebar_root.h"
#include "views/sidebar/quick_note_view.h"
#include "views/sidebar/sidebar_footer.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace sidebartest;

TEST(SidebarTexts, NoTextIsClippedInTheEmptyWorkTheListOrAnItemsPage) {
    Sidebar s;
    s.view->hide();
    auto root = std::make_unique<CaptureSidebarRoot>(*s.model, nullptr, s.preferences, s.cache, s.sheets());
    // The panel's 480 pixels less the menu row above the root; each text
    // shows whole there, none cut by a scroll area's edge.
    root->resize(400, 440);
    root->show();
    auto check = [&](const char* screen) {
        SCOPED_TRACE(screen);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        for (const QString& clipped : clipping::clippedTexts(root.get())) ADD_FAILURE() << clipped.toStdString();
    };
    check("empty work");

    quillstone::NotebookStore& store = *s.model->store();
    const QString work = *s.model->selectedWorkID();
    for (const char* note : {"결제 버튼을 눌러도 반응이 없음", "오류 메시지 문구가 잘림 — 두 줄로 보여야 함", ""})
        store.addItem(work, quillstone::SourceKind::note, QString::fromUtf8(note), std::nullopt);
    s.model->reloadItems();
    check("list");
    root->quickNotes()->openDetail(s.model->items()[1].id);
    check("item page");
}

// The empty work keeps its texts whole when an error line takes room in the
// footer: a library open for reading only, a damaged one, a name over the
// limit, a full disk.
TEST(SidebarTexts, NoTextIsClippedInTheEmptyWorkBesideAnErrorLine) {
    struct State {
        const char* name;
        bool readOnly;
        QString error;
    };
    const QString unsaved = QStringLiteral("메모를 저장하지 못했습니다. ");
    const std::vector<State> states = {
        {"read only", true, unsaved + quillstone::db::DatabaseError(SQLITE_READONLY, SQLITE_READONLY, {}).description()},
        {"damaged", false, quillstone::db::DatabaseError(SQLITE_CORRUPT, SQLITE_CORRUPT, {}).description()},
        {"name too long", false, quillstone::StoreError(quillstone::StoreError::Code::nameTooLong).description()},
        {"disk full", false, unsaved + quillstone::db::DatabaseError(SQLITE_FULL, SQLITE_FULL, {}).description()},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        Sidebar s(0, state.readOnly);
        s.view->hide();
        auto root = std::make_unique<CaptureSidebarRoot>(*s.model, nullptr, s.preferences, s.cache, s.sheets());
        root->resize(400, 440);
        root->show();
        s.model->setErrorMessage(state.error);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        ASSERT_TRUE(root->quickNotes()->footer()->errorLabel()->isVisible());
        for (const QString& clipped : clipping::clippedTexts(root.get())) ADD_FAILURE() << clipped.toStdString();
        // The headline stays in every state.
        bool headline = false;
        for (const QLabel* label : root->findChildren<QLabel*>())
            headline = headline || (label->isVisible() && label->text().startsWith(QStringLiteral("보고 있는 화면을")));
        EXPECT_TRUE(headline);
    }
}

// The list and an item's page on the short panel keep a two-line error line
// of the footer whole: the list or the page's body scrolls in what is left.
TEST(SidebarTexts, TheListAndAnItemsPageLeaveTheFooterRoomForATwoLineErrorLine) {
    for (const bool page : {false, true}) {
        SCOPED_TRACE(page ? "an item's page" : "the list");
        Sidebar s(4);
        s.view->hide();
        auto root = std::make_unique<CaptureSidebarRoot>(*s.model, nullptr, s.preferences, s.cache, s.sheets());
        root->resize(400, 440);
        root->show();
        if (page) root->quickNotes()->openDetail(s.id(1));
        s.model->setErrorMessage(QStringLiteral("메모를 저장하지 못했습니다. ") +
                                 quillstone::db::DatabaseError(SQLITE_FULL, SQLITE_FULL, {}).description());
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        ASSERT_EQ(root->quickNotes()->detailPage() != nullptr, page);
        QLabel* error = root->quickNotes()->footer()->errorLabel();
        ASSERT_TRUE(error->isVisible());
        ASSERT_GT(error->heightForWidth(error->width()), 2 * QFontMetrics(error->font()).height() - 4) << "not two lines";
        for (const QString& clipped : clipping::clippedTexts(root.get())) ADD_FAILURE() << clipped.toStdString();
    }
}

// The item of an open page taken out of the library by another writer, with
// text typed before and after, on the short panel: the panel makes room as
// for typing, and the footer's error line and the page's notice show whole,
// the notice staying in sight as the person goes on typing line after line.
TEST(SidebarTexts, TheErrorLineAndTheNoticeOfAnItemGoneShowWhole) {
    for (const int lines : {0, 12}) {
        SCOPED_TRACE(std::to_string(lines) + " more lines typed");
        Sidebar s(2);
        s.view->hide();
        std::unique_ptr<CaptureSidebarRoot> root;
        int roomAsked = 0;
        SheetFactories sheets = s.sheets();
        // The panel's 620 pixels for typing less the menu row above the root.
        sheets.noteOpenedForTyping = [&] {
            ++roomAsked;
            root->resize(400, 580);
        };
        root = std::make_unique<CaptureSidebarRoot>(*s.model, nullptr, s.preferences, s.cache, sheets);
        root->resize(400, 440);
        root->show();
        QApplication::setActiveWindow(root.get());
        const QString gone = s.id(1);
        root->quickNotes()->openDetail(gone);
        // Shown short, as the page of a capture is.
        root->resize(400, 440);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        CaptureDetailPage* page = root->quickNotes()->detailPage();
        ASSERT_NE(page, nullptr);
        CaptureNoteTextView* editor = page->editor()->textView();
        editor->setFocus();
        const auto commit = [&](const QString& text) {
            QInputMethodEvent event;
            event.setCommitString(text);
            QCoreApplication::sendEvent(editor, &event);
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        };
        commit(QStringLiteral("결제 버튼"));
        roomAsked = 0;
        s.model->store()->trashItem(gone);
        commit(QStringLiteral(" 반응 없음"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->goneNotice() != nullptr; },
                                    quillstone::testing::scaled(10000)));
        for (int i = 0; i < lines; ++i) commit(QStringLiteral("\n한 줄 더"));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(roomAsked, 1);
        EXPECT_TRUE(editor->hasFocus());
        ASSERT_TRUE(root->quickNotes()->footer()->errorLabel()->isVisible());
        EXPECT_TRUE(root->quickNotes()->footer()->errorLabel()->text().contains(QStringLiteral("항목을 찾을 수 없습니다")));
        ASSERT_TRUE(page->goneNotice()->isVisible());
        EXPECT_EQ(clipping::shownPart(page->goneNotice(), root.get()), page->goneNotice()->rect());
        for (const QString& clipped : clipping::clippedTexts(root.get())) ADD_FAILURE() << clipped.toStdString();
        // The caret of the last line typed is in sight.
        EXPECT_EQ(clipping::shownPart(editor->viewport(), root.get()).intersected(editor->cursorRect()), editor->cursorRect());
    }
}

// Every status that says where something was saved reads whole in the
// footer at the panel's least, usual and a wide width, with a hand-off's two
// buttons (저장한 MD, 보관하고 새로 담기) shown: the status line grows to hold
// each line, none is cut through, and the place is on the last line with the
// end of its name.
TEST(SidebarTexts, AStatusSayingWhereSomethingWasSavedReadsWholeWithTheHandOffButtons) {
    Sidebar s(1);
    s.view->hide();
    const QString handed = QDir(s.f.temp.path()).filePath(QStringLiteral("전달 폴더"));
    s.model->exportWork(*s.model->selectedWorkID(), quillstone::DocumentFileExport::Format::folder, handed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.model->currentAgentReference() && !s.model->isExporting(); },
                                quillstone::testing::scaled(20000)))
        << s.model->errorMessage().value_or(QString()).toStdString();
    const QString folder = QStringLiteral("/tmp/글리머패드-데이터/handoffs/") + QString(64, QLatin1Char('a')) +
                           QStringLiteral("3fa2c1");
    const QString handoff =
        QStringLiteral("MD와 이미지 4개를 저장하고 프롬프트를 클립보드에 복사했습니다. 에이전트에 붙여넣으세요.");
    const std::pair<QString, QString> saves[] = {
        {handoff, folder},
        {QStringLiteral("전달 완료 · 이전 캡처는 보관했습니다. ") + handoff, folder},
        {QStringLiteral("폴더 참조 프롬프트를 클립보드에 복사했습니다. 이미지 첨부는 포함되지 않습니다."), folder},
        {QStringLiteral("편집한 PNG 사본을 저장했습니다."),
         QStringLiteral("/tmp/내보내기/2026년 12월/아주 긴 폴더 이름이 이어지는 곳/캡처-03.png")},
        {QStringLiteral("원본·메모·주석 백업을 저장했습니다."), QStringLiteral("/tmp/백업/글리머패드 백업.capturebackup")},
    };
    auto root = std::make_unique<CaptureSidebarRoot>(*s.model, nullptr, s.preferences, s.cache, s.sheets());
    root->show();
    SidebarFooter* footer = root->quickNotes()->footer();
    QLabel* label = footer->statusLabel();
    const auto unspaced = [](QString text) {
        return text.remove(QLatin1Char(' ')).remove(QLatin1Char('\n')).remove(QChar(0x200B));
    };
    for (const auto& [done, place] : saves) {
        const QString status = withSavedAt(done, place);
        s.model->testAccess().setStatusMessage(status);
        for (const int width : {340, 400, 720}) {
            SCOPED_TRACE(done.left(12).toStdString() + " at " + std::to_string(width));
            root->resize(width, 700);
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            ASSERT_TRUE(footer->checklistButton()->isVisible());
            ASSERT_TRUE(footer->archiveButton()->isVisible());
            for (const QString& clipped : clipping::clippedTexts(footer)) ADD_FAILURE() << clipped.toStdString();
            const QString shown = label->text();
            const QStringList lines = shown.split(QLatin1Char('\n'));
            EXPECT_TRUE(lines.last().startsWith(savedAtLabel())) << shown.toStdString();
            EXPECT_TRUE(lines.last().endsWith(place.right(4))) << shown.toStdString();
            EXPECT_EQ(unspaced(shown.left(shown.indexOf(savedAtLabel()))), unspaced(done)) << shown.toStdString();
            EXPECT_EQ(label->toolTip(), literalToolTip(status));
            EXPECT_EQ(label->accessibleName(), status);
        }
    }
}

// A menu button's arrow keeps clear of its text: between the text's last
// letter and the arrow stays a column of plain background, at the button's
// own width and when a layout stretches it.
TEST(SidebarTexts, AMenuButtonsArrowKeepsClearOfItsText) {
    QMenu menu;
    menu.addAction(QStringLiteral("항목"));
    for (const char* text : {"메뉴", "작업 정렬", "백업 만들기"}) {
        MenuToolButton button;
        button.setText(QString::fromUtf8(text));
        button.setMenu(&menu);
        for (const int extra : {0, 40}) {
            SCOPED_TRACE(std::string(text) + " +" + std::to_string(extra));
            button.resize(button.sizeHint() + QSize(extra, 0));
            button.setText(QString::fromUtf8(text));
            const QImage withText = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The same button with a blank text: its frame and arrow alone.
            button.setText(QStringLiteral(" "));
            const QImage blank = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(withText.size(), blank.size());
            int textRight = -1;
            int arrowLeft = blank.width();
            for (int y = 3; y < blank.height() - 3; ++y) {
                for (int x = 3; x < blank.width() - 3; ++x) {
                    if (qGray(blank.pixel(x, y)) < 160) arrowLeft = std::min(arrowLeft, x);
                    if (std::abs(qGray(withText.pixel(x, y)) - qGray(blank.pixel(x, y))) > 40) textRight = std::max(textRight, x);
                }
            }
            ASSERT_GE(textRight, 0) << "no text drawn";
            ASSERT_LT(arrowLeft, blank.width()) << "no arrow drawn";
            EXPECT_GE(arrowLeft - textRight, 3) << "the arrow touches the text";
        }
    }
}
