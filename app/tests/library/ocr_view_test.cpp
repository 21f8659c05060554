// The recognised-text view over the real recognition controller, driven by a
// fake recogniser that can hold a recognition open.
#include "../../../quillstone/tests/recognition/fake_recognizer.h"
#include "../../../quillstone/tests/recognition/recognition_fixture.h"
#include "time_scale.h"

#include "model/library/ocr_controller.h"
#include "sharing/pasteboard.h"
#include "views/common/empty_state_widget.h"
#include "views/library/ocr_view.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using quillstone::testing::scaled;

using glimmerpad::OCRController;
using glimmerpad::OCRView;

namespace {

class FakePasteboard : public quillstone::Pasteboard {
public:
    QString contents;
    bool refuse = false;
    bool write(const quillstone::PasteboardItem& item) override {
        if (refuse) return false;
        contents = QString::fromUtf8(*item.data(QStringLiteral("text/plain")));
        return true;
    }
};

}  // namespace

TEST(OCRView, StatesFollowTheControllerAndTheButtonsReachIt) {
    ocrtest::Library lib;
    ocrtest::FakeRecognizer recognizer;
    recognizer.hold = true;
    OCRController controller(lib.ocr, lib.storage, recognizer);
    FakePasteboard pasteboard;
    const quillstone::CaptureItem item = lib.capture();
    const quillstone::CaptureItem blank = lib.capture();
    lib.recognized(blank.id, QString());

    // Inspecting an unread item recognises it: progress, then "인식 중단" cancels.
    controller.inspect(item.id);
    OCRView view(controller, item.id, &pasteboard);
    EXPECT_EQ(view.state(), OCRView::State::recognizing);
    ASSERT_TRUE(recognizer.waitInside());
    view.cancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.state() == OCRView::State::cancelled; }, scaled(10'000)));
    EXPECT_EQ(view.placeholderTitle()->text(), QStringLiteral("글자 인식을 중단했습니다"));
    EXPECT_TRUE(view.retryButton()->isEnabled());

    // "다시 읽기" reads it again; the text is shown read-only and copied exactly.
    recognizer.hold = false;
    view.retryButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.state() == OCRView::State::text; }, scaled(10'000)));
    EXPECT_EQ(view.text()->toPlainText(), QStringLiteral("인식한 글자 text"));
    EXPECT_TRUE(view.text()->isReadOnly());
    ASSERT_TRUE(view.copyButton()->isEnabled());
    view.copyButton()->click();
    EXPECT_EQ(pasteboard.contents, QStringLiteral("인식한 글자 text"));
    EXPECT_TRUE(view.errorLabel()->isHidden());
    // A refused copy shows the controller's error below the content.
    pasteboard.refuse = true;
    view.copyButton()->click();
    EXPECT_FALSE(view.errorLabel()->isHidden());
    EXPECT_FALSE(view.errorLabel()->text().isEmpty());

    // A ready row without text: the placeholder with its advice, nothing to copy.
    controller.inspect(blank.id);
    OCRView empty(controller, blank.id, &pasteboard);
    EXPECT_EQ(empty.state(), OCRView::State::noText);
    EXPECT_EQ(empty.placeholderTitle()->text(), QStringLiteral("읽을 수 있는 글자가 없습니다"));
    EXPECT_FALSE(empty.copyButton()->isEnabled());
    EXPECT_TRUE(empty.retryButton()->isEnabled());

    // While another item is recognised, "다시 읽기" waits in every state.
    recognizer.hold = true;
    controller.retry(item.id);
    ASSERT_TRUE(recognizer.waitInside());
    EXPECT_EQ(view.state(), OCRView::State::recognizing);
    EXPECT_FALSE(empty.retryButton()->isEnabled());
    controller.cancel(item.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.activeItemID(); }, scaled(10'000)));
    EXPECT_TRUE(empty.retryButton()->isEnabled());
}
