// The shared-note review sheet over the real model: what it opens with, what
// each button stores, and a stale save that keeps the sheet open.
#include "util/background_thread.h"
#include "sharing_fixture.h"
#include "store/store_error.h"
#include "views/common/item_image_view.h"
#include "views/common/preview_image_cache.h"
#include "views/sharing/shared_note_review_view.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QThreadPool>

using namespace sharingtest;

namespace {

// Returns the first button with exactly this label. A missing one is recorded as a failure and
// null is returned, so a caller that clicks it straight away crashes after the message.
QPushButton* button(QWidget& sheet, const QString& text) {
    for (QPushButton* candidate : sheet.findChildren<QPushButton*>())
        if (candidate->text() == text) return candidate;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// The sheet is declared last and is therefore destroyed before the model it refers to.
struct Review {
    Sharing s;
    int closes = 0;
    std::unique_ptr<SharedNoteReviewView> sheet;

    // Tells the model which item is under review before building the sheet, so that closing has
    // something to clear. Without withClose the close action stays empty, and the sheet must then
    // clear the model's item by itself.
    void open(const quillstone::CaptureItem& item, bool withClose = true) {
        s.model->reviewSharedNote(item);
        SharedNoteReviewView::Close close;
        if (withClose) close = [this] { ++closes; };
        sheet = std::make_unique<SharedNoteReviewView>(item, *s.model, PreviewImageCache::shared(), close);
        sheet->show();
    }
    QString editorText() { return sheet->findChild<QPlainTextEdit*>("sharedNote")->toPlainText(); }
    // The label exists from the start and is merely hidden while there is no error, so tests check
    // isHidden and not for null.
    QLabel* error() { return sheet->findChild<QLabel*>("reviewError"); }
};

}  // namespace

TEST(SharedNoteReview, OpensOnTheSharedNoteElseThePrivateNote) {
    Review r;
    const quillstone::CaptureItem plain = r.s.capture(QStringLiteral("비밀번호는 1234"), true);
    r.open(plain);
    EXPECT_EQ(r.editorText(), QStringLiteral("비밀번호는 1234"));
    EXPECT_TRUE(r.error()->isHidden());

    r.s.store().reviewSharedNote(plain.id, plain.revision, QStringLiteral("로그인 화면"));
    // The review went straight to the store, past the model, so the model has to read its items
    // again.
    r.s.model->reloadItems();
    // Fetched again, because plain is a copy from before the review and still lacks the shared
    // note.
    r.open(r.s.store().item(plain.id));
    EXPECT_EQ(r.editorText(), QStringLiteral("로그인 화면"));
}

// A description approved empty (a capture saved before its note was written)
// does not hide the note written afterwards.
TEST(SharedNoteReview, AnEmptyApprovedDescriptionGivesWayToTheNoteWrittenSince) {
    Review r;
    const quillstone::CaptureItem item = r.s.capture(QString(), true);
    // Approves an empty description at the current revision. The item then counts as reviewed,
    // with no shared text to show.
    r.s.store().reviewSharedNote(item.id, item.revision, QString());
    r.s.model->reloadItems();
    r.open(r.s.store().item(item.id));
    EXPECT_EQ(r.editorText(), QString());

    r.s.store().updateNote(item.id, QStringLiteral("결제 화면 오류 재현 순서"));
    r.s.model->reloadItems();
    // Read after the note was changed, so it carries the revision that the sheet opens with and
    // the save has to record.
    const quillstone::CaptureItem written = r.s.store().item(item.id);
    r.open(written);
    EXPECT_EQ(r.editorText(), QStringLiteral("결제 화면 오류 재현 순서"));
    button(*r.sheet, QStringLiteral("이 설명 사용"))->click();
    EXPECT_EQ(r.s.store().item(item.id).sharedNote, QStringLiteral("결제 화면 오류 재현 순서"));
    // The new approval replaces the earlier one, which belonged to the revision before the note
    // was written.
    EXPECT_EQ(r.s.store().item(item.id).reviewedRevision, written.revision);
}

TEST(SharedNoteReview, EachSaveButtonStoresItsTextForTheOpenedRevisionAndCloses) {
    struct Case {
        const char* button;
        QString typed;
        QString stored;
    };
    // The first case keeps the spaces at both ends and the line break. The second types a text and
    // expects an empty one, since that button leaves the description out whatever the editor
    // holds.
    const Case cases[] = {
        {"이 설명 사용", QStringLiteral("  가린 화면의 설명\n둘째 줄 "), QStringLiteral("  가린 화면의 설명\n둘째 줄 ")},
        {"설명 제외", QStringLiteral("지워질 설명"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Review r;
        const quillstone::CaptureItem item = r.s.capture(QStringLiteral("원래 메모"), true);
        r.open(item);
        r.sheet->findChild<QPlainTextEdit*>("sharedNote")->setPlainText(c.typed);
        button(*r.sheet, QString::fromUtf8(c.button))->click();

        const quillstone::CaptureItem stored = r.s.store().item(item.id);
        EXPECT_EQ(stored.sharedNote, c.stored);  // as typed: neither trimmed nor replaced
        // The approval is tied to the revision the sheet was opened with, which is how a later
        // change to the item can be told from what was reviewed.
        EXPECT_EQ(stored.reviewedRevision, item.revision);
        // The private note is a separate field and must survive both buttons.
        EXPECT_EQ(stored.note, QStringLiteral("원래 메모"));
        EXPECT_EQ(r.closes, 1);
        EXPECT_FALSE(r.s.model->sharedNoteReviewItem().has_value());
        // The listed item is the fresh one, so its copy is no longer refused.
        ASSERT_EQ(r.s.model->items().size(), 1u);
        // Read from the model without a reload by the test, so the save itself must have refreshed
        // the list.
        EXPECT_EQ(r.s.model->items().front().sharedNote, c.stored);
    }
}

TEST(SharedNoteReview, AStaleSaveStoresNothingAndKeepsTheSheetWithTheRedLine) {
    Review r;
    const quillstone::CaptureItem item = r.s.capture(QStringLiteral("메모"), true);
    r.open(item);
    // Changes the store behind the open sheet, which still holds the item with its older revision.
    r.s.store().updateNote(item.id, QStringLiteral("다른 창에서 고친 메모"));

    // Both buttons are tried on the same sheet, so the second pass also shows that the sheet stays
    // usable after a refused save.
    for (const char* name : {"이 설명 사용", "설명 제외"}) {
        SCOPED_TRACE(name);
        button(*r.sheet, QString::fromUtf8(name))->click();
        EXPECT_EQ(r.closes, 0);
        EXPECT_TRUE(r.sheet->isVisible());
        EXPECT_FALSE(r.error()->isHidden());
        EXPECT_EQ(r.error()->text(), quillstone::StoreError(quillstone::StoreError::Code::staleRevision).description());
        // Still without a reviewed revision: the refused save has not approved the item, not even
        // for the older text.
        EXPECT_FALSE(r.s.store().item(item.id).reviewedRevision.has_value());
        EXPECT_TRUE(r.s.model->sharedNoteReviewItem().has_value());
    }
}

TEST(SharedNoteReview, CancelAndEscapeCloseWithoutStoringAndWithoutCloseActionClearTheModelsItem) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "취소");
        Review r;
        const quillstone::CaptureItem item = r.s.capture(QStringLiteral("메모"), true);
        // Opened without a close action, so the cleared item and the hidden sheet below are the
        // sheet's own doing. The check after it makes sure there was an item to clear.
        r.open(item, false);
        ASSERT_TRUE(r.s.model->sharedNoteReviewItem().has_value());
        if (escape) {
            QTest::keyClick(r.sheet.get(), Qt::Key_Escape);
        } else {
            button(*r.sheet, QStringLiteral("취소"))->click();
        }
        EXPECT_FALSE(r.s.model->sharedNoteReviewItem().has_value());
        EXPECT_FALSE(r.sheet->isVisible());
        EXPECT_FALSE(r.s.store().item(item.id).reviewedRevision.has_value());
    }
}

