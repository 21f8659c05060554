/*
 * Drives a notebook model through staging and importing image files, then compares what the user
 * is told with what the library and the capture journal hold. A test writes real files into a
 * temporary directory, stages their URLs as a draft and hands that draft back to the model. The
 * import runs asynchronously, so results are read only after an event-driven wait sees it finish.
 * The cases cover refused files, a stop midway, edits made meanwhile, a selected note, a storage
 * failure followed by reopening, and staging that must not happen.
 */
#include "model/notebook/import_draft.h"
#include "model_fixture.h"
#include "settings_test_support.h"
#include "storage/capture_journal.h"
#include "storage/image_storage_error.h"
#include "test_images.h"
#include "util/text.h"

#include <sys/stat.h>

using namespace modeltest;
using quillstone::CaptureStatus;

namespace {

// Member order matters: the model is opened from `f`, so `f` must be declared first and is
// destroyed after it.
struct ImportFixture {
    Fixture f;
    std::unique_ptr<NotebookModel> model = f.open();
    // Read once at opening, so tests can still query the same work after they replace the model.
    // It is empty if nothing was selected.
    QString workID = model->selectedWorkID().value_or(QString());
    QTemporaryDir files;

    NotebookStore& store() { return *model->store(); }
    QUrl png(const QString& name, QRgb colour = qRgb(20, 200, 90)) {
        const QString path = files.filePath(name);
        writeFile(path, quillstone::testing::solidPng(32, 24, colour));
        return QUrl::fromLocalFile(path);
    }
    QUrl file(const QString& name, const QByteArray& bytes) {
        const QString path = files.filePath(name);
        writeFile(path, bytes);
        return QUrl::fromLocalFile(path);
    }
    // Stages `urls` and imports them in that order; false when it never ended.
    bool import(const QList<QUrl>& urls) {
        // Staging may be refused, which leaves no draft and returns false at once. The draft is
        // copied so that the arguments stay valid whatever the model does with its own during the
        // import.
        model->stageImports(urls, std::nullopt);
        if (!model->importDraft()) return false;
        const ImportDraft draft = *model->importDraft();
        model->importImages(draft.urls, draft);
        return settingstest::waitFor([&] { return !model->isImporting(); });
    }
};

const QString kInvalid = quillstone::ImageStorageError(quillstone::ImageStorageError::Code::invalidImage).description();

}  // namespace

