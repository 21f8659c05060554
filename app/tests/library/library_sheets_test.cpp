// The library window's presentations over a real notebook model: the error
// alert and the naming sheets, sheets bound to the model and what a dismissal
// writes back, the image-import sheet, the painted controls of a capture row,
// the status row and the keyboard path across the columns.
#include "util/background_thread.h"
#include "clipped_texts.h"
#include "../model/model_fixture.h"
#include "model/common/user_folders.h"
#include "model/notebook/import_draft.h"
#include "model/library/storage_repair_model.h"
#include "recognition/ocr_store.h"
#include "shell/app_sheets.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "test_images.h"
#include "time_scale.h"
#include "util/backup_error.h"
#include "util/text.h"
#include "views/common/empty_state_widget.h"
#include "views/common/image_import_view.h"
#include "views/common/plain_text.h"
#include "views/common/preview_image_cache.h"
#include "views/library/capture_row_delegate.h"
#include "views/library/library_columns.h"
#include "views/library/library_toolbar.h"
#include "views/library/library_view.h"
#include "views/library/naming_sheets.h"
#include "views/library/ocr_view.h"
#include "model/library/ocr_controller.h"
#include "sharing/pasteboard.h"
#include "views/library/search_items_view.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>
#include <QThreadPool>
#include <QToolButton>

using quillstone::testing::scaled;

using namespace modeltest;

namespace {

// A library window over a real model, with most sheets replaced by recorders. Members are
// destroyed in reverse order, so the view goes before the model it refers to, and the model before
// its fixture. The view stays null until show(), which lets a test fill the store first. The
// recorders capture "this", so a Window must not be moved or copied once shown.
struct Window {
    Fixture f;
    std::unique_ptr<NotebookModel> model = f.open();
    QStringList sheetLog;
    QTemporaryDir files;
    std::unique_ptr<LibraryView> view;

    // Builds the factories handed to the view. A recorder appends its name to sheetLog when the
    // view asks for the sheet and returns an empty dialog under the requested parent, so a test
    // can check both that a sheet was requested and that the view tracks and closes it.
    SheetFactories recorders() {
        SheetFactories s;
        const auto recorder = [this](const QString& name) {
            return [this, name](QWidget* parent, SheetFactories::Close) {
                sheetLog.append(name);
                return new QDialog(parent);
            };
        };
        addCommonSheets(s, *model);  // the real import sheet; the rest recorded
        // These assignments come after addCommonSheets() so that they replace whatever it put in
        // the same slots.
        s.handoff = recorder("handoff");
        s.deliveryDraft = recorder("deliveryDraft");
        s.deliveryQueue = recorder("deliveryQueue");
        s.annotationEditor = recorder("annotation");
        // Logs the item's id with the name, so a test can tell which item the review was opened
        // for.
        s.sharedNoteReview = [this](QWidget* parent, const quillstone::CaptureItem& item, SheetFactories::Close) {
            sheetLog.append("review " + item.id);
            return new QDialog(parent);
        };
        // Just a log entry: a real drag would enter its own event loop and hold up the test until
        // the drop.
        s.dragImageOut = [this](QWidget*, const QString& itemID) { sheetLog.append("drag " + itemID); };
        return s;
    }

    // Creates the view from the model's present state and gives queued work one turn. Changes made
    // directly in the store before this call need a model reload if the rows are to show them.
    void show() {
        view = std::make_unique<LibraryView>(*model, recorders());
        view->resize(1120, 760);
        view->show();
        QCoreApplication::processEvents();
    }

    NotebookStore& store() { return *model->store(); }
    QString workID() const { return *model->selectedWorkID(); }

    // Saves a solid 64 by 40 image into the selected work through journal and storage, then
    // reloads the model, which is not told about a write made behind it. The returned item is a
    // copy from the time of saving; tests build preview cache keys from its id and revision and
    // look for its colour 0xff336699 on screen.
    quillstone::CaptureItem addImage() {
        quillstone::CaptureJournal journal(store());
        const auto item = model->storage()->save(quillstone::testing::solidPng(64, 40, 0xff336699),
                                                 journal.beginCapture(workID()));
        model->reloadItems();
        return item;
    }

    // Writes a small one-colour image into the window's temporary folder. The colour lets a test
    // recognise the file again after an import, and the file lasts as long as the Window.
    QUrl pngFile(const QString& name, QRgb colour) {
        const QString path = files.filePath(name);
        writeFile(path, quillstone::testing::solidPng(16, 12, colour));
        return QUrl::fromLocalFile(path);
    }

    // Lets pending events run first, since an alert may be shown or hidden by queued work. Null
    // means either that no alert exists or that it is hidden. Fetch it again after raising another
    // error instead of keeping the old pointer.
    QMessageBox* visibleAlert() {
        QCoreApplication::processEvents();
        QMessageBox* alert = view->errorAlert();
        return alert && alert->isVisible() ? alert : nullptr;
    }
};

QStringList fileNames(const QList<QUrl>& urls) {
    QStringList names;
    for (const QUrl& url : urls) names << url.fileName();
    return names;
}

// QAbstractButton::click() silently does nothing on a disabled button, so the state is asserted
// first and the failure prints the button's texts. A failed ASSERT leaves this helper alone; the
// calling test carries on.
void click(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->toolTip().toStdString() << button->text().toStdString();
    button->click();
    QCoreApplication::processEvents();
}

}  // namespace

TEST(LibraryView, TheErrorAlertWaitsWhileTheProjectNamingSheetIsUpButNotForTheWorkSheet) {
    Window w;
    w.show();
    w.view->renameProject(*w.model->selectedProjectID(), w.model->currentProjectName());
    ProjectNameView* sheet = w.view->projectNameSheet();
    ASSERT_NE(sheet, nullptr);

    // An error raised meanwhile shows only inside the sheet; closing it clears the error.
    w.model->setErrorMessage(QStringLiteral("이름을 바꾸지 못했습니다."));
    // The model holds the error while the window's own alert stays away; the sheet's label is the
    // place that shows it.
    EXPECT_EQ(w.visibleAlert(), nullptr);
    EXPECT_EQ(sheet->errorLabel()->text(), QStringLiteral("이름을 바꾸지 못했습니다."));
    sheet->reject();
    QCoreApplication::processEvents();
    // Rejecting the sheet must clear the model's error too. If it stayed set, the alert that was
    // held back would appear as soon as the sheet was gone.
    EXPECT_FALSE(w.model->errorMessage().has_value());
    EXPECT_EQ(w.visibleAlert(), nullptr);
    EXPECT_EQ(w.view->projectNameSheet(), nullptr);

    // The work naming sheet holds nothing back.
    w.view->renameWork(w.workID(), w.model->currentWorkName());
    ASSERT_NE(w.view->workNameSheet(), nullptr);
    w.model->setErrorMessage(QStringLiteral("작업 오류"));
    QMessageBox* alert = w.visibleAlert();
    ASSERT_NE(alert, nullptr);
    // The expected text goes through literalRichText() because the alert holds its message in that
    // form, not as the plain string given to the model.
    EXPECT_EQ(alert->informativeText(), literalRichText(QStringLiteral("작업 오류")));
    ASSERT_EQ(alert->button(QMessageBox::Ok)->text(), QStringLiteral("확인"));
    alert->button(QMessageBox::Ok)->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.model->errorMessage().has_value());
}

