/*
 * Follows items from a notebook to what finally leaves it: a note, an image, a file, a pasteboard
 * entry or an archived work. The fixture builds a notebook and an image store in a temporary
 * directory; sharingSource decides what of an item may be shared, renderSharingSource makes its
 * image, and prepareDocument joins the entries of a work with the snapshot they were read from.
 * Writers take that document and compare it with the store before they write. Tests therefore
 * change rows, files or works between reading and writing, then check the error code and the
 * absence of output.
 */
#include "annotation/annotation_error.h"
#include "annotation/annotation_renderer.h"
#include "annotation/annotation_store.h"
#include "sharing/agent_folder_reference.h"
#include "sharing/document_bundle.h"
#include "sharing/document_clipboard.h"
#include "sharing/document_file_export.h"
#include "sharing/document_image_renderer.h"
#include "sharing/handoff_archive.h"
#include "sharing/sharing_document.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "storage/image_storage_error.h"
#include "store/notebook_store.h"
#include "store/store_error.h"
#include "util/document_error.h"
#include "util/fs.h"
#include "util/identifiers.h"

#include "sharing_test_support.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <variant>

using namespace quillstone;
using namespace sharing_test;

namespace {

// A PNG whose pixels differ (a gradient with a bar), so re-encodings can be compared.
QByteArray patternPng(int width, int height, int seed = 0) {
    QImage image(width, height, QImage::Format_RGB32);
    // The seed shifts red and blue, so two seeds give images of equal size but different content.
    // The pixel at (1, 0) is (7, 0, 1) with seed 0 and (10, 0, 4) with seed 3.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 7 + seed) % 256, (y * 5) % 256, (x + y + seed) % 256));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// Allows a comparison by pixels, since encoding the same image again need not give the same bytes.
// Both sides are brought to one format, so a difference in stored depth does not count.
QImage decoded(const QByteArray& png) {
    QImage image;
    image.loadFromData(png, "PNG");
    return image.convertToFormat(QImage::Format_RGB32);
}

AnnotationObject mark(AnnotationTool tool) {
    AnnotationObject object;
    object.id = newIdentifier();
    object.tool = tool;
    // Lies inside the 40 x 30 images that the fixture makes by default.
    object.rect = AnnotationRect{2, 2, 10, 8};
    return object;
}

// Keeps the last item and counts the writes. The count is what shows that a refused copy left the
// pasteboard alone, since the content by itself could not tell that from an earlier write.
class FakePasteboard : public Pasteboard {
public:
    bool write(const PasteboardItem& item) override {
        content = item;
        ++writes;
        return true;
    }
    PasteboardItem content;
    int writes = 0;
};

// Runs the function and returns the code of an E it throws, or nullopt if it returns normally, so
// "no refusal" can be compared like a code. An exception of another type is not caught here and
// fails the test. E cannot be deduced and is named by the caller.
template <class E, class F>
std::optional<typename E::Code> codeOf(F&& fn) {
    try {
        fn();
    } catch (const E& error) {
        return error.code();
    }
    return std::nullopt;
}

class SharingLibraryTest : public ::testing::Test {
protected:
    SharingLibraryTest()
        : store(std::make_unique<NotebookStore>(dir.filePath(QStringLiteral("notebook.sqlite")))),
          storage(dir.filePath(QStringLiteral("assets")), *store) {
        projectID = store->createProject(QStringLiteral("프로젝트")).id;
        workID = store->createWork(projectID, QStringLiteral("작업")).id;
        // Outputs get a folder of their own, apart from the notebook and its images, so that a
        // listing shows what the writers left and nothing else.
        QDir(dir.path()).mkdir(QStringLiteral("out"));
    }

    // Takes the path of a real capture: open a ticket for the work, save the image under it, then
    // add the note. The item is read again at the end because the copy from save() dates from
    // before the note was set.
    CaptureItem capture(const QString& note, const QByteArray& png = patternPng(40, 30)) {
        const CaptureTicket ticket = CaptureJournal(*store).beginCapture(workID);
        const CaptureItem item = storage.save(png, ticket);
        store->updateNote(item.id, note);
        return store->item(item.id);
    }
    // Makes an item with a blur mark. Without a shared text it stays unreviewed, while an empty
    // text counts as a review that shares nothing. The three states lead to different outcomes in
    // the privacy test.
    CaptureItem redacted(const QString& note, const std::optional<QString>& shared) {
        CaptureItem item = capture(note);
        // The scene has the size of the default capture. The result replaces the item because the
        // review below has to name the revision after this change, not the one before it.
        item = saveAnnotations(*store, item.id, item.revision, AnnotationScene(40, 30, std::nullopt, {mark(AnnotationTool::blur)}));
        if (shared) store->reviewSharedNote(item.id, item.revision, *shared);
        return store->item(item.id);
    }
    CaptureItem noteItem(const QString& note) { return store->addItem(workID, SourceKind::note, note, std::nullopt); }
    // Changes rows behind the store's methods, to create states that the tests do not reach
    // through them, such as a flag that contradicts the marks.
    void exec(const char* sql, const QString& arg) {
        store->database().write([&](db::Transaction& tx) { tx.execute(sql, arg); });
    }
    QString out(const QString& name) const { return dir.filePath(QStringLiteral("out/") + name); }
    // Hidden and system entries are included, so a temporary file or a dangling link left by a
    // failed write is noticed too.
    QStringList outEntries() const {
        return QDir(dir.filePath(QStringLiteral("out")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Members are built in this order and destroyed in reverse. The directory must exist before
    // the paths taken from it, and it is removed last, after the store and the notebook have been
    // released.
    QTemporaryDir dir;
    std::unique_ptr<NotebookStore> store;
    CaptureStorage storage;
    QString projectID;
    QString workID;
};

}  // namespace

TEST_F(SharingLibraryTest, PrivacyRuleDecidesWhatNoteLeaves) {
    using Outcome = std::variant<QString, StoreError::Code, AnnotationError::Code>;
    struct Case {
        const char* label;
        std::function<QString()> make;  // returns the item identifier
        // The type held here selects the check: a string is the note to be shared, and a code is
        // the refusal of the matching error class.
        Outcome expected;
    };
    // The items are not made yet. Each one is created when its turn comes in the loop below, and
    // all go into the same work, so a case may touch just the item it made.
    const std::vector<Case> cases{
        {"plain capture shares its note", [&] { return capture(QStringLiteral("개인 메모")).id; }, QStringLiteral("개인 메모")},
        {"note item shares its note", [&] { return noteItem(QStringLiteral("메모")).id; }, QStringLiteral("메모")},
        {"reviewed redaction shares the shared note",
         [&] { return redacted(QStringLiteral("비밀"), QStringLiteral("공개 설명")).id; }, QStringLiteral("공개 설명")},
        {"reviewed with an empty description shares nothing",
         [&] { return redacted(QStringLiteral("비밀"), QString()).id; }, QString()},
        {"reviewed but no shared note stored",
         [&] {
             // The review stays valid while its text is removed. The result must be an empty note,
             // never the private one.
             const QString id = redacted(QStringLiteral("비밀"), QStringLiteral("x")).id;
             exec("UPDATE items SET sharedNote=NULL WHERE id=?", id);
             return id;
         },
         QString()},
        {"unreviewed redaction", [&] { return redacted(QStringLiteral("비밀"), std::nullopt).id; },
         StoreError::Code::reviewRequired},
        {"redaction edited after its review",
         [&] {
             // The review covered the earlier note, so changing the note afterwards makes it
             // lapse. The shared text still exists but may not be used.
             const QString id = redacted(QStringLiteral("비밀"), QStringLiteral("공개")).id;
             store->updateNote(id, QStringLiteral("비밀 2"));
             return id;
         },
         StoreError::Code::reviewRequired},
        {"blur mark on an item without the flag",
         [&] {
             // The mark and the flag now contradict each other. Relying on the flag alone would
             // share the private note, so the item is refused.
             const QString id = redacted(QStringLiteral("비밀"), QStringLiteral("공개")).id;
             exec("UPDATE items SET hasRedaction=0 WHERE id=?", id);
             return id;
         },
         AnnotationError::Code::invalidScene},
        {"flagged item without a scene",
         [&] {
             // The reverse contradiction: the item claims a redaction, but there is no scene from
             // which to draw it. Sharing the plain image would show what was to be hidden.
             const QString id = redacted(QStringLiteral("비밀"), QStringLiteral("공개")).id;
             exec("DELETE FROM annotations WHERE itemID=?", id);
             return id;
         },
         AnnotationError::Code::invalidScene},
        {"asset not ready",
         [&] {
             const CaptureItem item = capture(QStringLiteral("n"));
             exec("UPDATE image_assets SET status='pending' WHERE id=?", *item.assetID);
             return item.id;
         },
         StoreError::Code::missingImage},
        {"trashed item",
         [&] {
             const QString id = capture(QStringLiteral("n")).id;
             store->trashItem(id);
             return id;
         },
         StoreError::Code::notFound},
    };
    for (const Case& c : cases) {
        const QString id = c.make();
        if (const auto* note = std::get_if<QString>(&c.expected)) {
            const SharingSource source = sharingSource(*store, id);
            EXPECT_EQ(source.note(), *note) << c.label;
            // The shorter route through prepareSharing has to give the same note as the source it
            // is built on.
            EXPECT_EQ(prepareSharing(storage, id).note, *note) << c.label;
        } else if (const auto* code = std::get_if<StoreError::Code>(&c.expected)) {
            EXPECT_EQ(codeOf<StoreError>([&] { sharingSource(*store, id); }), *code) << c.label;
        } else {
            // Were a StoreError thrown instead, codeOf would let it pass and the test would fail,
            // so the class of the error is checked along with its code.
            EXPECT_EQ(codeOf<AnnotationError>([&] { sharingSource(*store, id); }),
                      std::get<AnnotationError::Code>(c.expected))
                << c.label;
        }
    }
}

TEST_F(SharingLibraryTest, RenderingVerifiesTheStoredImage) {
    const QByteArray original = patternPng(40, 30, 3);
    const CaptureItem plain = capture(QStringLiteral("a"), original);
    // Without annotations: the stored image, re-encoded at its own size.
    const auto png = renderSharingSource(storage, sharingSource(*store, plain.id));
    ASSERT_TRUE(png);
    EXPECT_EQ(decoded(*png), decoded(original));

    // With annotations: exactly what the renderer makes of the original.
    const AnnotationScene scene(40, 30, std::nullopt, {mark(AnnotationTool::rectangle)});
    const CaptureItem annotated = saveAnnotations(*store, plain.id, plain.revision, scene);
    // Compared by bytes, unlike the case above, because both sides come from the same renderer
    // with the same input.
    EXPECT_EQ(renderSharingSource(storage, sharingSource(*store, annotated.id)), AnnotationRenderer::png(original, scene));

    // A note item renders to nothing.
    const CaptureItem note = noteItem(QStringLiteral("n"));
    EXPECT_EQ(prepareSharing(storage, note.id).png, std::nullopt);

    // The stored file must still be the recorded one.
    const SharingSource source = sharingSource(*store, annotated.id);
    // The source was read while the file was intact. The changes below are made to the file alone,
    // so the rendering step has to notice them by itself.
    const QString path = storage.originalPath(*annotated.assetID);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Overwrites one byte near the end and keeps the length, so a check of the file size would not
    // notice. The damaged file is reported as an invalid image.
    file.seek(original.size() - 20);
    file.write("X");
    file.close();
    EXPECT_EQ(codeOf<ImageStorageError>([&] { renderSharingSource(storage, source); }),
              ImageStorageError::Code::invalidImage);
    QFile::remove(path);
    {
        // The inner block closes the file, so its content is complete on disk before the next
        // rendering reads it.
        QFile other(path);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(patternPng(40, 30, 4));  // a sound PNG, but not the recorded one
    }
    EXPECT_EQ(codeOf<ImageStorageError>([&] { renderSharingSource(storage, source); }),
              ImageStorageError::Code::hashMismatch);
    QFile::remove(path);
    // The target of the link is never created, yet the expected answer is hashMismatch. The code
    // missingFile is kept for a path with nothing at it, as the last step shows.
    QFile::link(dir.filePath(QStringLiteral("elsewhere.png")), path);
    EXPECT_EQ(codeOf<ImageStorageError>([&] { renderSharingSource(storage, source); }),
              ImageStorageError::Code::hashMismatch);
    QFile::remove(path);
    EXPECT_EQ(codeOf<ImageStorageError>([&] { renderSharingSource(storage, source); }),
              ImageStorageError::Code::missingFile);
}

TEST_F(SharingLibraryTest, SnapshotOrderAndRefusals) {
    std::vector<QString> ids;
    // Six items are made and the second and fifth are trashed. The notes 0, 2, 3 and 5 remain in
    // their order and are numbered 1 to 4 without gaps.
    for (int i = 0; i < 6; ++i) ids.push_back(capture(QStringLiteral("항목 %1").arg(i)).id);
    store->trashItem(ids[1]);
    store->trashItem(ids[4]);
    std::vector<DocumentPreparationProgress> reports;
    const SharingDocument document =
        prepareDocument(storage, workID, [&](const DocumentPreparationProgress& p) { reports.push_back(p); });
    ASSERT_EQ(document.entries.size(), 4u);
    EXPECT_EQ(document.title(), QStringLiteral("작업"));
    const std::vector<QString> expectedNotes{"항목 0", "항목 2", "항목 3", "항목 5"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(document.entries[i].ordinal, i + 1);
        EXPECT_EQ(document.entries[i].note, expectedNotes[i]);
        // Sources and entries run in parallel, so the source at one index must render to the image
        // of the entry at the same index.
        EXPECT_EQ(document.entries[i].png, renderSharingSource(storage, document.snapshot.sources[i]));
    }
    // One report comes before the first entry with 0 completed, and one follows each of the four
    // entries.
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(reports.front().completed, 0);
    EXPECT_EQ(reports.back().completed, 4);
    EXPECT_EQ(reports.back().total, 4);
    // The size is known from the first report and does not grow, so it can serve as a fixed total
    // for a progress display.
    EXPECT_EQ(reports.front().sourceBytes, reports.back().sourceBytes);
    EXPECT_GT(reports.front().sourceBytes, 4 * 100);

    // A capture still being saved blocks the whole work.
    const CaptureTicket open = CaptureJournal(*store).beginCapture(workID);
    EXPECT_EQ(codeOf<StoreError>([&] { prepareDocument(storage, workID); }), StoreError::Code::pendingCapture);
    // Stopping the capture lifts the block. Otherwise the next refusal would still be
    // pendingCapture and not emptyWork.
    CaptureJournal(*store).stopCapture(open.id, std::nullopt);

    // Trashes the four items still present, which leaves a work that exists but has nothing to
    // show. That is a different refusal from a work that is not found.
    for (const QString& id : ids)
        if (id != ids[1] && id != ids[4]) store->trashItem(id);
    EXPECT_EQ(codeOf<DocumentError>([&] { prepareDocument(storage, workID); }), DocumentError::Code::emptyWork);
    EXPECT_EQ(codeOf<StoreError>([&] { prepareDocument(storage, QStringLiteral("없는 작업")); }),
              StoreError::Code::notFound);
}

TEST_F(SharingLibraryTest, AtMost500Entries) {
    // Writes the rows directly in one transaction, which avoids 500 separate calls to the store.
    // They are plain notes, so no image files are needed.
    store->database().write([&](db::Transaction& tx) {
        for (int i = 0; i < 500; ++i)
            tx.execute("INSERT INTO items (id, workID, position, source, note, revision, isFinalized, isTrashed, "
                       "hasRedaction, searchText, restoredFromBackup) VALUES (?, ?, ?, 'note', 'n', 1, 0, 0, 0, 'n', 0)",
                       newIdentifier(), workID, static_cast<std::int64_t>(i));
    });
    // Exactly 500 is still accepted. The item added next is the 501st and goes over the limit.
    EXPECT_EQ(prepareDocument(storage, workID).entries.size(), 500u);
    noteItem(QStringLiteral("하나 더"));
    int reports = 0;
    EXPECT_EQ(codeOf<DocumentError>([&] { prepareDocument(storage, workID, [&](const auto&) { ++reports; }); }),
              DocumentError::Code::tooLarge);
    // The refusal comes before the first report, so no entry is prepared in vain.
    EXPECT_EQ(reports, 0);
}

TEST_F(SharingLibraryTest, EditsWhilePreparingAndStopsAreNoticed) {
    const CaptureItem first = capture(QStringLiteral("a"));
    capture(QStringLiteral("b"));
    capture(QStringLiteral("c"));
    struct Case {
        const char* label;
        std::function<void()> edit;
    };
    // The edits run one after another on the same work, and each touches the first item or the
    // title. By then the first entry is finished, so the change can be found only by comparing
    // with the store again.
    const std::vector<Case> edits{
        {"note", [&] { store->updateNote(first.id, QStringLiteral("changed")); }},
        {"title", [&] { store->renameWork(workID, QStringLiteral("새 제목")); }},
        {"finalised", [&] { store->finalize(first.id); }},
        {"annotated",
         [&] {
             // The earlier cases have already changed this item, so its current revision is read.
             // The one in first is out of date.
             const CaptureItem now = store->item(first.id);
             saveAnnotations(*store, first.id, now.revision, AnnotationScene(40, 30, std::nullopt, {mark(AnnotationTool::ellipse)}));
         }},
    };
    for (const Case& c : edits) {
        // Allows one edit in each run, made after the first of the three entries.
        bool edited = false;
        const auto onProgress = [&](const DocumentPreparationProgress& p) {
            if (p.completed == 1 && !edited) {
                edited = true;
                c.edit();
            }
        };
        EXPECT_EQ(codeOf<StoreError>([&] { prepareDocument(storage, workID, onProgress); }),
                  StoreError::Code::staleRevision)
            << c.label;
    }
    std::stop_source stop;
    int last = -1;
    EXPECT_THROW(prepareDocument(storage, workID,
                                 [&](const DocumentPreparationProgress& p) {
                                     last = p.completed;
                                     if (p.completed == 1) stop.request_stop();
                                 },
                                 stop.get_token()),
                 Cancelled);
    // No report follows the one that requested the stop, so the second entry was not completed.
    EXPECT_EQ(last, 1);
}

// Every writer refuses a work or an item changed since it was read, and
// writes nothing; an image alone is refused only when the image changed (a
// note it does not hold may change meanwhile), a private one also when its
// review no longer holds.
TEST_F(SharingLibraryTest, EveryWriterRefusesAStaleWorkAndWritesNothing) {
    struct Edit {
        const char* label;
        bool isPrivate;  // the item carries a blur, its shared note reviewed
        std::function<void(const CaptureItem&)> apply;
        std::optional<StoreError::Code> imageRefusal;  // of the writers of the item's image
    };
    // Used for a plain and for a private item. The same change leaves the image of the first free
    // to go and blocks that of the second.
    const auto editNote = [&](const CaptureItem& item) { store->updateNote(item.id, QStringLiteral("바뀜")); };
    const std::vector<Edit> edits{
        {"note", false, editNote, std::nullopt},
        {"annotation", false,
         [&](const CaptureItem& item) {
             const CaptureItem now = store->item(item.id);
             saveAnnotations(*store, item.id, now.revision,
                             AnnotationScene(40, 30, std::nullopt, {mark(AnnotationTool::ellipse)}));
         },
         StoreError::Code::staleRevision},
        {"note of a private item", true, editNote, StoreError::Code::reviewRequired},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.label);
        // Each round begins with an empty folder and a work of its own, since a round whose image
        // is not refused leaves i.png behind.
        QDir(dir.filePath(QStringLiteral("out"))).removeRecursively();
        QDir(dir.path()).mkdir(QStringLiteral("out"));
        // Replaces the member, because the helpers add their items to the work named there.
        workID = store->createWork(projectID, QStringLiteral("작업")).id;
        const CaptureItem first = edit.isPrivate ? redacted(QStringLiteral("첫째"), QStringLiteral("공유"))
                                                 : capture(QStringLiteral("첫째"));
        noteItem(QStringLiteral("둘째"));
        const SharingDocument document = prepareDocument(storage, workID);
        const SharingSource source = sharingSource(*store, first.id);
        // Document, source and image are all taken before the edit, so they are out of date as
        // soon as it is applied.
        const QByteArray png = *document.entries[0].png;
        edit.apply(first);

        FakePasteboard pasteboard;
        // The writers are collected first and called in one loop, so the same checks follow each
        // of them. They refer to variables of this round and must not outlive it.
        std::vector<std::pair<QString, std::function<void()>>> writers{
            {QStringLiteral("bundle"), [&] { writeDocumentBundle(document, QUrl::fromLocalFile(out("b")), *store); }},
            {QStringLiteral("copy"), [&] { DocumentClipboard::write(document, *store, pasteboard); }},
            {QStringLiteral("combined"),
             [&] {
                 // Drawing the combined image uses the document alone and succeeds. The refusal is
                 // expected from the write that follows.
                 DocumentClipboard::writeCombinedImage(DocumentImageRenderer::png(document.body()), document, *store,
                                                       pasteboard);
             }},
            {QStringLiteral("archive"), [&] { HandoffArchive::archiveHandedOffWork(*store, document.snapshot); }},
        };
        for (const auto format : DocumentFileExport::allFormats) {
            // The format is captured by value, because the loop variable is gone by the time the
            // writer is called.
            writers.emplace_back(DocumentFileExport::rawValue(format), [&, format] {
                DocumentFileExport::write(document, format,
                                          QUrl::fromLocalFile(out("e." + DocumentFileExport::rawValue(format))), *store);
            });
        }
        // A private item edited since its review is read as unreviewed first.
        const StoreError::Code stale = edit.isPrivate ? StoreError::Code::reviewRequired : StoreError::Code::staleRevision;
        for (const auto& [name, write] : writers) {
            EXPECT_EQ(codeOf<StoreError>(write), stale) << name.toStdString();
            // Checked after each writer, so a leftover file is reported under the name of the one
            // that made it.
            EXPECT_TRUE(outEntries().isEmpty()) << name.toStdString();
        }
        EXPECT_EQ(pasteboard.writes, 0);
        // The project is shared by all rounds, so an empty list also covers the works of earlier
        // rounds.
        EXPECT_TRUE(HandoffArchive::archivedWorks(*store, projectID).empty());

        // The image as it was read, saved and copied unless refused.
        const std::optional<StoreError::Code> refusal = edit.imageRefusal;
        // An empty refusal means that the call must succeed: codeOf then returns nullopt, which
        // equals it.
        EXPECT_EQ(codeOf<StoreError>([&] { exportSharedPNG(storage, source, QUrl::fromLocalFile(out("i.png"))); }),
                  refusal);
        EXPECT_EQ(codeOf<StoreError>([&] { DocumentClipboard::writeImage(png, source, *store, pasteboard); }), refusal);
        if (refusal) {
            EXPECT_TRUE(outEntries().isEmpty());
            EXPECT_EQ(pasteboard.writes, 0);
        } else {
            // The image is the one entry in the folder, so a successful save leaves no temporary
            // file next to it.
            EXPECT_EQ(outEntries(), QStringList{QStringLiteral("i.png")});
            QFile saved(out("i.png"));
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            // These are the bytes prepared before the edit. The changed note is not part of the
            // image and does not alter it.
            EXPECT_EQ(saved.readAll(), png);
            EXPECT_EQ(*pasteboard.content.data(DocumentClipboard::pngType), png);
        }
    }
}

TEST_F(SharingLibraryTest, FreshOutputsReachTheirTargets) {
    const CaptureItem first = capture(QStringLiteral("첫째"));
    const CaptureItem note = noteItem(QStringLiteral("둘째"));
    const SharingDocument document = prepareDocument(storage, workID);

    writeDocumentBundle(document, QUrl::fromLocalFile(out("b")), *store);
    const AgentFolderReference reference = AgentFolderReference::make(document, QUrl::fromLocalFile(out("b")));
    EXPECT_EQ(reference.snapshot, document.snapshot);
    // Passes by returning, since an exception would end the test as a failure.
    reference.validateFiles();
    DocumentFileExport::write(document, DocumentFileExport::Format::zip, QUrl::fromLocalFile(out("b.zip")), *store);

    exportSharedPNG(storage, sharingSource(*store, first.id), QUrl::fromLocalFile(out("캡처 1.png")));
    QFile exported(out("캡처 1.png"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(), *document.entries[0].png);
    // A saved file's mode: 0666 narrowed by the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ::stat(QFile::encodeName(out("캡처 1.png")).constData(), &st);
    // The umask can be read only by setting it, hence the two calls above, which put the old value
    // back. With a umask of 0022 the mode must be 0644. A file created private and then moved into
    // place would fail here.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    EXPECT_EQ(codeOf<StoreError>([&] {
                  exportSharedPNG(storage, sharingSource(*store, note.id), QUrl::fromLocalFile(out("n.png")));
              }),
              StoreError::Code::missingImage);
    // The refused export of the note item left no n.png.
    EXPECT_EQ(outEntries(), (QStringList{"b", "b.zip", "캡처 1.png"}));

    FakePasteboard pasteboard;
    DocumentClipboard::write(document, *store, pasteboard);
    EXPECT_EQ(*pasteboard.content.data(DocumentClipboard::textType), document.plainText().toUtf8());
    // The note is named by its identifier and read from the store, without a prepared document,
    // and it replaces the text copied before.
    DocumentClipboard::writeNote(note.id, *store, pasteboard);
    EXPECT_EQ(*pasteboard.content.data(DocumentClipboard::textType), QByteArray("둘째"));
    DocumentClipboard::writeImage(first.id, storage, pasteboard);
    // Copying by identifier renders the image again, and the result must match the one in the
    // document byte for byte.
    EXPECT_EQ(*pasteboard.content.data(DocumentClipboard::pngType), *document.entries[0].png);
    EXPECT_EQ(codeOf<StoreError>([&] { DocumentClipboard::writeImage(note.id, storage, pasteboard); }),
              StoreError::Code::missingImage);

    // Selects the work first, so that archiving it has to move the selection to another one.
    store->selectWork(workID);
    // Nothing since the document was prepared has changed the work, so its snapshot is still
    // current and the archive accepts it.
    const Selection selection = HandoffArchive::archiveHandedOffWork(*store, document.snapshot);
    EXPECT_NE(selection.workID, workID);
    EXPECT_EQ(HandoffArchive::archivedWorks(*store, projectID).size(), 1u);
}
