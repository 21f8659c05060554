/*
 * Exercises the whole annotation editor dialog: its pickers, mark list, inspector, canvas and
 * labels, all of which act on one shared editor model. Tests change that model directly or through
 * simulated input, then check that the other widgets followed. Session::idle() lets a pending edit
 * finish, and closing the session's latch holds one open to show the busy state. The mark list
 * model is also tested alone, and the last tests cover clipped text and what a screen reader is
 * told.
 */
#include "clipped_texts.h"
#include "time_scale.h"
#include "editor_fixture.h"

#include "annotation/annotation_error.h"
#include "model/annotation/annotation_mark_list_model.h"
#include "views/annotation/annotation_canvas.h"
#include "views/annotation/annotation_editor_view.h"
#include "views/annotation/annotation_inspector.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace editortest;
using glimmerpad::AnnotationEditorDialog;
using glimmerpad::AnnotationEditorView;
using glimmerpad::AnnotationMarkListModel;

namespace {

// Opens the dialog on an image of the given size. The session and the counter are declared before
// the dialog so that both outlive it, since it uses the model and its callback writes to the
// counter.
struct ViewFixture {
    Session s;
    // Counts calls of the dialog's close callback, so a test can tell a refused close from a real
    // one.
    int closes = 0;
    std::unique_ptr<AnnotationEditorDialog> dialog;
    explicit ViewFixture(int width = 1000, int height = 800) : s(width, height) {
        dialog = std::make_unique<AnnotationEditorDialog>(s.m(), [this] { ++closes; });
        dialog->show();
        // Lets pending show and layout events run, so that visibility and widths are settled
        // before a test reads them.
        QApplication::processEvents();
    }
    AnnotationEditorView& v() { return *dialog->view(); }
};

}  // namespace

// Walks the controls through three states: nothing selected, a selected blur mark with a crop, and
// an edit in progress.
TEST(AnnotationEditorView, ControlsFollowSelectionCropAndBusyState) {
    ViewFixture f;
    EXPECT_FALSE(f.v().inspector()->isVisible());
    EXPECT_FALSE(f.v().deleteButton()->isEnabled());
    EXPECT_FALSE(f.v().resetCropButton()->isEnabled());
    EXPECT_FALSE(f.v().undoButton()->isEnabled());
    EXPECT_EQ(f.v().statusLabel()->text(), QStringLiteral("변경 내용이 자동 저장됩니다."));
    EXPECT_FALSE(f.v().redactionLabel()->isVisible());

    // An id that matches no mark must not open the inspector.
    f.s.m().setSelectedObjectID(QStringLiteral("없는 표시"));
    EXPECT_FALSE(f.v().inspector()->isVisible());

    f.s.add(AnnotationTool::blur, {10, 10}, {100, 100});
    f.s.m().setTool(EditorTool::crop());
    // The blur stays selected through the crop, so one check covers the controls that need a
    // selection together with the one that needs a crop.
    f.s.m().addGesture({{0, 0}, {500, 500}});
    f.s.idle();
    EXPECT_TRUE(f.v().inspector()->isVisible());
    EXPECT_TRUE(f.v().deleteButton()->isEnabled());
    EXPECT_TRUE(f.v().resetCropButton()->isEnabled());
    EXPECT_TRUE(f.v().undoButton()->isEnabled());
    EXPECT_TRUE(f.v().redactionLabel()->isVisible());

    // From here the move cannot finish, so the busy state lasts until the latch is released.
    f.s.latch->close();
    f.s.m().moveSelected(1, 0);
    ASSERT_TRUE(f.s.m().isBusy());
    for (QWidget* w : std::initializer_list<QWidget*>{f.v().undoButton(), f.v().redoButton(), f.v().closeButton(),
                                                       f.v().deleteButton(), f.v().resetCropButton(),
                                                       f.v().inspector()->applyButton()})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(f.v().toolPicker()->isEnabled());
    EXPECT_EQ(f.v().statusLabel()->text(), QStringLiteral("이미지 준비 중"));
    // Both ways of closing are refused while the edit is pending; neither hides the window nor
    // calls the callback. The same reject() succeeds once the model is idle.
    f.dialog->reject();
    f.dialog->close();
    EXPECT_EQ(f.closes, 0);
    EXPECT_TRUE(f.dialog->isVisible());
    f.s.latch->release();
    ASSERT_TRUE(f.s.idle());
    f.dialog->reject();
    EXPECT_EQ(f.closes, 1);
}