// A restore refused over a work whose long title has no blank: the alert
// wraps the title within its usual width and keeps its 확인 button on the
// screen, whatever script the title is in.
TEST(LibraryView, AnAlertQuotingALongUnbrokenTitleKeepsItsButtonOnTheScreen) {
    // Each title is 200 characters without a blank, the last one being 4 Hangul syllables and 196
    // underscores. A layout that breaks lines at blanks alone finds no place to wrap any of them.
    const QString titles[] = {QString(200, QLatin1Char('W')), QString(200, QChar(0xD55C)),  // 한
                              QString(200, QLatin1Char('7')),
                              QStringLiteral("프로젝트") + QString(196, QLatin1Char('_'))};
    for (const QString& title : titles) {
        Window w;
        w.show();
        const QRect screen = w.view->screen()->availableGeometry();
        w.view->setGeometry(screen);
        QCoreApplication::processEvents();
        w.model->setErrorMessage(quillstone::BackupError::damagedFile(QStringLiteral("assets/originals/x.png"))
                                     .refusingRestore(title)
                                     .description());
        QMessageBox* alert = w.visibleAlert();
        ASSERT_NE(alert, nullptr);
        // Another turn of the event loop lets the alert's layout and position settle before the
        // button is measured.
        QCoreApplication::processEvents();
        const QAbstractButton* ok = alert->button(QMessageBox::Ok);
        // The button's rectangle is mapped to global coordinates because the screen's available
        // geometry is given in them.
        const QRect button(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        EXPECT_TRUE(screen.contains(button)) << title.left(8).toStdString() << " button at " << button.x() << ","
                                             << button.y() << " on a screen " << screen.width();
        EXPECT_LE(alert->width(), 640) << title.left(8).toStdString();
        // The whole title is there to read, only given places to wrap.
        const QString shown = QTextDocumentFragment::fromHtml(alert->informativeText()).toPlainText();
        // The places to wrap are zero width spaces (U+200B). With those removed, the title must be
        // found unbroken in the text, which rules out an alert that fits by dropping part of it.
        EXPECT_TRUE(QString(shown).remove(QChar(0x200B)).contains(title)) << title.left(8).toStdString();
    }
}

// An error that follows work that did finish (a library opened with an image
// damaged) is told under its own title, not as work left unfinished.
TEST(LibraryView, AnAlertAfterFinishedWorkSaysSoInItsTitle) {
    Window w;
    w.show();
    w.model->setErrorMessage(QStringLiteral("1번 캡처 이미지가 없거나 손상되었습니다."), QStringLiteral("보관함을 열었습니다"));
    QMessageBox* alert = w.visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("보관함을 열었습니다"));
    EXPECT_EQ(alert->text(), QStringLiteral("보관함을 열었습니다"));
    alert->button(QMessageBox::Ok)->click();
    QCoreApplication::processEvents();
    // Raised without a title of its own. The default title must come back, so the one from the
    // previous error may not stick to the alert.
    w.model->setErrorMessage(QStringLiteral("작업 오류"));
    alert = w.visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("작업을 마치지 못했습니다"));
}

// Checks both directions of each binding: a change in the model opens the sheet, and closing the
// sheet resets the model's state. If the second half failed, the model would still count the sheet
// as shown and a later request would change nothing.
TEST(LibraryView, SheetsFollowTheirBindingsAndAUserDismissalWritesTheBindingBack) {
    Window w;
    const auto item = w.addImage();
    w.show();
    // Closes a named sheet the way a user does, not through the model. The ASSERT returns from
    // this lambda alone, so the expectations after the call still run.
    const auto dismiss = [&](const QString& name) {
        QDialog* sheet = w.view->sheet(name);
        ASSERT_NE(sheet, nullptr) << name.toStdString();
        sheet->reject();  // Escape or the window manager
        QCoreApplication::processEvents();
    };

    // Delivery: only where the model routes it, and written back only there.
    ASSERT_NE(w.model->delivery(), nullptr);
    // Presented for the sidebar, the queue counts as showing in the model, yet this window must
    // not open a sheet for it.
    w.model->presentDeliveryQueue(DeliveryPresentation::sidebar);
    EXPECT_EQ(w.view->sheet("delivery"), nullptr);
    EXPECT_TRUE(w.model->showingDeliveryQueue());
    w.model->setShowingDeliveryQueue(false);
    w.model->presentDeliveryQueue(DeliveryPresentation::library);
    // takeLast() also removes the entry, so a later check cannot pass on a sheet that was opened
    // earlier.
    EXPECT_EQ(w.sheetLog.takeLast(), "deliveryQueue");
    dismiss("delivery");
    EXPECT_FALSE(w.model->showingDeliveryQueue());

    // The shared-note review is bound to the model's item.
    w.model->setSharedNoteReviewItem(item);
    EXPECT_EQ(w.sheetLog.takeLast(), "review " + item.id);
    dismiss("review");
    EXPECT_FALSE(w.model->sharedNoteReviewItem().has_value());

    // The hand-off entry clears an old error and opens the sheet; closing and
    // choosing it again shows it again.
    for (int round = 0; round < 2; ++round) {
        w.model->setErrorMessage(QStringLiteral("이전 오류"));
        // The menu is never popped up here, so the signal a real popup sends is emitted by hand
        // before the entries are read.
        w.view->toolbar()->outputMenu()->aboutToShow();
        // value(0) gives a null action for an empty menu, which the next assertion reports where
        // at(0) would abort.
        QAction* handoff = w.view->toolbar()->outputMenu()->actions().value(0);
        ASSERT_TRUE(handoff && handoff->isEnabled());
        handoff->trigger();
        EXPECT_FALSE(w.model->errorMessage().has_value());
        EXPECT_EQ(w.sheetLog.takeLast(), "handoff");
        dismiss("handoff");
        EXPECT_EQ(w.view->sheet("handoff"), nullptr);
    }

    // A new import draft is a fresh sheet; dismissing a sheet drops its draft only.
    w.model->stageImports({w.pngFile("a.png", 0xffff0000)}, std::nullopt);
    // A QPointer becomes null if the view deletes the first sheet when it is replaced, so the
    // comparison below cannot read a dangling pointer or be confused by a reused address.
    QPointer<QDialog> first = w.view->sheet("import");
    ASSERT_TRUE(first);
    w.model->stageImports({w.pngFile("b.png", 0xff00ff00)}, std::nullopt);
    QCoreApplication::processEvents();
    auto* second = qobject_cast<ImageImportView*>(w.view->sheet("import"));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    EXPECT_EQ(fileNames(second->urls()), QStringList{"b.png"});
    // Closing the first sheet to make room for the second must not write back as a user's
    // dismissal, which would drop the draft that has just been staged.
    ASSERT_NE(w.model->importDraft(), nullptr);
    dismiss("import");
    EXPECT_EQ(w.model->importDraft(), nullptr);

    // A storage-repair sheet closed by any means asks the model to close the repair.
    w.model->openStorageRepair();
    // The repair works asynchronously after opening. The sheet is closed once it is idle, so the
    // close request does not meet a running job.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model->storageRepair()->isBusy(); }, scaled(10'000)));
    ASSERT_NE(w.view->storageRepairSheet(), nullptr);
    w.view->storageRepairSheet()->done(QDialog::Rejected);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.model->hasStorageRepair());
}

