// Pictures of the library window with Korean fixture data, for looking at it
// as a user would. Run on demand under a display:
//   GLIMMERPAD_SHOTS=/tmp/shots xvfb-run -a -s "-screen 0 1920x1080x24"
//     glimmerpad_library_tests --gtest_also_run_disabled_tests --gtest_filter='*Screenshots*'
#include "../model/model_fixture.h"
#include "annotation/annotation_store.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "test_images.h"
#include "shell/app_sheets.h"
#include "views/library/library_columns.h"
#include "views/library/library_view.h"
#include "views/library/naming_sheets.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QUuid>

using namespace modeltest;

namespace {

// The default applies when GLIMMERPAD_SHOTS is not set at all. A variable set to an empty string
// is returned as it is, and shoot() would then build paths starting at "/".
QString shotsFolder() { return qEnvironmentVariable("GLIMMERPAD_SHOTS", QStringLiteral("/tmp/glimmerpad-shots")); }

// Turns the event loop 20 times with a 20 ms wait each, so at least 400 ms pass before the grab.
// Queued layouts, repaints and results posted from other threads get that time to arrive. It is a
// fixed wait, not a condition, so slow work needs its own wait before the call.
void shoot(QWidget* widget, const QString& name) {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
    // Saving a pixmap does not create missing folders, so the folder is made first; mkpath also
    // succeeds when it already exists.
    QDir().mkpath(shotsFolder());
    EXPECT_TRUE(widget->grab().save(shotsFolder() + "/" + name + ".png")) << name.toStdString();
}

QByteArray screenPng(const QString& title, QColor bar) {
    QImage image(720, 420, QImage::Format_RGB32);
    image.fill(QColor(246, 247, 249));
    QPainter painter(&image);
    painter.fillRect(0, 0, 720, 40, bar);
    painter.setPen(Qt::white);
    painter.drawText(16, 26, title);
    for (int line = 0; line < 8; ++line)
        painter.fillRect(32, 70 + line * 36, 380 + (line % 3) * 60, 14, QColor(200, 205, 214));
    painter.fillRect(500, 320, 160, 56, QColor(220, 60, 60));
    // Painting ends before the image is encoded; the painter's destructor would run only after the
    // return value had been computed.
    painter.end();
    return quillstone::testing::encodeImage(image);
}

// Korean projects, works, captures, notes and a trashed note; the first
// capture is selected.
void populate(NotebookModel& m) {
    NotebookModel* model = &m;
    NotebookStore& store = *model->store();
    // Both optionals are dereferenced unchecked, here and for the work below, so the model passed
    // in must already have a project and a work selected.
    const QString payments = *model->selectedProjectID();
    store.renameProject(payments, QStringLiteral("결제 개편"));
    store.createProject(QStringLiteral("고객 지원"));
    store.createProject(QStringLiteral("사내 위키 정리"));
    const QString work = *model->selectedWorkID();
    store.renameWork(work, QStringLiteral("결제 오류 재현"));
    store.createWork(payments, QStringLiteral("환불 화면 정리"));
    store.createWork(payments, QStringLiteral("주간 회의 메모"));
    quillstone::CaptureJournal journal(store);
    const auto first = model->storage()->save(screenPng(QStringLiteral("결제 실패 화면"), QColor(52, 98, 180)),
                                              journal.beginCapture(work));
    store.updateNote(first.id, QStringLiteral("카드 결제 후 \"결제를 완료하지 못했습니다\" 오류가 뜹니다.\n재시도하면 두 번 청구됩니다."));
    // A redaction over the red block, so the row offers the shared-note review.
    quillstone::AnnotationObject redact;
    redact.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    redact.tool = quillstone::AnnotationTool::redact;
    redact.rect = quillstone::AnnotationRect{500, 320, 160, 56};
    // The revision is read from the store again because "first" is a copy taken before its note
    // was updated.
    quillstone::saveAnnotations(store, first.id, store.item(first.id).revision,
                                quillstone::AnnotationScene(720, 420, std::nullopt, {redact}));
    const auto note = store.addItem(work, quillstone::SourceKind::note, QString(), std::nullopt);
    store.updateNote(note.id, QStringLiteral("고객센터 문의 3건: 모두 신용카드 결제, 오후 2시 이후 발생."));
    const auto second = model->storage()->save(screenPng(QStringLiteral("환불 요청 목록"), QColor(40, 140, 90)),
                                               journal.beginCapture(work));
    store.updateNote(second.id, QStringLiteral("환불 버튼이 회색으로 남아 있음"));
    const auto trashed = store.addItem(work, quillstone::SourceKind::note, QStringLiteral("지난주 회의 메모 초안"), std::nullopt);
    store.trashItem(trashed.id);
    // Everything above was written straight to the store, so the model has to load it before an
    // item can be selected.
    model->load(*store.selection());
    model->setSelectedItemID(first.id);
}

}  // namespace

// Writes the fixture library into $GLIMMERPAD_FIXTURE, for the real program:
//   glimmerpad --data-dir "$GLIMMERPAD_FIXTURE"
TEST(DISABLED_Screenshots, FixtureLibrary) {
    Fixture f;
    // The root is replaced before open(), which then works in the chosen folder. Without the
    // variable the fixture keeps its own root.
    f.root = qEnvironmentVariable("GLIMMERPAD_FIXTURE", f.root);
    auto model = f.open();
    populate(*model);
}

// One window is taken through its states in turn. Each picture's search, trash or sheet is undone
// before the next, or it would show up in the later pictures.
TEST(DISABLED_Screenshots, LibraryWindow) {
    Fixture f;
    auto model = f.open();
    populate(*model);

    SheetFactories sheets;
    addCommonSheets(sheets, *model);
    LibraryView view(*model, sheets);
    view.resize(1280, 800);
    view.show();
    QApplication::setActiveWindow(&view);
    shoot(&view, "library-items");

    QTemporaryDir files;
    QList<QUrl> urls;
    for (const QString& name : {QStringLiteral("결제 화면 1.png"), QStringLiteral("환불 안내.png"),
                               QStringLiteral("아주 긴 이름의 스크린샷 파일 - 고객 문의 3건 정리본 최종.png")}) {
        writeFile(files.filePath(name), screenPng(name, QColor(90, 90, 160)));
        urls << QUrl::fromLocalFile(files.filePath(name));
    }
    model->stageImports(urls, std::nullopt);
    QCoreApplication::processEvents();
    // If no import sheet came up, its picture is left out and the run goes on with the others.
    if (QDialog* sheet = view.sheet(QStringLiteral("import"))) {
        shoot(sheet, "library-import");
        sheet->reject();
    }

    model->setSearchQuery(QStringLiteral("결제"));
    shoot(&view, "library-search");
    model->clearSearch();

    model->setShowingTrash(true);
    // The trash is read asynchronously; a grab before readingTrash() turns false could show a list
    // still being filled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->readingTrash(); }, quillstone::testing::scaled(10000)));
    shoot(&view, "library-trash");
    model->setShowingTrash(false);

    // The picture is of an empty project as long as the last one listed is not the renamed first
    // project, the one populate() fills with items.
    const QString wiki = model->projects().back().id;
    model->selectProject(wiki);
    shoot(&view, "library-empty");

    auto* sheet = new ProjectNameView(*model, wiki, model->currentProjectName(), &view);
    // open() returns at once, where exec() would block the test before the picture. The view is
    // the sheet's parent and deletes it.
    sheet->open();
    sheet->field()->clear();
    shoot(sheet, "library-project-name");
    sheet->reject();
}
