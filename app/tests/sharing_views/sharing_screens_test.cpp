// A fixture for looking at the sharing sheets on a display: run it explicitly
// under Xvfb with GLIMMERPAD_TEST_DISPLAY=1, --gtest_also_run_disabled_tests and a folder in
// GLIMMERPAD_SHOTS; each state is taken as a picture of the root window there.
#include "sharing_fixture.h"
#include "sharing/document_file_export.h"
#include "time_scale.h"
#include "views/common/preview_image_cache.h"
#include "views/sharing/document_handoff_view.h"
#include "views/sharing/shared_image_drag_handle.h"
#include "views/sharing/shared_note_review_view.h"

#include <QHBoxLayout>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

using quillstone::testing::scaled;

using namespace sharingtest;

namespace {

// QTest::qWait keeps the event loop turning for 400 ms, so pending layout and painting reach the
// display before ImageMagick's import reads the root window. QProcess::execute returns only when
// the tool has finished, so the next step cannot change the state under the picture.
void shoot(const QString& name) {
    QTest::qWait(400);
    const QString folder = qEnvironmentVariable("GLIMMERPAD_SHOTS", QStringLiteral("/tmp"));
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"), folder + "/sharing-" + name + ".png"});
}

}  // namespace

// Nothing is asserted; the pictures are the result. Each block owns its view and destroys it at
// the closing brace, so one sheet does not cover the next, while the model and its items carry
// over from block to block.
TEST(SharingScreens, DISABLED_ReviewHandoffAndDragHandle) {
    Sharing s;
    s.capture(QStringLiteral("로그인 화면: 비밀번호 입력란에 저장된 값이 그대로 보입니다."), false, 1280, 800);
    // For this 1600 by 900 picture the fixture's redaction covers 800 by 450 from the top-left
    // corner.
    const quillstone::CaptureItem redacted =
        s.capture(QStringLiteral("고객 이름과 전화번호가 화면에 나옵니다. 홍길동 010-1234-5678"), true, 1600, 900);
    s.note(QStringLiteral("다음 배포 전에 확인할 것"));
    for (int i = 0; i < 30; ++i) s.capture(QStringLiteral("추가 캡처 %1").arg(i + 1), false, 1920, 1080);

    {
        s.model->reviewSharedNote(redacted);
        SharedNoteReviewView review(redacted, *s.model, PreviewImageCache::shared());
        review.show();
        QTest::qWait(1500);  // let the preview arrive before the shot
        shoot(QStringLiteral("review"));
        // The note changes in the store after the view was built from the copy in `redacted`, and
        // the model is not reloaded, so the button is pressed on an outdated item.
        s.store().updateNote(redacted.id, QStringLiteral("다른 창에서 고친 메모"));
        for (QPushButton* button : review.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("이 설명 사용")) button->click();
        shoot(QStringLiteral("review-stale"));
        // The model is shared with the next block, so a message left by the press is cleared here.
        s.model->setErrorMessage(std::nullopt);
        // Read again because `redacted` still holds the revision from before the note was changed.
        const quillstone::CaptureItem now = s.store().item(redacted.id);
        s.store().reviewSharedNote(redacted.id, now.revision, QStringLiteral("고객 정보 화면"));
        s.model->reloadItems();
    }
    {
        DocumentHandoffView handoff(*s.model, *s.preferences, [] {}, {});
        handoff.show();
        shoot(QStringLiteral("handoff-document"));
        const QString pdf = QDir(s.f.temp.path()).filePath(QStringLiteral("전달 문서.pdf"));
        s.model->exportWork(s.workID, quillstone::DocumentFileExport::Format::pdf, pdf);
        (void)QTest::qWaitFor(
            [&] { return s.model->statusMessage().value_or("").startsWith(QStringLiteral("문서 준비")); }, scaled(5000));
        shoot(QStringLiteral("handoff-pdf-export"));
        // The picture comes before waitIdle() so that it can catch the cancelling; waitIdle() then
        // lets that output end before the folder export begins.
        s.model->cancelDocumentOutput();
        shoot(QStringLiteral("handoff-cancelling"));
        s.waitIdle();

        const QString folder = QDir(s.f.temp.path()).filePath(QStringLiteral("에이전트 폴더"));
        s.model->exportWork(s.workID, quillstone::DocumentFileExport::Format::folder, folder);
        s.waitIdle();
        handoff.setDestination(DocumentDestination::codex);
        if (auto* toggle = handoff.findChild<QToolButton*>()) toggle->setChecked(true);
        shoot(QStringLiteral("handoff-folder"));
    }
    {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* enabled = new SharedImageDragHandle(&window);
        auto* disabled = new SharedImageDragHandle(&window);
        disabled->setHandleEnabled(false);
        for (auto* handle : {enabled, disabled}) {
            handle->setFixedSize(110, 28);
            layout->addWidget(handle);
        }
        window.show();
        enabled->setFocus();
        shoot(QStringLiteral("drag-handle"));
    }
}