// The text row shows only for the text tool, and the mark list names its rows after the marks and
// follows the selection both ways.
TEST(AnnotationEditorView, TextRowAndListTitlesFollowTheTools) {
    ViewFixture f;
    QWidget* row = f.v().textRow()->parentWidget();
    EXPECT_FALSE(row->isVisible());
    f.v().toolPicker()->setCurrentIndex(6);  // select, then the tools in order: text is the sixth
    // setCurrentIndex() alone does not emit activated(), the signal QComboBox sends for a user's
    // choice, so the test emits it itself.
    emit f.v().toolPicker()->activated(6);
    EXPECT_EQ(f.s.m().tool(), EditorTool::draw(AnnotationTool::text));
    EXPECT_TRUE(row->isVisible());
    f.v().textRow()->insertPlainText(QStringLiteral("확인"));
    EXPECT_EQ(f.s.m().text(), QStringLiteral("확인"));
    f.s.m().setTool(EditorTool::draw(AnnotationTool::arrow));
    EXPECT_FALSE(row->isVisible());
    // Hiding the row keeps the typed text in the model.
    EXPECT_EQ(f.s.m().text(), QStringLiteral("확인"));

    QAbstractItemModelTester tester(f.v().markList()->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    f.s.add(AnnotationTool::number, {50, 50}, {50, 50});
    // Renumbers the mark just added, which is still the selected one; the row title below must
    // show 12.
    f.s.m().updateSelected({}, 12, 32, 32);
    f.s.idle();
    f.s.add(AnnotationTool::arrow, {100, 100}, {200, 200});
    const QAbstractItemModel* list = f.v().markList()->model();
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->index(0, 0).data().toString(), QStringLiteral("번호 12"));
    EXPECT_EQ(list->index(1, 0).data().toString(), QStringLiteral("화살표"));
    // The list has moved to row 1 by itself, because the arrow added last is the selected mark.
    EXPECT_EQ(f.v().markList()->currentIndex().row(), 1);

    // Picking a row selects the mark and loads its settings.
    f.v().markList()->setCurrentIndex(list->index(0, 0));
    EXPECT_EQ(f.s.m().selectedObjectID(), f.s.m().scene().objects[0].id);
    EXPECT_EQ(f.s.m().tool(), EditorTool::select());
}

// The inspector's fields mirror the selected mark, and typed values reach the scene only through
// the apply button.
TEST(AnnotationEditorView, InspectorLoadsTheMarkAndReloadsAfterUndo) {
    ViewFixture f;
    auto* inspector = f.v().inspector();
    f.s.add(AnnotationTool::arrow, {10, 10}, {100, 100});
    EXPECT_FALSE(inspector->widthField()->isVisible());
    // The width field is hidden for an arrow, yet it holds 1 and not an empty string.
    EXPECT_EQ(inspector->widthField()->text(), QStringLiteral("1"));
    EXPECT_FALSE(inspector->numberField()->isVisible());

    f.s.add(AnnotationTool::rectangle, {10, 10}, {110, 60});
    EXPECT_TRUE(inspector->widthField()->isVisible());
    // The size comes from the corners: 110 − 10 = 100 wide and 60 − 10 = 50 high.
    EXPECT_EQ(inspector->widthField()->text(), QStringLiteral("100"));
    EXPECT_EQ(inspector->heightField()->text(), QStringLiteral("50"));

    inspector->widthField()->setText(QStringLiteral("70"));
    QTest::mouseClick(inspector->applyButton(), Qt::LeftButton);
    f.s.idle();
    EXPECT_EQ(f.s.m().scene().objects[1].rect->width, 70);

    inspector->widthField()->setText(QStringLiteral("33"));  // typed, not applied
    f.s.m().undoEdit();
    f.s.idle();
    // Undo takes the width from 70 back to 100, and reloading the field discards the unapplied 33.
    EXPECT_EQ(inspector->widthField()->text(), QStringLiteral("100"));

    // A value the scene refuses shows its error and saves nothing.
    const std::int64_t revision = f.s.lib.store.item(f.s.item.id).revision;
    // The height is a word, not a number. The stored revision taken above must not change when it
    // is refused.
    inspector->heightField()->setText(QStringLiteral("넓게"));
    QTest::mouseClick(inspector->applyButton(), Qt::LeftButton);
    EXPECT_TRUE(f.v().errorLabel()->isVisible());
    EXPECT_EQ(f.v().errorLabel()->text(), quillstone::AnnotationError(quillstone::AnnotationError::Code::invalidScene).description());
    EXPECT_EQ(f.s.lib.store.item(f.s.item.id).revision, revision);

    f.s.add(AnnotationTool::number, {300, 300}, {300, 300});
    EXPECT_TRUE(inspector->numberField()->isVisible());
    // The spin box holds values to 1 through 9999: 0 becomes 1, and 10000 becomes 9999.
    inspector->numberField()->setValue(0);
    EXPECT_EQ(inspector->numberField()->value(), 1);
    inspector->numberField()->setValue(10000);
    EXPECT_EQ(inspector->numberField()->value(), 9999);
}

