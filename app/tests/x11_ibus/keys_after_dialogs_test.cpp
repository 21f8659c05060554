// A file dialog opened from the sidebar panel (a frameless tool window on
// every desktop, shown without activation) under openbox, as on a desktop,
// with another window of ours open:
// when the dialog ends, confirmed with Return or left with Escape, the keys
// typed at once or a moment later land in the note the person was typing in,
// in order, at the caret where it was.
#include "../model/output_fixture.h"

#include "platform/x11/window_hints.h"
#include "sharing/document_file_export.h"
#include "shell/quick_note_panel.h"
#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/common/file_dialog_chooser.h"
#include "views/sidebar/capture_detail_page.h"
#include "views/sidebar/capture_sidebar_root.h"
#include "views/sidebar/quick_note_view.h"
#include "window_manager.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

using namespace modeltest;
using glimmerpad::testing::WindowManager;
using quillstone::testing::scaled;

namespace {

bool shell(const QString& command) {
    QProcess process;
    process.start("sh", {"-c", command});
    return process.waitForFinished(scaled(20000)) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QString settled(const std::function<QString()>& read) {
    QString last = read();
    for (int quiet = 0; quiet < 6;) {
        QTest::qWait(80);
        const QString now = read();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
    return last;
}

}  // namespace

TEST(KeysAfterDialogs, TheSidebarsNoteGetsTheKeysTypedAsItsDialogEnds) {
    WindowManager manager;
    ASSERT_TRUE(manager.running());
    OutputFixture o;
    o.open(std::make_shared<FileDialogChooser>());
    const quillstone::CaptureItem item = o.capture(QStringLiteral("메모"));
    o.model->reloadItems();

    // Another window of ours, which the window manager would give the
    // keyboard to when the dialog closes (the library window).
    QWidget library;
    library.setWindowTitle(QStringLiteral("보관함"));
    library.setGeometry(560, 80, 600, 400);
    library.show();
    library.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&library, scaled(5000)));

    NotePanel panel(*o.model, nullptr, nullptr);
    panel.winId();
    markFloatingPanel(*panel.windowHandle());
    panel.setGeometry(80, 60, 400, 700);
    panel.show();
    auto* root = qobject_cast<CaptureSidebarRoot*>(panel.sidebarRoot());
    ASSERT_NE(root, nullptr);
    root->quickNotes()->openDetail(item.id);
    ASSERT_NE(root->quickNotes()->detailPage(), nullptr);
    CaptureNoteTextView* editor = root->quickNotes()->detailPage()->editor()->textView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, scaled(5000)));
    // The panel takes the keyboard as when it is shown for typing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isVisible() && editor->width() > 40; }, scaled(5000)));
    panel.activateWindow();
    editor->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.isActiveWindow() && editor->hasFocus(); }, scaled(5000)))
        << "the panel did not get the keyboard";

    const QString folder = o.f.temp.path();
    struct Output {
        const char* label;
        std::function<void()> open;
        QString file;  // typed into the dialog and confirmed; none: Escape
    };
    const std::vector<Output> outputs{
        {"PNG save", [&] { o.model->chooseImageExport(item.id, SheetHost::sidebar); }, QStringLiteral("image%1.png")},
        {"HTML save",
         [&] {
             o.model->chooseDocumentExport(quillstone::DocumentFileExport::Format::html, false, SheetHost::sidebar);
         },
         QStringLiteral("page%1.html")},
        {"dialog left with Escape", [&] { o.model->chooseImageExport(item.id, SheetHost::sidebar); }, QString()},
    };
    int trial = 0;
    for (const Output& output : outputs) {
        for (const int delayMs : {0, 300}) {
            SCOPED_TRACE(::testing::Message() << output.label << ", keys " << delayMs << " ms after");
            ++trial;
            // The caret stands inside the text, not at its end.
            QTextCursor caret = editor->textCursor();
            caret.setPosition(1);
            editor->setTextCursor(caret);
            const QString before = editor->noteText();
            output.open();
            QPointer<QFileDialog> dialog;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    dialog = qobject_cast<QFileDialog*>(QApplication::activeWindow());
                    return dialog && dialog->isVisible();
                },
                scaled(10000)))
                << "the dialog did not get the keyboard";
            // Digits: the same in the input method's Latin and Hangul modes.
            const QString keys = QString::number(trial * 1010 + 7);
            const QString path = output.file.isEmpty() ? QString() : folder + QLatin1Char('/') + output.file.arg(trial);
            // The name is set as the person's typing would (typed by the
            // window server's test keys under load, it may come garbled).
            if (!path.isEmpty()) {
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                name->setText(path);
            }
            ASSERT_TRUE(shell(QStringLiteral("xdotool key %1 && sleep %2 && xdotool type --delay 20 '%3'")
                                  .arg(path.isEmpty() ? QStringLiteral("Escape") : QStringLiteral("Return"))
                                  .arg(delayMs / 1000.0)
                                  .arg(keys)));
            const QString typed = settled([&] { return editor->noteText(); });
            EXPECT_EQ(typed, before.left(1) + keys + before.mid(1))
                << "dialog: " << dialog.isNull() << ", active: "
                << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "none");
            EXPECT_TRUE(panel.isActiveWindow());
            EXPECT_EQ(QApplication::focusWidget(), editor);
            ASSERT_TRUE(o.waitIdle());
            // A picture is saved whatever is typed meanwhile.
            if (path.endsWith(QStringLiteral(".png"))) {
                EXPECT_TRUE(QFileInfo::exists(path)) << o.model->errorMessage().value_or(QString()).toStdString()
                                                     << " / " << o.model->statusLine().toStdString();
            }
        }
    }
}
