// The draft and resolution sheets and their entry preview, offscreen.
#include "util/background_thread.h"
#include "sheets_fixture.h"

#include "model/delivery/delivery_draft_model.h"
#include "model/delivery/delivery_resolution_model.h"
#include "model/delivery/document_entry_list_model.h"
#include "util/text.h"
#include "views/common/limited_label.h"
#include "views/common/preview_image_cache.h"
#include "views/delivery/delivery_draft_view.h"
#include "views/delivery/delivery_resolution_view.h"
#include "views/delivery/entry_preview_delegate.h"
#include "views/delivery/entry_preview_list.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

using namespace glimmerpad;
using namespace sheetstest;

namespace {

// Matches the button's whole text, hidden buttons included. A miss is recorded as a test failure
// and yields null, but does not itself end the test.
QPushButton* button(const QWidget& sheet, const QString& text) {
    for (QPushButton* candidate : sheet.findChildren<QPushButton*>())
        if (candidate->text() == text) return candidate;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Finds the field by its placeholder, which stays the same while a test types into the field.
QLineEdit* field(const QWidget& sheet, const QString& placeholder) {
    for (QLineEdit* candidate : sheet.findChildren<QLineEdit*>())
        if (candidate->placeholderText() == placeholder) return candidate;
    ADD_FAILURE() << "no field " << placeholder.toStdString();
    return nullptr;
}

QCheckBox* checkBox(const QWidget& sheet, const QString& text) {
    for (QCheckBox* candidate : sheet.findChildren<QCheckBox*>())
        if (candidate->text() == text) return candidate;
    ADD_FAILURE() << "no check box " << text.toStdString();
    return nullptr;
}

// Exact text on a visible label only. A label inside a hidden parent, or in a sheet that was not
// shown yet, does not count.
bool showsText(const QWidget& sheet, const QString& text) {
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        if (label->text() == text && label->isVisible()) return true;
    return false;
}

// Gives each test a fake tracker, a library with two captures and an empty preview cache. Sheets
// and models are locals of the test bodies, so they are gone before these members are destroyed.
class SheetsTest : public ::testing::Test {
protected:
    // One capture has text and one has none. The draft sheet test relies on exactly these two when
    // it expects two images and two entries.
    SheetsTest() {
        library.capture(QStringLiteral("첫 화면"));
        library.capture(QString(), 0xff22aa44);
    }
    // Runs after the test body. Scripts are cleared before held requests are released, and only
    // then is the list of unexpected requests checked. EXPECT is used because an ASSERT returns
    // from the function, which a destructor does not allow.
    ~SheetsTest() override {
        server.clearScripts();
        server.release();
        EXPECT_TRUE(server.unexpected().empty());
    }

    FakeLinearServer server;
    // Keeps a reference to the server, so the server must stay declared above it: it is built
    // first and destroyed last.
    SheetsLibrary library{server};
    PreviewImageCache cache;
};

}  // namespace

TEST_F(SheetsTest, DraftSheetFollowsItsModeAndClosesOnEscape) {
    library.addIssue(QStringLiteral("1a1a1a1a-0000-4000-8000-00000000000a"), QStringLiteral("ONE-7"),
                     QStringLiteral("로그인 버그"));
    DeliveryDraftModel draft(library.document(), SheetsLibrary::destination(), QStringLiteral("디자인 검토"),
                             library.store, library.provider, LinearHosts::forTests());
    // The sheet reports through these two callbacks, submit first and close second. Counting the
    // calls shows both that one came and that it came only once.
    int submits = 0, closes = 0;
    DeliveryDraftView sheet(draft, [&] { ++submits; }, [&] { ++closes; }, cache);
    sheet.show();
    EXPECT_EQ(sheet.size(), QSize(650, 620));
    // The expected line passes the project name through isolatedName, as the label does, so the
    // comparison covers whatever that function adds around the name.
    EXPECT_TRUE(showsText(sheet, quillstone::isolatedName(QStringLiteral("디자인 검토")) +
                                        QStringLiteral("에 연결된 Linear 프로젝트 · 이미지 2개 · 항목 2개")));

    QPushButton* send = button(sheet, QStringLiteral("이슈 만들기"));
    ASSERT_TRUE(send);
    EXPECT_TRUE(send->isEnabled());
    QLineEdit* title = field(sheet, QStringLiteral("이슈 제목"));
    title->clear();
    // Three spaces reach the model untrimmed, yet they count as no title: sending is refused while
    // the stored text stays as typed.
    QTest::keyClicks(title, QStringLiteral("   "));
    EXPECT_EQ(draft.title(), QStringLiteral("   "));
    EXPECT_FALSE(send->isEnabled());

    button(sheet, QStringLiteral("기존 이슈에 댓글"))->click();
    EXPECT_EQ(draft.mode(), DeliveryDraftModel::Mode::comment);
    // The same button changes its text with the mode, so the pointer is kept. Looking it up by its
    // first text would fail from here on.
    EXPECT_EQ(send->text(), QStringLiteral("댓글 추가"));
    EXPECT_FALSE(send->isEnabled());

    // While the lookup runs: no second one, no sending; Return does not submit.
    server.script(QStringLiteral("GlimmerpadIssue"), {.hold = true});
    QLineEdit* issue = field(sheet, QStringLiteral("이슈 링크 또는 번호 (예: APP-123)"));
    QTest::keyClicks(issue, QStringLiteral("ONE-7"));
    // The first Return starts the lookup, and waitForHeld proves that it reached the server. The
    // second Return below therefore falls while that lookup is still open.
    QTest::keyClick(issue, Qt::Key_Return);
    ASSERT_TRUE(server.waitForHeld());
    QTest::keyClick(issue, Qt::Key_Return);
    EXPECT_FALSE(button(sheet, QStringLiteral("이슈 확인"))->isEnabled());
    // Takes the last progress bar in child order, so a bar added to the sheet after this one would
    // change which bar is checked.
    EXPECT_TRUE(sheet.findChildren<QProgressBar*>().back()->isVisible());
    EXPECT_FALSE(send->isEnabled());
    server.clearScripts();
    server.release();
    ASSERT_TRUE(waitUntil([&] { return !draft.isResolving(); }));
    // One account request after two Returns shows that the second Return started no lookup.
    EXPECT_EQ(server.count(QStringLiteral("GlimmerpadAccount")), 1);
    EXPECT_TRUE(send->isEnabled());
    EXPECT_TRUE(sheet.findChild<LimitedLabel*>()->isVisible());
    send->click();
    // Still one after the click, so neither Return above has submitted anything.
    EXPECT_EQ(submits, 1);

    // Editing the verified reference takes the issue line and the send button away.
    QTest::keyClick(issue, Qt::Key_Backspace);
    // The reference went from ONE-7 to ONE-, and the result of the lookup holds only for the text
    // that was looked up.
    EXPECT_FALSE(sheet.findChild<LimitedLabel*>()->isVisible());
    EXPECT_FALSE(send->isEnabled());

    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    // The submit callback here only counts. The empty job list shows that opening the sheet,
    // checking an issue and pressing send store no job by themselves.
    EXPECT_TRUE(library.store->jobs().empty());
}

TEST_F(SheetsTest, ResolutionSheetHoldsWhileBusyAndStopsItsFirstLookupWhenDestroyed) {
    const QString jobID = library.unconfirmedIssue(QStringLiteral("화면"), FakeLinearScript::Drop::afterApplying);
    DeliveryResolutionModel model(jobID, true, library.store, library.storage, library.provider,
                                  LinearHosts::forTests());
    // Has to be in place before the sheet exists, because the sheet's first lookup starts without
    // a click.
    server.script(QStringLiteral("GlimmerpadAccount"), {.hold = true});
    int closes = 0;
    // Held by pointer so that the sheet can be destroyed in the middle of the test while the model
    // lives on and can be asked what became of the lookup.
    auto sheet = std::make_unique<DeliveryResolutionView>(model, [&] { ++closes; }, cache);
    sheet->show();
    ASSERT_TRUE(server.waitForHeld());
    EXPECT_TRUE(model.isBusy());
    EXPECT_FALSE(button(*sheet, QStringLiteral("닫기"))->isEnabled());
    EXPECT_FALSE(button(*sheet, QStringLiteral("조회"))->isEnabled());
    EXPECT_FALSE(button(*sheet, QStringLiteral("새로 보내기"))->isEnabled());
    QLineEdit* reference = field(*sheet, QStringLiteral("댓글 링크 또는 UUID · 비워 두면 원래 결과 확인"));
    ASSERT_TRUE(reference);
    EXPECT_TRUE(reference->isEnabled());
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    // Escape and a direct close() are two separate ways to close the sheet, and both must be
    // refused while the model is busy.
    sheet->close();
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(sheet->isVisible());

    // The tracker never answers: destroying the sheet ends the lookup.
    sheet.reset();
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    // A lookup ended by its sheet going away is not reported as an error.
    EXPECT_FALSE(model.error());
}

TEST_F(SheetsTest, ResolutionSheetShowsRemoteTextLiterallyAndBothWaysOut) {
    const QString jobID = library.unconfirmedIssue(QStringLiteral("화면"), FakeLinearScript::Drop::afterApplying);
    // Markup that a rich text widget would turn into an image and bold text. The sheet must show
    // these characters as they are.
    const QString body = QStringLiteral("<img src=\"file:///etc/hostname\"><b>x</b>");
    server.editIssue(jobID.toLower(), [&](FakeLinearServer::Issue& issue) {
        issue.description = body;
        issue.title = QStringLiteral("<i>제목</i>");
    });
    DeliveryResolutionModel model(jobID, false, library.store, library.storage, library.provider,
                                  LinearHosts::forTests());
    int closes = 0;
    // Collects the links the sheet would open, so the test can compare them without starting a
    // browser.
    QList<QUrl> opened;
    DeliveryResolutionView sheet(model, [&] { ++closes; }, cache, [&](const QUrl& url) { opened << url; });
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    ASSERT_TRUE(model.candidate());

    EXPECT_EQ(sheet.findChild<QPlainTextEdit*>()->toPlainText(), body);
    // QLabel guesses the format by default and renders text that looks like HTML. Each label must
    // therefore be set to plain text, including those that show nothing remote today.
    for (const QLabel* label : sheet.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(showsText(sheet, model.candidate()->title));
    button(sheet, QStringLiteral("Linear에서 열기"))->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), model.candidate()->remoteURL);

