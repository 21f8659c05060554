// A look at the sidebar on a small library of Korean notes: the list and, in
// a second panel, an item's page with a syllable being composed. Runs only
// when GLIMMERPAD_SIDEBAR_SHOT names a PNG file to write (under a real X
// server: the whole screen is grabbed).
#include "sidebar_fixture.h"

#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/sidebar/capture_detail_page.h"
#include "views/sidebar/capture_sidebar_root.h"

#include <QInputMethodEvent>
#include <QScreen>
#include <gtest/gtest.h>

using namespace sidebartest;

TEST(SidebarLook, ListAndPageWithAComposingSyllable) {
    const QString target = qEnvironmentVariable("GLIMMERPAD_SIDEBAR_SHOT");
    // Unset and empty count the same, and the skip comes before the fixture opens any window.
    if (target.isEmpty()) GTEST_SKIP() << "set GLIMMERPAD_SIDEBAR_SHOT to a PNG path";
    Sidebar s;
    quillstone::NotebookStore& store = *s.model->store();
    const QString work = *s.model->selectedWorkID();
    store.renameWork(work, QStringLiteral("결제 화면 오류 모음"));
    const QStringList notes = {QStringLiteral("결제 버튼을 눌러도 반응이 없음"),
                               QStringLiteral("오류 메시지 문구가 잘림 — 두 줄로 보여야 함"), QString(),
                               QStringLiteral("설정 > 알림 화면에서 토글이 겹쳐 보임")};
    for (const QString& note : notes) store.addItem(work, quillstone::SourceKind::note, note, std::nullopt);
    // The rename and the notes were written straight to the store, so the selection is loaded
    // again for the model to show them.
    s.model->load(*store.selection());
    s.model->completeNote(s.model->items()[0].id);
    // The fixture's own view would otherwise appear in the screen grab.
    s.view->hide();

    auto makeRoot = [&](int x) {
        auto* root = new CaptureSidebarRoot(*s.model, nullptr, s.preferences, s.cache, s.sheets());
        root->setWindowFlags(Qt::FramelessWindowHint);
        root->setGeometry(x, 20, 400, 740);
        // The mask is computed from the root's size, so it has to follow setGeometry.
        root->setMask(CaptureSidebarRoot::outline(root->size()));
        root->show();
        return root;
    };
    std::unique_ptr<CaptureSidebarRoot> list(makeRoot(20));
    // Both panels share one model. The first spans x 20 to 420 and this one 460 to 860, leaving a
    // gap of 40.
    std::unique_ptr<CaptureSidebarRoot> page(makeRoot(460));
    page->quickNotes()->openDetail(s.model->items()[1].id);
    // Keyboard focus needs an active window, so this comes before the editor's setFocus.
    QApplication::setActiveWindow(page.get());
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    CaptureNoteTextView* editor = page->quickNotes()->detailPage()->editor()->textView();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QInputMethodEvent commit;
    // Committed text enters the document at the cursor, which was just moved to the end of the
    // note.
    commit.setCommitString(QStringLiteral(" 확인 "));
    QCoreApplication::sendEvent(editor, &commit);
    QList<QInputMethodEvent::Attribute> underline;
    QTextCharFormat format;
    format.setFontUnderline(true);
    // Start 0 and length 1 underline the whole preedit, since the syllable is a single UTF-16
    // unit.
    underline.append({QInputMethodEvent::TextFormat, 0, 1, format});
    QInputMethodEvent composing(QStringLiteral("필"), underline);
    QCoreApplication::sendEvent(editor, &composing);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(editor->isComposing());
    // A preedit is only displayed by the editor. The syllable must stay out of the model's note
    // until it is committed.
    EXPECT_FALSE(s.model->note(s.model->items()[1].id).contains(QStringLiteral("필")));

    // Window 0 means the whole screen. The 900×800 area holds both panels, whose far edges are at
    // x 860 and y 760.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 900, 800);
    // With no format given, Qt picks it from the file name's suffix.
    EXPECT_TRUE(shot.save(target));
}