// Follows one import from drop to stored items, then a second one attached to a note. Three solid
// colours stand for the three files, so the order can be checked in the stored originals and not
// just in the sheet's list.
TEST(ImageImportView, ADropListsTheFilesInOrderAndTheSheetReordersRemovesCancelsAndAdds) {
    Window w;
    w.show();
    QMimeData drop;
    drop.setUrls({w.pngFile("셋.png", 0xff0000ff), w.pngFile("하나.png", 0xffff0000), w.pngFile("둘.png", 0xff00ff00)});
    ASSERT_TRUE(LibraryView::stageDrop(*w.model, &drop));
    QCoreApplication::processEvents();
    auto* sheet = qobject_cast<ImageImportView*>(w.view->sheet("import"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size(), ImageImportView::kSize);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The names are dropped in an order that is not alphabetical, so a sheet that sorted them
    // would fail here.
    EXPECT_EQ(fileNames(sheet->urls()), (QStringList{"셋.png", "하나.png", "둘.png"}));
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("이미지 3개 추가"));
    EXPECT_EQ(sheet->explanationLabel()->text(), QStringLiteral("아래 순서대로 현재 작업에 추가합니다."));
    // rowButtons() gives up, down and remove at 0, 1 and 2. The first row cannot go up and the
    // last cannot go down.
    EXPECT_FALSE(sheet->rowButtons(0).at(0)->isEnabled());  // up on the first row
    EXPECT_FALSE(sheet->rowButtons(2).at(1)->isEnabled());  // down on the last row
    EXPECT_EQ(sheet->rowButtons(1).at(2)->toolTip(), QStringLiteral("목록에서 제외"));

    // Starting from 셋, 하나, 둘, moving row 1 up gives 하나, 셋, 둘; moving row 1, now 셋, down gives 하나,
    // 둘, 셋. The buttons are fetched by position before each click because a position holds another
    // file after a move.
    click(sheet->rowButtons(1).at(0));  // "하나" up
    click(sheet->rowButtons(1).at(1));  // "셋" down
    EXPECT_EQ(fileNames(sheet->urls()), (QStringList{"하나.png", "둘.png", "셋.png"}));
    // Row 2 is 셋, the blue file, so the red and green images are left to import.
    click(sheet->rowButtons(2).at(2));
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("이미지 2개 추가"));

    // "추가" imports the edited list in its order and the sheet goes away.
    click(sheet->addButton());
    // The draft is gone as soon as the button is pressed, while the import itself goes on and has
    // to be waited for.
    EXPECT_EQ(w.model->importDraft(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model->isImporting(); }, scaled(10'000)));
    EXPECT_EQ(w.view->sheet("import"), nullptr);
    ASSERT_EQ(w.model->items().size(), 2u);
    // Reads the first pixel of an item's stored original. The sources are one solid colour, so one
    // pixel tells which file the item came from.
    const auto colour = [&](std::size_t i) {
        const QString path = w.model->storage()->originalPath(*w.model->items().at(i).assetID);
        return QImage(path).pixel(0, 0);
    };
    EXPECT_EQ(colour(0), 0xffff0000);
    EXPECT_EQ(colour(1), 0xff00ff00);

    // A draft attached to a note says so; Escape drops it and adds nothing; an
    // emptied list cannot be added.
    const auto note = w.store().addItem(w.workID(), quillstone::SourceKind::note, QStringLiteral("메모"), std::nullopt);
    w.model->reloadItems();
    w.model->stageImports({w.pngFile("붙일.png", 0xff123456)}, note.id);
    QCoreApplication::processEvents();
    sheet = qobject_cast<ImageImportView*>(w.view->sheet("import"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->explanationLabel()->text(),
              QStringLiteral("첫 이미지에 선택한 메모를 붙이고, 나머지는 새 항목으로 추가합니다."));
    // With a single file the row is both first and last, so neither move button is enabled.
    EXPECT_FALSE(sheet->rowButtons(0).at(0)->isEnabled());
    EXPECT_FALSE(sheet->rowButtons(0).at(1)->isEnabled());
    click(sheet->rowButtons(0).at(2));
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("이미지 0개 추가"));
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.model->importDraft(), nullptr);
    EXPECT_EQ(w.view->sheet("import"), nullptr);
    // Two imported images and the note: the dismissed draft has added nothing.
    EXPECT_EQ(w.model->items().size(), 3u);
}