TEST(ImportFlow, GoodFilesAreStoredAndEveryBadOneGetsItsOwnLine) {
    ImportFixture c;
    const QString fifo = c.files.filePath("pipe.png");
    // A blocking open of a pipe with no writer would never return, so an importer that tried one
    // would fail the wait instead of reaching the checks.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QUrl first = c.png("first.png");
    // The target is a good image that is itself accepted, so only being a link can get this entry
    // refused.
    ASSERT_TRUE(QFile::link(first.toLocalFile(), c.files.filePath("link.png")));
    QFile big(c.files.filePath("big.png"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 256 × 1024 × 1024 = 268435456, plus one.
    ASSERT_TRUE(big.resize(268435457));  // sparse: the limit plus one byte
    big.close();

    // Good files stand at both ends, so the six refusals between them must not end the import:
    // eight URLs, two items, six error lines.
    ASSERT_TRUE(c.import({first, c.file("notes.png", "plain text, not an image"), c.file("empty.png", ""),
                          QUrl::fromLocalFile(fifo), QUrl::fromLocalFile(c.files.filePath("link.png")),
                          QUrl::fromLocalFile(big.fileName()), QUrl("https://example.invalid/remote.png"),
                          c.png("second.jpg.png", qRgb(1, 2, 3))}));

    ASSERT_EQ(c.model->items().size(), 2u);
    EXPECT_EQ(c.model->selectedItemID(), c.model->items().back().id);
    EXPECT_EQ(c.model->statusMessage(), QStringLiteral("이미지 2개를 추가했습니다."));
    // With no error message this splits an empty string into one empty line, so the size check
    // below fails cleanly.
    const QStringList lines = c.model->errorMessage().value_or(QString()).split('\n');
    const QString notRegular = QStringLiteral("일반 파일이 아닙니다.");
    const std::vector<std::pair<QString, QString>> expected{{"notes.png", kInvalid}, {"empty.png", kInvalid},
                                                            {"pipe.png", notRegular}, {"link.png", notRegular},
                                                            {"big.png", kInvalid},   {"remote.png", kInvalid}};
    ASSERT_EQ(lines.size(), qsizetype(expected.size())) << lines.join(" | ").toStdString();
    // Each file's name in its own isolate: a name cannot reorder the sentence after it.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], quillstone::isolatedName(expected[i].first) + ": " + expected[i].second);
    // Every refused file closed its ticket as failed.
    int failed = 0;
    for (const quillstone::CaptureTicket& ticket : quillstone::CaptureJournal(c.store()).captureTickets())
        failed += ticket.status == CaptureStatus::failed;
    EXPECT_EQ(failed, 6);
}

TEST(ImportFlow, AStopDuringTheThirdFileStoresItAndEndsThere) {
    ImportFixture c;
    QList<QUrl> urls;
    for (int i = 0; i < 5; ++i) urls << c.png(QStringLiteral("%1.png").arg(i), qRgb(i * 40, 10, 10));
    // The stop arrives from inside the model's own change signal while file 3 is in progress. That
    // file is still completed, and files 4 and 5 are never stored.
    QObject::connect(c.model.get(), &NotebookModel::changed, [&] {
        if (c.model->statusMessage() == QStringLiteral("이미지 추가 중 · 3/5")) c.model->cancelImport();
    });
    ASSERT_TRUE(c.import(urls));
    EXPECT_EQ(c.store().items(c.workID).size(), 3u);
    EXPECT_EQ(c.model->statusMessage(), QStringLiteral("이미지 3개를 추가했습니다. 추가를 중단했습니다."));
    EXPECT_FALSE(c.model->errorMessage());
}

// Typing all through an import: every change reaches the library, and the
// list the import re-reads and the notes the writer acknowledges end up as
// the library holds them.
TEST(ImportFlow, ANoteTypedAllThroughAnImportIsWrittenAndTheListStaysTrue) {
    ImportFixture c;
    // Written straight to the store, so the model learns of the note only through the reload that
    // follows.
    const QString note = addNotes(c.store(), c.workID, "처음", 1)[0].id;
    c.model->reloadItems();
    c.model->setSelectedItemID(std::nullopt);  // the images become items of their own
    QList<QUrl> urls;
    for (int i = 0; i < 6; ++i) urls << c.png(QStringLiteral("%1.png").arg(i), qRgb(i * 40, 10, 10));
    c.model->stageImports(urls, std::nullopt);
    ASSERT_TRUE(c.model->importDraft());
    const ImportDraft draft = *c.model->importDraft();
    int edits = 0;
    QTimer typing;
    // The timer fires only while the event loop runs, so the edits land during the wait below,
    // interleaved with the import.
    QObject::connect(&typing, &QTimer::timeout,
                     [&] { c.model->updateNote(note, QStringLiteral("메모 %1").arg(++edits)); });
    typing.start(2);
    c.model->importImages(draft.urls, draft);
    ASSERT_TRUE(settingstest::waitFor([&] { return !c.model->isImporting(); }));
    // Typing must end before the drafts can drain, and it fixes `edits` as the number of the last
    // text expected in the store.
    typing.stop();
    ASSERT_TRUE(settingstest::waitFor([&] { return c.model->editorDrafts().isEmpty(); }));
    EXPECT_GT(edits, 0);
    EXPECT_EQ(c.store().item(note).note, QStringLiteral("메모 %1").arg(edits));
    EXPECT_EQ(c.model->items(), c.store().items(c.workID));
    // One note plus six images.
    EXPECT_EQ(c.model->items().size(), 7u);
    EXPECT_FALSE(c.model->errorMessage());
}

TEST(ImportFlow, TheFirstStoredImageGoesToTheSelectedBareNote) {
    ImportFixture c;
    const std::vector<quillstone::CaptureItem> notes = addNotes(c.store(), c.workID, "빈 메모", 1);
    c.model->reloadItems();
    c.model->setSelectedItemID(notes[0].id);
    // The unreadable file comes first, so the note must go to the first image stored, not the
    // first listed. `a.png` fills the note and `b.png` becomes a new item: two images added, two
    // items in all.
    ASSERT_TRUE(c.import({c.file("broken.png", "x"), c.png("a.png"), c.png("b.png", qRgb(9, 9, 9))}));
    EXPECT_TRUE(c.store().item(notes[0].id).assetID.has_value());
    EXPECT_EQ(c.store().items(c.workID).size(), 2u);
    EXPECT_EQ(c.model->statusMessage(), QStringLiteral("이미지 2개를 추가했습니다."));
}

TEST(ImportFlow, AFailureAfterTheOriginalWasKeptLeavesTheTicketForTheNextOpening) {
    ImportFixture c;
    // Only the insert of the item row fails, so the import gets far enough to leave an open ticket
    // but no item.
    failWrites(c.store(), "items", "INSERT");
    ASSERT_TRUE(c.import({c.png("kept.png")}));
    EXPECT_EQ(c.model->statusMessage(), QStringLiteral("이미지 0개를 추가했습니다."));
    ASSERT_TRUE(c.model->errorMessage());
    EXPECT_TRUE(c.model->errorMessage()->startsWith(quillstone::isolatedName("kept.png") + ": "));
    ASSERT_EQ(quillstone::CaptureJournal(c.store()).captureTickets().size(), 1u);
    EXPECT_TRUE(quillstone::CaptureJournal(c.store()).captureTickets().front().isOpen());

    // The old model is destroyed before the next one opens the same library. Opening alone must
    // finish the ticket, as nothing is imported again.
    c.model.reset();
    c.model = c.f.open();
    EXPECT_EQ(c.store().items(c.workID).size(), 1u);
    EXPECT_EQ(quillstone::CaptureJournal(c.store()).captureTickets().front().status, CaptureStatus::ready);
}

TEST(ImportFlow, NothingIsStagedWhileBusyOrWithoutFiles) {
    ImportFixture c;
    c.model->stageImports({}, std::nullopt);
    EXPECT_FALSE(c.model->importDraft());
    c.model->testAccess().setBackingUp(true);
    // This also writes `a.png`, which the chooser returns further down.
    c.model->stageImports({c.png("a.png")}, std::nullopt);
    EXPECT_FALSE(c.model->importDraft());
    c.model->testAccess().setBackingUp(false);

    // The chooser's files are staged; a cancelled chooser stages nothing.
    NotebookServices s = c.f.services();
    // The test keeps its own share of the chooser, so it can set answers and read requests after
    // the services are moved into the model.
    auto chooser = std::make_shared<fakes::FakeFileChooser>();
    s.fileChooser = chooser;
    c.model.reset();
    c.model = std::make_unique<NotebookModel>(std::move(s));
    // Answers are used in order: the empty list is the cancelled dialog, the second picks one
    // file.
    chooser->openAnswers = {QStringList{}, QStringList{c.files.filePath("a.png")}};
    c.model->chooseImages(std::nullopt);
    EXPECT_FALSE(c.model->importDraft());
    c.model->chooseImages(std::nullopt);
    ASSERT_TRUE(c.model->importDraft());
    EXPECT_EQ(c.model->importDraft()->urls, QList<QUrl>{QUrl::fromLocalFile(c.files.filePath("a.png"))});
    ASSERT_EQ(chooser->openRequests.size(), 2);
    EXPECT_EQ(chooser->openRequests[0].acceptLabel, QStringLiteral("선택"));
    EXPECT_TRUE(chooser->openRequests[0].multipleFiles);
}