TEST(SharedNoteReview, ClosingTheSheetAndItsLibraryWhileTheImageLoadsIsSafe) {
    // Every pool thread waits, so the sheet's image load is still queued when
    // the sheet and then the whole model go away.
    QThreadPool& pool = *quillstone::backgroundPool();
    // The pool's jobs capture both semaphores by reference, so the test must not return before
    // those jobs have ended; waitForDone below sees to that.
    QSemaphore gate;
    QSemaphore waiting;
    const int threads = pool.maxThreadCount();
    // One blocking job per thread. With 4 threads, 4 jobs start and hold them all, and whatever is
    // queued next has to wait.
    for (int i = 0; i < threads; ++i) {
        pool.start([&] {
            waiting.release();
            gate.acquire();
        });
    }
    // Returns only when each job has reported in, so the pool is known to be full before the sheet
    // asks for its image.
    waiting.acquire(threads);
    auto review = std::make_unique<Review>();
    const quillstone::CaptureItem item = review->s.capture(QStringLiteral("메모"), true);
    review->open(item);
    auto* image = review->sheet->findChild<ItemImageView*>();
    ASSERT_NE(image, nullptr);
    // Confirms that the load is pending; had it finished already, the teardown below would test
    // nothing.
    EXPECT_EQ(image->state(), ItemImageView::State::loading);
    review.reset();  // the sheet, the model and its library

    // Frees the threads only after everything is gone, so the queued load runs with no sheet or
    // model left.
    gate.release(threads);
    pool.waitForDone();
    // A result posted to this thread is delivered only by the event loop, so it is run once here
    // to let a late delivery show itself.
    QCoreApplication::processEvents();  // the load's result finds nobody waiting
    EXPECT_EQ(pool.activeThreadCount(), 0);
}