TEST(CaptureRowDelegate, PaintedControlsPerItemKindAndTheirEnabling) {
    Window w;
    const auto image = w.addImage();
    // Marks the image as redacted, which is what brings the "공유 설명 확인" button into its row. The
    // click test below has an image without this mark and finds no such button.
    w.store().changeRedaction(image.id, true);
    const auto note = w.store().addItem(w.workID(), quillstone::SourceKind::note, QStringLiteral("메모"), std::nullopt);
    w.model->reloadItems();
    w.show();
    DetailColumn* detail = w.view->detailColumn();
    QListView* list = detail->itemsList();
    // The row's controls are painted, not widgets, so their texts and states are asked of the
    // delegate for the row's current rectangle. A disabled one is marked with " (꺼짐)", which lets
    // one string list check order, text and state together.
    const auto controls = [&](int row) {
        const QModelIndex index = list->model()->index(row, 0);
        QStringList texts;
        for (const auto& b : detail->rowDelegate()->buttons(list->visualRect(index), index))
            texts << b.text + (b.enabled ? "" : " (꺼짐)");
        return texts;
    };
    EXPECT_EQ(controls(0), (QStringList{"공유 설명 확인", "이미지 편집", "작성 완료", "⋯", "이미지 드래그"}));
    EXPECT_EQ(controls(1), (QStringList{"작성 완료", "⋯", "이 메모에 캡처", "이미지 추가"}));

    struct Case {
        const char* state;
        bool capturing, importing, exporting;
        QStringList image, note;
    };
    for (const Case& c : {
             Case{"capturing", true, false, false, {"이미지 드래그"}, {"이 메모에 캡처 (꺼짐)", "이미지 추가"}},
             Case{"importing", false, true, false, {"이미지 드래그"}, {"이 메모에 캡처 (꺼짐)", "이미지 추가 (꺼짐)"}},
             Case{"exporting", false, false, true, {"이미지 드래그 (꺼짐)"}, {"이 메모에 캡처", "이미지 추가"}},
         }) {
        // Every pass sets all three flags, so the state of the previous case does not carry over
        // into the next.
        w.model->testAccess().setCapturing(c.capturing);
        w.model->testAccess().setImporting(c.importing);
        w.model->testAccess().setExporting(c.exporting);
        // Only the controls that depend on these flags are compared: mid(4) leaves the image row's
        // drag handle, and mid(2) skips the note row's "작성 완료" and "⋯".
        EXPECT_EQ(controls(0).mid(4), c.image) << c.state;
        EXPECT_EQ(controls(1).mid(2), c.note) << c.state;
    }
    w.model->testAccess().setCapturing(false);
    w.model->testAccess().setImporting(false);
    w.model->testAccess().setExporting(false);

    // The keyboard's menu starts with the row's buttons, then the item menu.
    QMenu* menu = detail->makeKeyboardMenu(1);
    QStringList entries;
    for (QAction* action : menu->actions()) entries << (action->isSeparator() ? "—" : action->text());
    // The caller owns the menu. Its texts have been copied into entries, so it can be deleted
    // before they are checked.
    delete menu;
    // The row's "⋯" button has no entry of its own here, since the item menu it would open follows
    // after the separator.
    EXPECT_EQ(entries.mid(0, 5), (QStringList{"작성 완료", "이 메모에 캡처", "이미지 추가", "—", "공유 설명 복사"}));
    (void)note;
}

TEST(CaptureRowDelegate, ClicksAndDragsOnTheRowControls) {
    Window w;
    const auto image = w.addImage();
    w.show();
    QListView* list = w.view->detailColumn()->itemsList();
    CaptureRowDelegate* delegate = w.view->detailColumn()->rowDelegate();
    // Looks the control up again on each call, because the row's buttons and their places can
    // change after a click. A control that the row does not paint gives an empty rectangle.
    const auto rect = [&](CaptureRowDelegate::Control control) {
        const QModelIndex index = list->model()->index(0, 0);
        for (const auto& b : delegate->buttons(list->visualRect(index), index))
            if (b.control == control) return b.rect;
        return QRect();
    };
    QWidget* viewport = list->viewport();

    // "작성 완료" finalises; the row then shows "저장됨", disabled.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rect(CaptureRowDelegate::Control::complete).center());
    EXPECT_TRUE(w.store().item(image.id).isFinalized);
    const QModelIndex index = list->model()->index(0, 0);
    // Without a redaction the row starts with "이미지 편집", so the finalise control is at position 1.
    EXPECT_EQ(delegate->buttons(list->visualRect(index), index).at(1).text, QStringLiteral("저장됨"));
    // The control is still painted, but controlAt() reports nothing at its centre, so a click on
    // "저장됨" cannot finalise the item again.
    EXPECT_FALSE(delegate->controlAt(list->visualRect(index), index,
                                     rect(CaptureRowDelegate::Control::complete).center()));

    // "이미지 편집" opens the editor; the review sheet's button is absent without a redaction.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rect(CaptureRowDelegate::Control::editImage).center());
    EXPECT_NE(w.model->annotationEditor(), nullptr);
    w.model->closeAnnotationEditor();
    QCoreApplication::processEvents();

    // The handle: 3 points of movement is still a click, 4 start the drag-out once.
    const QPoint handle = rect(CaptureRowDelegate::Control::dragHandle).center();
    w.sheetLog.clear();
    // Each pair is a distance and the number of drags expected from it: 3 points give none, 4 give
    // one. The log is cleared after each pass so that the counts do not add up.
    for (const auto& [distance, drags] : {std::pair{3, 0}, std::pair{4, 1}}) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, handle);
        // The move event is built by hand to state that the left button is held down during the
        // move, which is what sets a drag apart from plain hovering.
        QMouseEvent move(QEvent::MouseMove, QPointF(handle + QPoint(distance, 0)),
                         viewport->mapToGlobal(QPointF(handle + QPoint(distance, 0))), Qt::NoButton, Qt::LeftButton,
                         {});
        QCoreApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, handle + QPoint(distance, 0));
        EXPECT_EQ(w.sheetLog.count("drag " + image.id), drags) << distance;
        w.sheetLog.clear();
    }
    // While no output may run the handle is inert.
    w.model->testAccess().setExporting(true);
    QTest::mousePress(viewport, Qt::LeftButton, {}, handle);
    // A move of 10 points is well past the 4 that started a drag above, so the empty log is due to
    // the export state and not to the distance.
    QMouseEvent move(QEvent::MouseMove, QPointF(handle + QPoint(10, 0)), viewport->mapToGlobal(QPointF(handle)),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, handle + QPoint(10, 0));
    EXPECT_TRUE(w.sheetLog.isEmpty());
}

