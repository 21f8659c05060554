// The sidebar shows each of its texts whole at the panel's size: the empty
// work's explanation, the list's rows and an item's page.
#include "clipped_texts.h"
#include "sidebar_fixture.h"

#include "views/sidebar/capture_sidebar_root.h"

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