// An image 4000 pixels wide cannot fit the window at full size, so the fit zoom has to shrink it.
TEST(AnnotationEditorView, FitZoomUsesTheVisibleWidth) {
    ViewFixture f(4000, 400);
    // The room is the width of the widget two levels above the canvas, less 48. If that were 700,
    // the fit width would be 652, the zoom 652 / 4000 = 0.163 and the canvas 652 wide.
    const double expected = (f.v().canvas()->parentWidget()->parentWidget()->width() - 48.0);
    EXPECT_DOUBLE_EQ(f.s.m().fitWidth(), expected);
    // The zoom is worked out from at least 100, so a very narrow window cannot bring it to zero or
    // below.
    EXPECT_DOUBLE_EQ(f.s.m().zoom(), std::max(expected, 100.0) / 4000);
    EXPECT_EQ(f.v().canvas()->width(), qRound(4000 * f.s.m().zoom()));

    // Entry 4 is the fixed zoom of 2, which no longer depends on the window: 4000 by 400 becomes
    // 8000 by 800.
    f.v().zoomPicker()->setCurrentIndex(4);
    emit f.v().zoomPicker()->activated(4);
    EXPECT_EQ(f.s.m().zoom(), 2);
    EXPECT_EQ(f.v().canvas()->size(), QSize(8000, 800));
}