TEST(LibraryView, TheStatusRowShowsFeedbackStatusDocumentOutputAndRecovery) {
    Window w;
    w.show();
    QLabel* status = w.view->statusLine();
    // The ordinary text colour is remembered so that the test can show the red of a failure being
    // taken back later.
    const QColor idleInk = status->palette().color(QPalette::WindowText);
    EXPECT_EQ(status->text(), QStringLiteral("캡처와 메모는 자동으로 저장됩니다."));
    EXPECT_FALSE(w.view->documentProgress()->isVisible());
    // The hidden progress bar keeps its space in the layout, so the rest of the row does not shift
    // when an output starts or ends.
    EXPECT_TRUE(w.view->documentProgress()->sizePolicy().retainSizeWhenHidden());
    EXPECT_FALSE(w.view->stopDocumentButton()->isVisible());
    EXPECT_FALSE(w.view->recoveryButton()->isVisible());

    w.model->testAccess().setStatusMessage(QStringLiteral("메모를 저장했습니다."));
    // Copy feedback takes precedence over the status message without erasing it. Once the feedback
    // is idle, the earlier message shows again in the ordinary colour.
    w.model->testAccess().setCopyFeedback(CopyFeedback::failed(QStringLiteral("복사하지 못했습니다.")));
    EXPECT_EQ(status->text(), QStringLiteral("복사하지 못했습니다."));
    EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor(Qt::red));
    w.model->testAccess().setCopyFeedback(CopyFeedback::idle());
    EXPECT_EQ(status->text(), QStringLiteral("메모를 저장했습니다."));
    EXPECT_EQ(status->palette().color(QPalette::WindowText), idleInk);

    // A running output may be stopped; once asked, the button waits disabled.
    w.model->testAccess().setDocumentOutput(true, false);
    EXPECT_TRUE(w.view->documentProgress()->isVisible());
    EXPECT_TRUE(w.view->stopDocumentButton()->isVisible());
    EXPECT_TRUE(w.view->stopDocumentButton()->isEnabled());
    w.model->testAccess().setDocumentOutput(false, true);
    EXPECT_TRUE(w.view->stopDocumentButton()->isVisible());
    EXPECT_FALSE(w.view->stopDocumentButton()->isEnabled());
    w.model->testAccess().setDocumentOutput(false, false);
    EXPECT_FALSE(w.view->stopDocumentButton()->isVisible());
}

// A status naming where something was saved keeps that place readable on
// the status row's one line, however narrow the window: shortened in the
// middle with "…", what was done before it, whole where both fit, else its
// start ended in "…" (never a second line the row has no room for); the whole
// text in the tool tip; the text never widens the window.
TEST(LibraryView, TheStatusRowShortensAPathInTheMiddle) {
    Window w;
    w.show();
    // The 64 equal letters make the path long, while its start and its last characters stay
    // recognisable after the middle has been cut.
    const QString folder = QStringLiteral("/tmp/글리머패드-데이터/lib/handoffs/") + QString(64, QLatin1Char('b')) +
                           QStringLiteral("77e0d1");
    const QString cases[] = {
        withSavedAt(QStringLiteral("MD와 이미지 3개를 저장하고 프롬프트를 클립보드에 복사했습니다. 에이전트에 붙여넣으세요."),
                    folder),
        withSavedAt(QStringLiteral("원본·메모·주석 백업을 저장했습니다."), folder + QStringLiteral(".capturebackup")),
    };
    QLabel* status = w.view->statusLine();
    // Widths are measured with the label's own font, as another font would give other answers to
    // whether the whole text fits.
    const QFontMetrics metrics(status->font());
    for (const QString& text : cases) {
        // The part of the message before the place label, used below to tell a whole beginning
        // from a shortened one.
        const QString done = text.left(text.indexOf(savedAtLabel())).trimmed();
        for (const int width : {1120, 900, 640}) {
            SCOPED_TRACE(width);
            w.view->resize(width, 760);
            w.model->testAccess().setStatusMessage(text);
            QCoreApplication::processEvents();
            // The window may stay wider than the 640 asked for if its layout needs more room, so
            // the limit is the larger of the two. A status text that pushed the window wider would
            // exceed it.
            EXPECT_LE(w.view->width(), std::max(width, w.view->minimumSizeHint().width()));
            const QString shown = status->text();
            ASSERT_FALSE(shown.contains(QLatin1Char('\n'))) << shown.toStdString();
            EXPECT_LE(metrics.horizontalAdvance(shown), status->contentsRect().width());
            for (const QString& clipped : clipping::clippedTexts(status->parentWidget())) ADD_FAILURE() << clipped.toStdString();
            // Shortened only where the whole does not fit.
            EXPECT_EQ(shown.contains(QStringLiteral("…")), metrics.horizontalAdvance(text) > status->contentsRect().width())
                << shown.toStdString();
            // The label and the start of the path must both survive, which limits the cut to the
            // path's middle or to the words before the label.
            const qsizetype at = shown.indexOf(QStringLiteral("저장 위치: /tmp/"));
            ASSERT_GE(at, 0) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(text.right(6))) << shown.toStdString();
            const QString before = shown.left(at).trimmed();
            // Either the words before the place are whole, or they end in "…" and what precedes
            // that sign is a true beginning of them. chopped(1) removes the sign for the
            // comparison.
            EXPECT_TRUE(before == done || (before.endsWith(QStringLiteral("…")) && done.startsWith(before.chopped(1))))
                << shown.toStdString();
            EXPECT_EQ(status->toolTip(), literalToolTip(text));
        }
    }
}