    // Unverified: the warning and the confirmation gate the link.
    QCheckBox* confirms = checkBox(sheet, QStringLiteral("이 결과가 이전 전송에 해당함을 확인했습니다"));
    ASSERT_TRUE(confirms);
    EXPECT_TRUE(confirms->isVisible());
    QPushButton* link = button(sheet, QStringLiteral("이 결과에 연결"));
    EXPECT_FALSE(link->isEnabled());
    confirms->click();
    EXPECT_TRUE(link->isEnabled());
    // Takes the confirmation back, so the test leaves this way out unused and goes on to the other
    // one.
    confirms->click();

    // The other way out prepares the replacement; sending needs the risk accepted.
    button(sheet, QStringLiteral("새로 보내기"))->click();
    EXPECT_TRUE(sheet.sendingNew());
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    EXPECT_TRUE(showsText(sheet, DeliveryResolutionModel::foundMessage()));
    // Changing over to a new delivery also leaves the reference field's value empty in the model.
    EXPECT_TRUE(model.reference().isEmpty());
    QPushButton* replace = button(sheet, QStringLiteral("새 이슈 보내기"));
    EXPECT_FALSE(replace->isEnabled());
    checkBox(sheet, QStringLiteral("이전 전송과 중복될 수 있음을 확인했습니다"))->click();
    ASSERT_TRUE(replace->isEnabled());
    replace->click();
    // Checked right after the click without waiting, so the sheet must close within the click
    // itself. It is also the first close in this test.
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(model.finished());
}