// One long session in which each step relies on the marks and selection left by the step before,
// so steps cannot be reordered freely.
TEST(AnnotationEditorView, EverythingButDrawingWorksFromTheKeyboard) {
    ViewFixture f;
    f.s.add(AnnotationTool::rectangle, {100, 100}, {200, 200});
    f.s.add(AnnotationTool::ellipse, {300, 300}, {400, 400});
    // Keyboard focus and shortcuts such as undo work only in the active window.
    QApplication::setActiveWindow(f.dialog.get());

    // Tool and width pickers.
    f.v().toolPicker()->setFocus();
    QTest::keyClick(f.v().toolPicker(), Qt::Key_Down);  // after the ellipse comes the pen
    EXPECT_EQ(f.s.m().tool(), EditorTool::draw(AnnotationTool::pen));
    f.v().widthPicker()->setFocus();
    QTest::keyClick(f.v().widthPicker(), Qt::Key_Down);
    EXPECT_EQ(f.s.m().lineWidth(), 8);

    // The list selects, the canvas nudges, the list deletes.
    f.v().markList()->setFocus();
    // The ellipse in row 1 was added last and is current, so Up selects the rectangle in row 0.
    QTest::keyClick(f.v().markList(), Qt::Key_Up);
    EXPECT_EQ(f.s.m().selectedObjectID(), f.s.m().scene().objects[0].id);
    f.v().canvas()->setFocus();
    QTest::keyClick(f.v().canvas(), Qt::Key_Right);
    f.s.idle();
    EXPECT_EQ(f.s.m().scene().objects[0].rect->x, 101);

    // The inspector applies with Return.
    f.v().inspector()->widthField()->setFocus();
    // Selecting the old value first makes the typed 80 replace it instead of being added to it.
    f.v().inspector()->widthField()->selectAll();
    QTest::keyClicks(f.v().inspector()->widthField(), QStringLiteral("80"));
    QTest::keyClick(f.v().inspector()->widthField(), Qt::Key_Return);
    f.s.idle();
    EXPECT_EQ(f.s.m().scene().objects[0].rect->width, 80);

    f.v().markList()->setFocus();
    // Removes the rectangle, leaving the ellipse. Undo then brings the count back to 2, and redo
    // returns it to 1.
    QTest::keyClick(f.v().markList(), Qt::Key_Delete);
    f.s.idle();
    EXPECT_EQ(f.s.m().scene().objects.size(), 1u);

    // Undo and redo; Escape first drops the canvas selection, then closes.
    QTest::keyClick(f.dialog.get(), Qt::Key_Z, Qt::ControlModifier);
    f.s.idle();
    EXPECT_EQ(f.s.m().scene().objects.size(), 2u);
    QTest::keyClick(f.dialog.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    f.s.idle();
    EXPECT_EQ(f.s.m().scene().objects.size(), 1u);
    f.s.m().selectObject(f.s.m().scene().objects[0].id);
    f.v().canvas()->setFocus();
    QTest::keyClick(f.v().canvas(), Qt::Key_Escape);
    EXPECT_FALSE(f.s.m().selectedObjectID());
    EXPECT_EQ(f.closes, 0);
    // With nothing left to deselect, the same key on the same widget now closes the editor.
    QTest::keyClick(f.v().canvas(), Qt::Key_Escape);
    EXPECT_EQ(f.closes, 1);
}

// Escape while one of the editor's drop-downs is open closes that list
// alone, whichever window the key reaches (the list grabs the keyboard, the
// editor's own window is the one X may name); the next Escape closes the
// editor.
TEST(AnnotationEditorView, EscapeClosesAnOpenDropDownBeforeTheEditor) {
    ViewFixture f;
    QApplication::setActiveWindow(f.dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.dialog.get()));
    // The getter is a member function pointer, so one loop can open different pickers; the flag
    // chooses the window that receives Escape.
    struct Case {
        const char* picker;
        QComboBox* (AnnotationEditorView::*get)() const;
        bool toEditorWindow;
    };
    const Case cases[] = {
        {"tool, key to the list", &AnnotationEditorView::toolPicker, false},
        {"tool, key to the editor", &AnnotationEditorView::toolPicker, true},
        {"width, key to the list", &AnnotationEditorView::widthPicker, false},
        {"zoom, key to the editor", &AnnotationEditorView::zoomPicker, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picker);
        QComboBox* picker = (f.v().*c.get)();
        picker->setFocus();
        const int chosen = picker->currentIndex();
        picker->showPopup();
        // The drop-down list lives in a popup window of its own, so its window differs from the
        // editor's.
        QWidget* list = picker->view()->window();
        ASSERT_TRUE(waitUntil([&] { return list->isVisible() && QApplication::activePopupWidget() == list; }));
        // Sending to the window handle lets Qt route the key as it does real input, including to
        // an open popup. A key sent straight to a widget would skip that.
        QTest::keyClick(c.toEditorWindow ? f.dialog->windowHandle() : list->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return !list->isVisible(); }));
        EXPECT_EQ(f.closes, 0);
        EXPECT_TRUE(f.dialog->isVisible());
        // Escape must leave the choice as it was before the list opened.
        EXPECT_EQ(picker->currentIndex(), chosen);
    }
    QTest::keyClick(f.dialog->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(f.closes, 1);
}