TEST(LibraryView, TabGoesFromTheProjectsToTheWorksToTheItemsAndReachesTheToolbar) {
    Window w;
    addNotes(w.store(), w.workID(), QStringLiteral("메모"), 2);
    w.model->reloadItems();
    w.show();
    QApplication::setActiveWindow(w.view.get());
    // Key presses are sent to the application's focus widget, which is dependable only once the
    // window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.view.get(), scaled(5000)));
    w.view->projectsColumn()->list()->setFocus();
    QList<QWidget*> visited;
    // Tabs on until the focus comes back to a widget already visited, which closes the circle. The
    // limit of 40 ends the loop should the circle be longer.
    for (int i = 0; i < 40 && !visited.contains(QApplication::focusWidget()); ++i) {
        visited << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // indexOf() gives -1 for a list that Tab did not reach. Requiring 0 for the projects and
    // rising positions for the other two therefore checks both the visit and the order.
    const qsizetype projects = visited.indexOf(w.view->projectsColumn()->list());
    const qsizetype works = visited.indexOf(w.view->worksColumn()->list());
    const qsizetype items = visited.indexOf(w.view->detailColumn()->itemsList());
    EXPECT_EQ(projects, 0);
    EXPECT_GT(works, projects);
    EXPECT_GT(items, works);
    EXPECT_TRUE(visited.contains(w.view->searchField()));
    bool toolbarButton = false;
    // Any tool button inside the toolbar will do; the test does not depend on which one takes the
    // focus first.
    for (QWidget* widget : visited)
        toolbarButton = toolbarButton || (qobject_cast<QToolButton*>(widget) && w.view->toolbar()->isAncestorOf(widget));
    EXPECT_TRUE(toolbarButton);
    // Arrows move in the items list.
    QListView* list = w.view->detailColumn()->itemsList();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
}

TEST(SearchItemsView, SectionHeadersHitLinesRevealingAndTheNoMatchView) {
    Window w;
    const auto picture = w.addImage();  // a capture without a note
    {
        // Stores a recognition result directly through begin and finish, so the search has text to
        // find without a recogniser being run.
        quillstone::OCRStore ocr(w.store());
        ocr.finishOCR(ocr.beginOCR(ocr.ocrSource(picture.id)),
                      quillstone::OCRRecognition{QStringLiteral("영수증 번호 1234"), {QStringLiteral("ko-KR")}, 1});
    }
    const auto plain = w.store().addItem(w.workID(), quillstone::SourceKind::note, QStringLiteral("영수증 메모"),
                                         std::nullopt);
    w.model->reloadItems();
    w.show();
    DetailColumn* detail = w.view->detailColumn();
    w.model->setSearchQuery(QStringLiteral("영수증"));
    ASSERT_EQ(detail->page(), DetailColumn::Page::search);
    QStandardItemModel* rows = detail->searchView()->rows();
    QStringList texts;
    for (int r = 0; r < rows->rowCount(); ++r) texts << rows->item(r)->text();
    // The first line of each hit is the project and the work. Both names go through
    // isolatedName(), so the expected strings must be built the same way to match the invisible
    // characters it adds.
    const QString where = quillstone::isolatedName(w.model->currentProjectName()) + " · " +
                          quillstone::isolatedName(w.model->currentWorkName());
    // The items section is titled by the filters; the excerpt line only for a hit with recognised text.
    EXPECT_EQ(texts.value(0), QStringLiteral("항목 · 모든 항목 · 모든 작성 상태"));
    EXPECT_TRUE(texts.contains(where + "\n설명 없는 이미지\n이미지 속 글자 · 영수증 번호 1234")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains(where + "\n" + quillstone::isolatedName("영수증 메모"))) << texts.join("|").toStdString();

    // Choosing a hit reveals its item and ends the search.
    const int row = static_cast<int>(texts.indexOf(where + "\n" + quillstone::isolatedName("영수증 메모")));
    QListView* list = detail->searchView();
    // The click goes to the centre of the painted row in the viewport, as a list row has no widget
    // of its own to press.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rows->index(row, 0)).center());
    EXPECT_FALSE(w.model->hasSearch());
    EXPECT_EQ(w.model->selectedItemID(), plain.id);
    EXPECT_EQ(detail->page(), DetailColumn::Page::items);

    // Nothing matches: the no-result view names the scope and clears the search but not the scope.
    w.model->setSearchScope(SearchScope::allProjects);
    w.model->setSearchCompletion(SearchCompletion::finalized);
    w.model->setSearchQuery(QStringLiteral("없는 말"));
    ASSERT_EQ(detail->page(), DetailColumn::Page::search);
    EXPECT_TRUE(detail->searchEmptyState()->isVisible());
    EXPECT_EQ(detail->searchEmptyState()->explanationLabel()->text(),
              QStringLiteral("전체 프로젝트에서 검색했습니다. 검색어나 필터를 바꿔 보세요."));
    click(detail->searchEmptyState()->actionButton());
    EXPECT_FALSE(w.model->hasSearch());
    EXPECT_EQ(w.model->searchCompletion(), SearchCompletion::all);
    EXPECT_EQ(w.model->searchScope(), SearchScope::allProjects);
}

// A hit answers a click anywhere on what it paints (its note and recognised
// text lines too), and its recognised text is shown as the line around the
// match, cut around the match when that line is long.
TEST(SearchItemsView, TheWholeHitAnswersAClickAndShowsTheLineAroundTheMatch) {
    Window w;
    const auto picture = w.addImage();
    const auto longLine = w.addImage();
    w.store().updateNote(picture.id, QStringLiteral("결제 화면에서 버튼이 반응하지 않음"));
    // Thirty lines without the searched number, and the matching line put in at index 17. The
    // excerpt has to find the right line among 31 and not just show the first.
    QStringList lines;
    for (int i = 0; i < 30; ++i) lines << QStringLiteral("목록 %1번째 줄의 글자").arg(i);
    lines.insert(17, QStringLiteral("영수증 번호 5678 결제 완료"));
    // One single line of 231 characters: 110 before the order text, 11 for it and 110 after. The
    // match is far from both ends, so an excerpt around it has to be cut on both sides.
    QString wide;
    for (int i = 0; i < 12; ++i) wide += QStringLiteral("앞부분 글자 %1 ").arg(i);
    wide += QStringLiteral("주문 5678 확인 ");
    for (int i = 0; i < 12; ++i) wide += QStringLiteral("뒷부분 글자 %1 ").arg(i);
    {
        quillstone::OCRStore ocr(w.store());
        ocr.finishOCR(ocr.beginOCR(ocr.ocrSource(picture.id)),
                      quillstone::OCRRecognition{lines.join('\n'), {QStringLiteral("ko-KR")}, 1});
        ocr.finishOCR(ocr.beginOCR(ocr.ocrSource(longLine.id)),
                      quillstone::OCRRecognition{wide, {QStringLiteral("ko-KR")}, 1});
    }
    w.model->reloadItems();
    w.show();
    w.model->setSearchQuery(QStringLiteral("5678"));
    DetailColumn* detail = w.view->detailColumn();
    ASSERT_EQ(detail->page(), DetailColumn::Page::search);
    QStandardItemModel* rows = detail->searchView()->rows();
    const QString where = quillstone::isolatedName(w.model->currentProjectName()) + " · " +
                          quillstone::isolatedName(w.model->currentWorkName());
    int hit = -1;
    QString cut;
    for (int r = 0; r < rows->rowCount(); ++r) {
        const QString text = rows->item(r)->text();
        if (text.startsWith(where + "\n\u2068결제 화면")) hit = r;
        else if (text.contains(QStringLiteral("주문 5678"))) cut = text.section('\n', 2);
    }
    // The row number is used as an index from here on, so the test stops if the hit was not found.
    ASSERT_GE(hit, 0);
    EXPECT_EQ(rows->item(hit)->text(),
              where + "\n" + quillstone::isolatedName("결제 화면에서 버튼이 반응하지 않음") +
                  "\n이미지 속 글자 · 영수증 번호 5678 결제 완료");
    EXPECT_TRUE(cut.startsWith(QStringLiteral("이미지 속 글자 · …"))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(QStringLiteral("…"))) << cut.toStdString();
    // The limit is far below the 231 characters of the line, so ellipses around an otherwise uncut
    // text would not pass.
    EXPECT_LT(cut.size(), 120);

    QListView* list = detail->searchView();
    const QModelIndex index = rows->index(hit, 0);
    const QRect painted = list->visualRect(index);
    // The hit paints three lines: place, note and recognised text. A third of its height is one
    // line, and the points below fall in the middle of each.
    const int lineHeight = painted.height() / 3;
    // The last point lies near the right edge, beyond where a short text ends, because the empty
    // part of the row must answer as well.
    for (const QPoint& at : {QPoint(painted.left() + 8, painted.top() + lineHeight / 2),
                             QPoint(painted.left() + 8, painted.top() + lineHeight * 3 / 2),
                             QPoint(painted.left() + 8, painted.bottom() - lineHeight / 2),
                             QPoint(list->viewport()->width() - 8, painted.center().y())})
        EXPECT_EQ(list->indexAt(at), index) << at.x() << "," << at.y();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(painted.left() + 8, painted.bottom() - lineHeight / 2));
    EXPECT_FALSE(w.model->hasSearch());
    EXPECT_EQ(w.model->selectedItemID(), picture.id);
}

