// The hand-off sheet over the real model: its counts and title, how the method
// follows the destination, which controls an unavailable output disables, the
// saved-copy block of the selected work and the stop button of a running copy.
#include "sharing_fixture.h"
#include "sharing/document_file_export.h"
#include "views/sharing/document_handoff_view.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using namespace sharingtest;
using Method = DocumentHandoffView::Method;

namespace {

// The sheet is declared last and so destroyed first, while the model, the preferences and the
// counters its callbacks write to still exist. Those callbacks capture this, so the struct must
// stay where it is.
struct Handoff {
    Sharing s;
    int closes = 0;
    QList<QUrl> revealed;
    std::unique_ptr<DocumentHandoffView> sheet;

    // Can be called again: the new sheet is built before the old one is destroyed, and both work
    // on the same model.
    void open() {
        sheet = std::make_unique<DocumentHandoffView>(*s.model, *s.preferences, [this] { ++closes; },
                                                      [this](const QList<QUrl>& urls) { revealed += urls; });
        sheet->show();
    }
    // Looks a control up by its object name; push button is the default type, and QWidget will do
    // where only visibility matters. A missing control is recorded as a failure but still returned
    // as null, so a caller that dereferences it crashes after the message.
    template <class T = QPushButton>
    T* find(const char* name) {
        T* widget = sheet->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString label(const char* name) { return find<QLabel>(name)->text(); }
};

}  // namespace

// The sheet is opened before anything is captured, so the later counts also show that an open
// sheet follows the model. Three captures and two notes make 3 images and 5 items.
TEST(DocumentHandoff, HeaderCountsImagesAndAllItemsOfTheSelectedWork) {
    Handoff h;
    h.open();
    EXPECT_EQ(h.label("counts"), QStringLiteral("이미지 0개 · 항목 0개"));
    EXPECT_FALSE(h.find("copyDocument")->isEnabled());  // nothing to hand on

    for (int i = 0; i < 3; ++i) h.s.capture(QStringLiteral("캡처 %1").arg(i));
    h.s.note(QStringLiteral("메모 하나"));
    h.s.note(QStringLiteral("메모 둘"));
    EXPECT_EQ(h.label("counts"), QStringLiteral("이미지 3개 · 항목 5개"));
    EXPECT_EQ(h.label("workTitle"), h.s.model->currentWorkName());
    EXPECT_TRUE(h.find("copyDocument")->isEnabled());
}

TEST(DocumentHandoff, TheDestinationChoosesTheMethodUntilTheUserPicksOne) {
    Handoff h;
    h.s.capture(QStringLiteral("메모"));
    h.open();
    auto* picker = h.find<QComboBox>("destination");
    EXPECT_EQ(picker->currentText(), QStringLiteral("LibreOffice Writer"));
    EXPECT_EQ(h.sheet->method(), Method::document);

    // Picking as the user does: the combo box's activation.
    const auto pick = [&](int index) {
        // Setting the index in code does not emit activated, which Qt keeps for a choice by the
        // user, so the next line emits it by hand.
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    };
    pick(1);
    EXPECT_EQ(h.sheet->destination(), DocumentDestination::codex);
    EXPECT_EQ(h.sheet->method(), Method::folder);
    EXPECT_TRUE(h.find("methodFolder")->isChecked());
    // Now differs from what the chosen destination would give, which is folder, so the method can
    // only have come from this click.
    h.find("methodDocument")->click();  // a method picked by hand stays…
    EXPECT_EQ(h.sheet->method(), Method::document);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Codex"));
    // This step alone proves little, as the method was document already. The pick(1) after it
    // does: folder comes back, so the choice made by hand was dropped.
    pick(0);  // …until the destination changes again
    EXPECT_EQ(h.sheet->method(), Method::document);
    pick(1);
    EXPECT_EQ(h.sheet->method(), Method::folder);

    h.open();  // a new sheet starts afresh
    // The enumerator is pages, although the picker's first entry is labelled differently.
    EXPECT_EQ(h.sheet->destination(), DocumentDestination::pages);
    EXPECT_EQ(h.sheet->method(), Method::document);
}

TEST(DocumentHandoff, OutputControlsFollowWhetherOutputIsPossibleButCloseAndRevealStay) {
    Handoff h;
    h.s.capture(QStringLiteral("메모"));
    h.open();
    struct Gate {
        const char* name;
        std::function<void(bool)> set;
    };
    // Raises the busy flags without running the work behind them, so each gate can be held for as
    // long as the checks take.
    auto access = h.s.model->testAccess();
    const Gate gates[] = {
        {"capture", [&](bool on) { access.setCapturing(on); }},
        {"import", [&](bool on) { access.setImporting(on); }},
        {"backup", [&](bool on) { access.setBackingUp(on); }},
    };
    // Each gate is lowered again and the controls checked once more, so a control that stayed
    // disabled would fail here and not blur the next case.
    for (const Gate& gate : gates) {
        SCOPED_TRACE(gate.name);
        gate.set(true);
        for (const char* name : {"copyDocument", "saveAsFile", "saveFolder"}) EXPECT_FALSE(h.find(name)->isEnabled()) << name;
        // The user must be able to leave the sheet while other work blocks output.
        EXPECT_TRUE(h.find("close")->isEnabled());
        gate.set(false);
        for (const char* name : {"copyDocument", "saveAsFile", "saveFolder"}) EXPECT_TRUE(h.find(name)->isEnabled()) << name;
    }
    QTest::keyClick(h.sheet.get(), Qt::Key_Escape);
    // Escape runs the close callback once. The callback here only counts, so the sheet object
    // itself lives on.
    EXPECT_EQ(h.closes, 1);
}

TEST(DocumentHandoff, TheSavedCopyBlockBelongsToTheWorkItWasWrittenFor) {
    Handoff h;
    h.s.capture(QStringLiteral("첫 캡처"));
    h.s.capture(QStringLiteral("둘째 캡처"));
    h.s.note(QStringLiteral("메모"));
    h.open();
    h.sheet->setMethod(Method::folder);
    EXPECT_EQ(h.find("saveFolder")->text(), QStringLiteral("공유 이미지·메모 폴더 저장…"));
    // isHidden reads the widget's own hidden state. isVisible would also be false whenever a
    // parent is not shown.
    EXPECT_TRUE(h.find<QWidget>("savedCopy")->isHidden());

    const QString folder = QDir(h.s.f.temp.path()).filePath(QStringLiteral("전달 폴더"));
    // Calls the model directly with a given folder, so no file dialog is involved. The export ends
    // later, hence the wait before the reference is read.
    h.s.model->exportWork(h.s.workID, quillstone::DocumentFileExport::Format::folder, folder);
    ASSERT_TRUE(h.s.waitIdle());
    // Fatal, because the optional is dereferenced below; the model's error is printed to say why
    // the export left no reference.
    ASSERT_TRUE(h.s.model->currentAgentReference().has_value()) << h.s.model->errorMessage().value_or("").toStdString();
    EXPECT_EQ(h.find("saveFolder")->text(), QStringLiteral("새 폴더로 다시 저장…"));
    EXPECT_FALSE(h.find<QWidget>("savedCopy")->isHidden());
    EXPECT_EQ(h.label("savedPath"), h.s.model->currentAgentReference()->folder);
    // Kept from before the copy, to be compared with what lands on the pasteboard.
    const QString prompt = h.find<QLabel>("prompt")->text();
    EXPECT_TRUE(prompt.contains(QStringLiteral("notes.md")));
    h.find("reveal")->click();
    EXPECT_EQ(h.revealed, QList<QUrl>{QUrl::fromLocalFile(h.s.model->currentAgentReference()->folder)});
    h.find("copyPrompt")->click();
    ASSERT_TRUE(h.s.waitIdle());
    // Null when no plain text was written, so it is checked before it is dereferenced.
    const QByteArray* copied = h.s.pasteboard->content.data(QStringLiteral("text/plain"));
    ASSERT_NE(copied, nullptr) << h.s.model->errorMessage().value_or("").toStdString();
    EXPECT_EQ(QString::fromUtf8(*copied), prompt);  // the prompt the sheet shows is the one copied

    h.s.model->newWork();  // another work: the block belongs to the first one
    EXPECT_EQ(h.find("saveFolder")->text(), QStringLiteral("공유 이미지·메모 폴더 저장…"));
    EXPECT_TRUE(h.find<QWidget>("savedCopy")->isHidden());
}

TEST(DocumentHandoff, TheStopButtonOfARunningCopyStaysVisibleButDisabledWhileCancelling) {
    Handoff h;
    // Six captures of 1600 by 1000 pixels give the copy real work to be stopped in.
    for (int i = 0; i < 6; ++i) h.s.capture(QStringLiteral("캡처 %1").arg(i), false, 1600, 1000);
    h.open();
    EXPECT_TRUE(h.find<QWidget>("stop")->isHidden());
    h.find("copyDocument")->click();
    // Checked right after the click with no event loop in between, so the running state must be
    // set within the click itself.
    ASSERT_TRUE(h.s.model->isExporting());
    EXPECT_FALSE(h.find("stop")->isHidden());
    EXPECT_TRUE(h.find("stop")->isEnabled());
    EXPECT_FALSE(h.find("copyDocument")->isEnabled());
    EXPECT_FALSE(h.label("status").isEmpty());

    // Only asks for the stop. The export goes on until it has cleaned up, so the button stays in
    // place, disabled, and cannot be pressed twice.
    h.find("stop")->click();
    EXPECT_FALSE(h.find("stop")->isHidden());
    EXPECT_FALSE(h.find("stop")->isEnabled());
    EXPECT_EQ(h.label("status"), QStringLiteral("문서 출력을 중단하고 임시 파일을 정리하는 중입니다."));

    ASSERT_TRUE(h.s.waitIdle());
    EXPECT_TRUE(h.find("stop")->isHidden());
    EXPECT_TRUE(h.find("copyDocument")->isEnabled());
    // A stopped copy leaves the pasteboard untouched: not even a partial document is written.
    EXPECT_EQ(h.s.pasteboard->writes, 0);
    EXPECT_TRUE(h.sheet->isVisible());  // outputs never close the sheet
}

TEST(DocumentDestinationValues, RawValuesRoundTripAndNothingElseMakesADestination) {
    for (DocumentDestination destination : document_destination::allCases())
        EXPECT_EQ(document_destination::fromRawValue(document_destination::rawValue(destination)), destination);
    // Matching is exact. A near spelling, a longer name, another case or an empty string gives no
    // value, and there is no fallback to a default destination.
    for (const char* other : {"Pages", "Codex 데스크톱", "", "codex"})
        EXPECT_EQ(document_destination::fromRawValue(QString::fromUtf8(other)), std::nullopt) << other;
}
