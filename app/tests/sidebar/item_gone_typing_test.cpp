// The note page's item goes (another writer of the library removes it) while
// a syllable is being composed in it: the keys go on into the page as typed.
#include "sidebar_fixture.h"

#include "input_method_script.h"
#include "library_query.h"
#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/sidebar/capture_detail_page.h"

#include <gtest/gtest.h>

using namespace sidebartest;
using glimmerpad::testing::ImeKey;
using quillstone::testing::scaled;

// The removal is found by the write of the syllable committed after it; the
// syllable being composed then goes on where it is, each syllable once.
TEST(NotePage, ASyllableComposedAsTheItemGoesGoesOnInThePage) {
    struct Case {
        const char* name;
        bool deleted;
        std::vector<ImeKey> keys;
        std::size_t removedBefore;
        QString typed;
    };
    const std::vector<Case> cases = {
        {"trashed, 녕 composing", false, glimmerpad::testing::annyeonghaseyo(), 6, "안녕하세요"},
        {"deleted, 안 composing", true, glimmerpad::testing::annyeonghaseyo(), 3, "안녕하세요"},
        {"trashed, the final consonant starting the next syllable", false, glimmerpad::testing::ana(), 3, "아나"},
        {"deleted, Latin", true, glimmerpad::testing::latin("anchor"), 3, "anchor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sidebar s(2);
        const QString id = s.id(1);
        s.view->openDetail(id);
        ASSERT_NE(s.view->detailPage(), nullptr);
        CaptureNoteTextView* editor = s.view->detailPage()->editor()->textView();
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }, scaled(3000)));
        for (std::size_t k = 0; k < c.keys.size(); ++k) {
            if (k == c.removedBefore) {
                ASSERT_TRUE(glimmerpad::testing::removeItemElsewhere(s.f.root + "/notebook.sqlite", id, c.deleted));
            }
            ASSERT_TRUE(glimmerpad::testing::sendImeKey(c.keys[k]));
            if (k >= c.removedBefore && !c.keys[k].commit.isEmpty()) {
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return s.view->detailPage() && s.view->detailPage()->isItemGone(); }, scaled(10000)));
            }
        }
        ASSERT_NE(s.view->detailPage(), nullptr);
        EXPECT_EQ(s.view->detailPage()->editor()->textView(), editor);
        EXPECT_EQ(QApplication::focusWidget(), editor);
        EXPECT_FALSE(editor->isComposing());
        EXPECT_EQ(editor->noteText(), c.typed);
        EXPECT_TRUE(s.model->hasUnsavedNotes());
    }
}