TEST(CaptureRowDelegate, TheMenuButtonOpensTheItemMenuAlsoWhenItsClickClosesTheNoteEditor) {
    Window w;
    addNotes(w.store(), w.workID(), QStringLiteral("메모"), 1);
    w.model->reloadItems();
    w.show();
    QApplication::setActiveWindow(w.view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.view.get(), scaled(5000)));
    QListView* list = w.view->detailColumn()->itemsList();
    CaptureRowDelegate* delegate = w.view->detailColumn()->rowDelegate();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    // F2 opens the note editor as the row's index widget. The menu button's place is then read
    // with the editor open, since that is the row the user presses on.
    QTest::keyClick(list, Qt::Key_F2);
    ASSERT_NE(list->indexWidget(list->currentIndex()), nullptr);
    QPoint menuButton;
    for (const auto& b : delegate->buttons(list->visualRect(list->currentIndex()), list->currentIndex()))
        if (b.control == CaptureRowDelegate::Control::menu) menuButton = b.rect.center();
    // Press and release are sent separately because the editor has to close between them. A single
    // mouseClick() would leave no room for the focus change, and the case of a release on a row
    // that has just changed would go untested.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, menuButton);
    list->setFocus();  // what the press does to the editor's focus on a desktop
    QCoreApplication::processEvents();
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, menuButton);
    QMenu* menu = nullptr;
    // The column may own several menus, so the visible one is searched for instead of taking the
    // first child.
    for (QMenu* candidate : w.view->detailColumn()->findChildren<QMenu*>())
        if (candidate->isVisible()) menu = candidate;
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().value(0)->text(), QStringLiteral("공유 설명 복사"));
    menu->close();
}

TEST(OCRSheetPresenter, TheWindowsSheetCopiesToTheModelsPasteboard) {
    // Keeps the plain text of the last write in memory in place of a real clipboard. It
    // dereferences the "text/plain" data unchecked, so it suits only items that carry that type.
    struct Pasteboard : quillstone::Pasteboard {
        QString text;
        bool write(const quillstone::PasteboardItem& item) override {
            text = QString::fromUtf8(*item.data(QStringLiteral("text/plain")));
            return true;
        }
    };
    Fixture f;
    auto pasteboard = std::make_shared<Pasteboard>();
    NotebookServices services = f.services();
    // Replaced before the model is built from the services. The test keeps its own shared pointer
    // to read what was written.
    services.pasteboard = pasteboard;
    NotebookModel model(services);
    quillstone::CaptureJournal journal(*model.store());
    const auto item = model.storage()->save(quillstone::testing::solidPng(8, 8, 0xff336699),
                                            journal.beginCapture(*model.selectedWorkID()));
    quillstone::OCRStore ocr(*model.store());
    ocr.finishOCR(ocr.beginOCR(ocr.ocrSource(item.id)),
                  quillstone::OCRRecognition{QStringLiteral("복사할 글자"), {QStringLiteral("ko-KR")}, 1});
    model.reloadItems();
    LibraryView view(model);
    view.show();
    // Inspecting an item on the model's controller is enough to bring up the sheet; the view's
    // presenter follows the controller.
    model.ocr()->inspect(item.id);
    ASSERT_NE(view.ocrPresenter()->sheet(), nullptr);
    auto* sheet = view.ocrPresenter()->sheet()->findChild<OCRView*>();
    ASSERT_NE(sheet, nullptr);
    // A result was stored beforehand, so the sheet starts with text to show and its copy button
    // can be used at once.
    ASSERT_EQ(sheet->state(), OCRView::State::text);
    click(sheet->copyButton());
    EXPECT_EQ(pasteboard->text, QStringLiteral("복사할 글자"));
}

TEST(CaptureRowDelegate, AnEvictedPreviewIsLoadedAgainWithoutTheRowChangingSize) {
    Window w;
    const auto image = w.addImage();
    w.show();
    QListView* list = w.view->detailColumn()->itemsList();
    // The key, the height and the scale of 1.0 together name one cached preview. They have to
    // match what the delegate asks for, or the waits below would run out although the picture was
    // loaded.
    const QString key = PreviewImageCache::itemKey(image.id, image.revision, w.model->imageGeneration());
    const auto cached = [&] { return PreviewImageCache::shared().cached(key, CaptureRowDelegate::kImageHeight, 1.0); };
    // Grabbing the viewport forces a paint, and painting the row is what requests its preview.
    list->viewport()->grab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cached().has_value(); }, scaled(10'000)));
    QCoreApplication::processEvents();
    const int height = list->visualRect(list->model()->index(0, 0)).height();

    // The cache is shared by the whole process, so clearing it drops every preview, as an eviction
    // under pressure would.
    PreviewImageCache::shared().clear();
    list->viewport()->grab();
    // Measured right after the paint that found no preview. A row that shrank while its picture
    // was away would move all the rows below it.
    EXPECT_EQ(list->visualRect(list->model()->index(0, 0)).height(), height);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cached().has_value(); }, scaled(10'000)));
}

