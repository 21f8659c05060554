// A fixture for looking at the sheets on a display: run it explicitly under
// Xvfb with GLIMMERPAD_TEST_DISPLAY=1 and --gtest_also_run_disabled_tests, and
// take a picture of the root window while it waits.
#include "sheets_fixture.h"

#include "model/delivery/delivery_draft_model.h"
#include "model/delivery/delivery_resolution_model.h"
#include "views/common/preview_image_cache.h"
#include "views/delivery/delivery_draft_view.h"
#include "views/delivery/delivery_resolution_view.h"
#include "views/delivery/entry_preview_delegate.h"
#include "views/delivery/entry_preview_list.h"

#include <QFont>
#include <QPainter>

using namespace glimmerpad;
using namespace sheetstest;

namespace {

// A capture that looks like a piece of an application window.
QByteArray screenPng(int width, int height, QRgb accent, const QString& caption) {
    // All shapes are fractions of the size, so one drawing serves every shot. At 1280 by 800 the
    // title bar is 100 pixels high and each white field is 1024 by 80.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(0xfff4f5f7);
    QPainter painter(&image);
    painter.fillRect(0, 0, width, height / 8, QColor(accent));
    painter.fillRect(width / 10, height / 4, width * 8 / 10, height / 10, QColor(0xffffffff));
    painter.fillRect(width / 10, height / 2, width * 8 / 10, height / 10, QColor(0xffffffff));
    painter.fillRect(width * 6 / 10, height * 3 / 4, width * 3 / 10, height / 9, QColor(accent));
    QFont font(QStringLiteral("Noto Sans CJK KR"));
    // The lower bound keeps the caption legible on small shots: a height of 120 would give 8
    // pixels and gets 12, while 800 gives 57.
    font.setPixelSize(std::max(12, height / 14));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, width, height / 8), Qt::AlignCenter, caption);
    // Painting has to be finished before the image is read for encoding.
    painter.end();
    return encodeImage(image);
}

}  // namespace