TEST(EntryPreview, RowsReadHeadersAndDropImagesThatDoNotDecode) {
    const QByteArray png = solidPng(1920, 1080, 0xff3366cc);
    // The first 40 bytes hold the 8-byte PNG signature, the whole 25-byte IHDR chunk and 7 bytes
    // of what follows. The size can be read from them, but the pixels cannot be decoded.
    QByteArray broken = png.left(40);
    broken.append(QByteArray(64, 'x'));
    PreviewImageCache cache;
    EntryPreviewList list(cache, 220, QStringLiteral("공유할 이미지 "));
    // Attached before the entries are set, so it also watches that change. In Fatal mode a broken
    // model rule aborts the run.
    QAbstractItemModelTester tester(&list.entries(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.resize(600, 800);
    // One row for each case: an image that decodes, no image at all, and an image with only its
    // header intact.
    list.setEntries({{1, QStringLiteral("설명"), png}, {2, QString(), std::nullopt}, {3, QStringLiteral("깨짐"), broken}});
    list.show();

    DocumentEntryListModel& rows = list.entries();
    EXPECT_EQ(rows.index(0).data(DocumentEntryListModel::ImageSizeRole).toSize(), QSize(1920, 1080));
    EXPECT_EQ(rows.index(0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("공유할 이미지 1"));
    EXPECT_FALSE(rows.index(1).data(DocumentEntryListModel::ImageSizeRole).toSize().isValid());
    // The width takes bytes 16 to 19 and the height bytes 20 to 23. Twenty bytes end just before
    // the height, so there is no size to report.
    EXPECT_FALSE(DocumentEntryListModel::pngSize(png.left(20)).isValid());

    // A wide capture fits the width and the height limit without upscaling.
    const int width = list.viewport()->width() - EntryPreviewDelegate::kTrailingPadding;
    EXPECT_EQ(list.delegate().imageSize(rows.index(0), width).height(), std::min(220, width * 1080 / 1920));
    // At 10000 only the height limit binds: 220 × 1920 / 1080 is 391.1, hence 391 wide. At a width
    // of 390 the width would bind instead and give a height of 219.
    EXPECT_EQ(list.delegate().imageSize(rows.index(0), 10000), QSize(391, 220));

    // Painting asks for the previews; the broken one is then left out.
    const QSize brokenRow = list.visualRect(rows.index(2)).size();
    list.grab();
    ASSERT_TRUE(waitUntil([&] { return list.delegate().pendingPreviews() == 0; }));
    EXPECT_FALSE(list.delegate().imageSize(rows.index(2), width).isValid());
    // Delivers what the finished previews have queued. The explicit layout then makes visualRect
    // return the new row heights.
    QCoreApplication::processEvents();
    list.doItemsLayout();
    EXPECT_LT(list.visualRect(rows.index(2)).height(), brokenRow.height());
    // The lookup needs the same key, height and pixel ratio the delegate painted with. Another
    // height or ratio asks for a different picture.
    EXPECT_TRUE(cache.cached(rows.index(0).data(DocumentEntryListModel::PreviewKeyRole).toString(),
                             list.delegate().imageSize(rows.index(0), width).height(), list.devicePixelRatioF()));

    // Notes are painted, not labels: Ctrl+C copies the current entry's note.
    list.setCurrentIndex(rows.index(2));
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    // The row whose image was dropped still has its note, and the note can still be copied.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("깨짐"));
}

// The list dies with one preview on its way, while the cache outlives it. Waiting for the pool and
// then handling events lets the late result arrive after the list is gone, and the count of one
// shows that it still reached the cache.
TEST(EntryPreview, AListClosedBeforeItsPreviewsArriveIsLeftAlone) {
    PreviewImageCache cache;
    {
        EntryPreviewList list(cache, 220, QStringLiteral("공유할 이미지 "));
        list.resize(600, 800);
        list.setEntries({{1, QStringLiteral("설명"), solidPng(1920, 1080, 0xff3366cc)}});
        list.show();
        list.grab();
        EXPECT_EQ(list.delegate().pendingPreviews(), 1);
    }
    quillstone::backgroundPool()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(cache.count(), 1);
}