TEST(AnnotationEditorView, ColourWellOpensAnOpaqueColourChooser) {
    ViewFixture f;
    f.v().colorButton()->setFocus();
    QTest::keyClick(f.v().colorButton(), Qt::Key_Space);
    // The chooser can be found right after the key press, so opening it must not block; a nested
    // exec() would keep the test from getting here.
    auto* colors = f.v().findChild<QColorDialog*>();
    ASSERT_TRUE(colors);
    EXPECT_FALSE(colors->testOption(QColorDialog::ShowAlphaChannel));
    colors->setCurrentColor(QColor(0, 0, 255));
    colors->accept();
    // The model stores channels from 0 to 1, so a blue of 255 arrives as 1.
    EXPECT_EQ(f.s.m().color(), (AnnotationColor{0, 0, 1}));
}

// A reset makes a view drop its current row, so changing a mark in place must be reported as
// changed data instead.
TEST(AnnotationMarkListModel, RowsResetOnlyWhenMarksComeOrGo) {
    Session s;
    AnnotationMarkListModel list(s.m());
    // Checks the model's signals and indexes as they happen, and in Fatal mode aborts on the first
    // broken rule.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int resets = 0, changes = 0;
    QObject::connect(&list, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&list, &QAbstractItemModel::dataChanged, [&] { ++changes; });
    s.add(AnnotationTool::number, {50, 50}, {50, 50});
    EXPECT_EQ(resets, 1);
    s.m().updateSelected({}, 7, 32, 32);
    s.idle();
    EXPECT_EQ(resets, 1);
    // Counted from the start of the test, so adding the mark must not have reported changed data
    // on top of its reset.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(list.index(0).data().toString(), QStringLiteral("번호 7"));
    EXPECT_EQ(list.index(0).data(AnnotationMarkListModel::IdRole).toString(), s.m().scene().objects[0].id);
}

// The editor's window carries a Korean title and shows each of its texts
// whole, with a mark selected (the inspector open) and without.
TEST(AnnotationEditorView, HasAKoreanTitleAndNoClippedText) {
    ViewFixture f;
    EXPECT_EQ(f.dialog->windowTitle(), QStringLiteral("이미지 편집"));
    f.s.idle();
    // Each clipped text becomes its own non-fatal failure, so one run lists them all.
    for (const QString& clipped : clipping::clippedTexts(f.dialog.get())) ADD_FAILURE() << clipped.toStdString();
    f.s.add(AnnotationTool::rectangle, {10, 10}, {100, 100});
    f.s.idle();
    // Lets the layout make room for the inspector, which has just appeared, before texts are
    // measured again.
    QApplication::processEvents();
    for (const QString& clipped : clipping::clippedTexts(f.dialog.get())) ADD_FAILURE() << clipped.toStdString();
}

// A screen reader finds each of the editor's drop-downs labelled by the word
// shown beside it, not only by the value it holds (on Linux a drop-down's own
// name is its value; its label comes through the relation). Its list is its
// child while open; once closed its entries no longer read as shown.
TEST(AnnotationEditorView, EachDropDownIsLabelledByTheWordBesideIt) {
    ViewFixture f;
    const std::pair<QComboBox*, QString> cases[] = {{f.v().toolPicker(), QStringLiteral("도구")},
                                                    {f.v().widthPicker(), QStringLiteral("굵기")},
                                                    {f.v().zoomPicker(), QStringLiteral("확대")}};
    for (const auto& [picker, word] : cases) {
        SCOPED_TRACE(word.toStdString());
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(picker);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->role(), QAccessible::ComboBox);
        EXPECT_EQ(picker->accessibleName(), word);
        QStringList labels;
        // Gathers the text of each label related to the picker. Comparing the whole list also
        // catches a second, unwanted label.
        for (const auto& [other, relation] : element->relations(QAccessible::Label))
            if (auto* label = qobject_cast<QLabel*>(other->object())) labels << label->text();
        EXPECT_EQ(labels, QStringList{word});

        picker->showPopup();
        // The list may take a moment to show or hide, so both waits poll with a scaled time limit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker->view()->isVisible(); }, quillstone::testing::scaled(5000)));
        ASSERT_EQ(element->childCount(), 1);
        EXPECT_EQ(element->child(0)->object(), picker->view());
        picker->hidePopup();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->view()->isVisible(); }, quillstone::testing::scaled(5000)));
        // Once closed, the list must be gone from the accessible tree, or a reader could still
        // walk its entries.
        EXPECT_EQ(element->childCount(), 0);
    }
}