// The DISABLED_ prefix keeps it out of normal runs. Its assertions only guard the waits; how the
// sheets look is left to the person at the display.
TEST(SheetsScreens, DISABLED_DraftAndResolutionSheets) {
    FakeLinearServer server;
    SheetsLibrary library(server);
    // The rows cover what is hard to lay out: a long note, none at all, quotation marks, a path
    // without spaces to break at, and a very small image. The sizes run from a wide 1920 by 1080
    // to a tall 420 by 900.
    const struct {
        QString note;
        int width, height;
        QRgb accent;
    } shots[] = {
        {QStringLiteral("로그인 버튼을 눌러도 아무 반응이 없습니다. 두 번째 클릭부터 동작합니다."), 1280, 800, 0xff3366cc},
        {QString(), 900, 560, 0xff22aa44},
        {QStringLiteral("오류 메시지가 영어로만 나옵니다: \"Invalid credentials\". 한국어 문구가 필요합니다."), 1920, 1080, 0xffcc5533},
        {QStringLiteral("설정 화면의 저장 버튼이 잘려 보입니다. 경로: /settings/general/advanced/storage/"
                        "retention-policy-and-preview-cache-cleanup-options"), 420, 900, 0xff7744aa},
        {QStringLiteral("짧은 메모"), 200, 120, 0xff2299aa},
    };
    for (const auto& shot : shots) {
        // The same steps as SheetsLibrary::capture(), done by hand because that one saves a plain
        // 64 by 48 image.
        const CaptureTicket ticket = CaptureJournal(*library.store).beginCapture(library.workID);
        // The caption is the first 12 characters of the note, so the shot with an empty note has a
        // bare title bar.
        const CaptureItem item = library.storage->save(screenPng(shot.width, shot.height, shot.accent, shot.note.left(12)), ticket);
        library.store->updateNote(item.id, shot.note);
    }
    const QString issueID = QStringLiteral("1a1a1a1a-0000-4000-8000-00000000000a");
    library.addIssue(issueID, QStringLiteral("ONE-42"), QStringLiteral("로그인 화면에서 버튼이 두 번 눌러야 동작함"));

    PreviewImageCache cache;
    // Both drafts take their document here, before the unconfirmed job below adds another capture,
    // so each shows the five shots and not six.
    DeliveryDraftModel issueDraft(library.document(), SheetsLibrary::destination(), QStringLiteral("디자인 검토"),
                                  library.store, library.provider, LinearHosts::forTests());
    DeliveryDraftModel commentDraft(library.document(), SheetsLibrary::destination(), QStringLiteral("디자인 검토"),
                                    library.store, library.provider, LinearHosts::forTests());
    commentDraft.setMode(DeliveryDraftModel::Mode::comment);
    commentDraft.setIssueInput(QStringLiteral("https://linear.test/fake/issue/ONE-42/login"));
    commentDraft.resolveParent();
    ASSERT_TRUE(waitUntil([&] { return !commentDraft.isResolving(); }));
    // Set by hand to show the error text together with a parent that was found. It comes after the
    // lookup so that the lookup cannot replace it.
    commentDraft.setError(QStringLiteral("내용이 수정되었습니다. 최신 내용으로 다시 준비해 주세요."));

    const QString jobID = library.unconfirmedIssue(QStringLiteral("전송 결과를 모르는 화면 메모"),
                                                   FakeLinearScript::Drop::afterApplying);
    // The changed description keeps the issue from being verified, so the sheet has to ask for
    // confirmation. The tags in it show whether the text is displayed as plain text.
    server.editIssue(jobID.toLower(), [](FakeLinearServer::Issue& issue) {
        issue.description = QStringLiteral("누군가 Linear에서 본문을 고쳤습니다.\n\n<b>굵게</b> 같은 표시는 그대로 보입니다.");
    });
    // Two models of one job, so that both ways of settling it can be seen side by side. Neither is
    // carried out, so they do not get in each other's way.
    DeliveryResolutionModel linkSide(jobID, false, library.store, library.storage, library.provider,
                                     LinearHosts::forTests());
    DeliveryResolutionModel newSide(jobID, false, library.store, library.storage, library.provider,
                                    LinearHosts::forTests());

    // Declared after the models and the cache, so the views are destroyed first. The empty
    // callbacks mean that closing or finishing a sheet does nothing more here.
    DeliveryDraftView first(issueDraft, [] {}, [] {}, cache);
    DeliveryDraftView second(commentDraft, [] {}, [] {}, cache);
    DeliveryResolutionView third(linkSide, [] {}, cache);
    DeliveryResolutionView fourth(newSide, [] {}, cache);
    int x = 0;
    // The sheets stand in a row at x = 0, 660, 1320 and 1980, so the display must be wide enough
    // for the last one.
    for (QDialog* sheet : std::initializer_list<QDialog*>{&first, &second, &third, &fourth}) {
        sheet->move(x, 0);
        sheet->show();
        x += 660;
    }
    // The test starts no lookup on these two models itself; the wait covers what showing the
    // sheets may have started.
    ASSERT_TRUE(waitUntil([&] { return !linkSide.isBusy() && !newSide.isBusy(); }));
    // Switched only when the model is idle, because it runs one lookup at a time. The next wait is
    // for the probe this sets off.
    fourth.setSendingNew(true);
    ASSERT_TRUE(waitUntil([&] { return !newSide.isBusy(); }));
    ASSERT_TRUE(waitUntil([&] {
        return first.entries().delegate().pendingPreviews() == 0 && second.entries().delegate().pendingPreviews() == 0;
    }));
    // The comment draft shows the end of its list.
    second.entries().scrollToBottom();
    // Row 1 is the shot without a note, brought to the top so that the picture shows how an empty
    // note looks.
    first.entries().scrollTo(first.entries().model()->index(1, 0), QAbstractItemView::PositionAtTop);
    // Gives the newly visible rows time to be painted and to ask for their previews. Without it
    // the count below could still be zero from before the scrolling.
    QTest::qWait(200);
    ASSERT_TRUE(waitUntil([&] {
        return first.entries().delegate().pendingPreviews() == 0 && second.entries().delegate().pendingPreviews() == 0;
    }));
    // Fifteen seconds for taking the picture. The event loop keeps running, so the sheets go on
    // repainting.
    QTest::qWait(15000);
}