TEST(CaptureRowDelegate, AnImageRepairedBehindAnUnchangedRowIsShown) {
    Window w;
    const auto image = w.addImage();
    // A damaged original the start found: the asset marked missing.
    const QString original = w.model->storage()->originalPath(*image.assetID);
    QFile file(original);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole file is kept in memory before the original is cut to half its size, as it serves
    // later as the source of the repair.
    const QByteArray whole = file.readAll();
    file.close();
    ASSERT_TRUE(QFile::resize(original, whole.size() / 2));
    // The store is told that the asset is unavailable, so the model starts from a known damage and
    // not from a failed load.
    quillstone::CaptureJournal(w.store()).setAssetAvailability(*image.assetID, false);
    w.model->reloadItems();
    w.show();
    QListView* list = w.view->detailColumn()->itemsList();
    // Grabs the list and looks at every second pixel in both directions for the exact colour of
    // addImage(). The image is one solid area, so a shown preview cannot fall between the sampled
    // points.
    const auto showsTheImage = [&] {
        const QImage shown = list->viewport()->grab().toImage();
        for (int y = 0; y < shown.height(); y += 2)
            for (int x = 0; x < shown.width(); x += 2)
                if (shown.pixel(x, y) == 0xff336699) return true;
        return false;
    };
    EXPECT_FALSE(showsTheImage());
    // Checked again once the background pool is idle, because a load that finished late could
    // still have put a picture on the row.
    ASSERT_TRUE(
        QTest::qWaitFor([] { return quillstone::backgroundPool()->activeThreadCount() == 0; }, scaled(10'000)));
    EXPECT_FALSE(showsTheImage());

    // Repaired from the kept file: the row, itself unchanged, shows the image.
    const QString kept = w.files.filePath("kept.png");
    writeFile(kept, whole);
    w.model->openStorageRepair();
    StorageRepairModel* repair = w.model->storageRepair();
    ASSERT_NE(repair, nullptr);
    repair->scan();
    // Waits for an inspection as well as for idleness, since a model that is idle may not have a
    // result yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !repair->isBusy() && repair->inspection(); }, scaled(10'000)));
    ASSERT_EQ(repair->inspection()->problems.size(), 1);
    repair->repair(repair->inspection()->problems.front(), kept);
    // The repair is done when a new inspection lists no problems; being idle alone could also mean
    // that it failed. The repair's own error is printed if the wait runs out.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !repair->isBusy() && repair->inspection() && repair->inspection()->problems.isEmpty(); },
        scaled(10'000)))
        << repair->error().value_or(QString()).toStdString();
    w.model->closeStorageRepair();
    EXPECT_TRUE(QTest::qWaitFor(showsTheImage, scaled(10'000)));
}

TEST(CaptureRowDelegate, OnlyRowsOnScreenLoadTheirPreviews) {
    Window w;
    // The copies keep the id and revision from saving, which the cache keys need. The test relies
    // on the list showing the rows in the order they were added.
    std::vector<quillstone::CaptureItem> images;
    for (int i = 0; i < 12; ++i) images.push_back(w.addImage());
    w.show();
    QListView* list = w.view->detailColumn()->itemsList();
    const auto cached = [&](const quillstone::CaptureItem& item) {
        return PreviewImageCache::shared()
            .cached(PreviewImageCache::itemKey(item.id, item.revision, w.model->imageGeneration()),
                    CaptureRowDelegate::kImageHeight, 1.0)
            .has_value();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return cached(images.front()); }, scaled(10'000)));
    // That something was not loaded can be checked only after it had time to happen. Without this
    // wait the next line would pass even if all twelve loads were under way.
    QTest::qWait(scaled(200));  // time for any load started by sizing to finish
    EXPECT_FALSE(cached(images.back()));
    // Scrolling brings the last row into view, and its paint starts the load. This also shows that
    // the missing preview above was due to its position and not to its image.
    list->scrollToBottom();
    EXPECT_TRUE(QTest::qWaitFor([&] { return cached(images.back()); }, scaled(10'000)));
}

// The library window shows each of its texts whole: the columns' headers and
// menu buttons, the rows and the toolbar.
TEST(LibraryTexts, NoTextIsClippedInTheWindow) {
    Window w;
    addNotes(w.store(), w.workID(), QStringLiteral("결제 화면 메모"), 3);
    w.model->reloadItems();
    w.show();
    // A layout can post further layout events, so the loop is turned several times before the
    // texts are measured.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // Adds one failure for each clipped text and goes on, so a single run names them all.
    for (const QString& clipped : clipping::clippedTexts(w.view.get())) ADD_FAILURE() << clipped.toStdString();
}

// The trash shows each of its texts whole, with a row selected as well: the
// selected row keeps to its own place and leaves the section header above it
// as it was.
TEST(LibraryTexts, NoTextIsClippedInTheTrashAndASelectedRowKeepsToItsPlace) {
    Window w;
    const std::vector<quillstone::CaptureItem> notes =
        addNotes(w.store(), w.workID(), QStringLiteral("지운 결제 화면 메모"), 2);
    const QString gone = w.store().createWork(w.model->selectedProjectID().value_or(QString()), QStringLiteral("지운 작업")).id;
    // The work was created directly in the store, so the model's lists are refreshed before it is
    // asked to trash that work.
    w.model->refreshWorkLists();
    w.model->reloadItems();
    // Trashed through the model and not the store, the way the window does it.
    for (const quillstone::CaptureItem& note : notes) w.model->trashItem(note.id);
    ASSERT_TRUE(w.model->trashWork(gone));
    w.show();
    w.model->setShowingTrash(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model->readingTrash(); }, quillstone::testing::scaled(10000)));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    TrashItemsView* trash = w.view->detailColumn()->trashView();
    auto* list = trash->findChild<QListView*>();
    ASSERT_NE(list, nullptr);
    for (const QString& clipped : clipping::clippedTexts(w.view.get())) ADD_FAILURE() << clipped.toStdString();

    // Headers and trashed entries share one list of rows, so the header is found by its title. The
    // row right after it is the first entry of that section.
    int header = -1;
    for (int row = 0; row < trash->rows()->rowCount(); ++row)
        if (trash->rows()->item(row)->text() == QStringLiteral("현재 프로젝트의 항목")) header = row;
    ASSERT_GE(header, 0);
    ASSERT_LT(header + 1, trash->rows()->rowCount());
    const QRect headerRect = list->visualRect(trash->rows()->index(header, 0));
    // A picture of the header's own area, taken while no click has selected anything, to be
    // compared pixel by pixel afterwards.
    const QImage before = list->viewport()->grab(headerRect).toImage();
    // Selected as a click selects it.
    const QModelIndex first = trash->rows()->index(header + 1, 0);
    // The click falls 6 points below the row's top edge, close to the header, and selects as a
    // user's click does.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).topLeft() + QPoint(20, 6));
    ASSERT_TRUE(list->selectionModel()->isSelected(first));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // Any difference means that the selected row painted over the header or moved it. The events
    // processed just before give such a repaint the time to happen.
    EXPECT_EQ(list->viewport()->grab(headerRect).toImage(), before);
    // Checked a second time because a selected row may be painted differently from the plain one
    // measured before.
    for (const QString& clipped : clipping::clippedTexts(w.view.get())) ADD_FAILURE() << clipped.toStdString();
}
