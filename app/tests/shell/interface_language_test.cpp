/*
 * Checks that Qt's own texts and dates turn Korean, that the file dialogs show them uncut, and
 * that a save dialog remembers its last folder. The dialog tests open a real QFileDialog through
 * the chooser, find it among the visible top-level windows, read its inner widgets by object name
 * and then close it. Directory contents arrive through the event loop, so rows are waited for
 * before they are read. The translator and the default locale belong to the whole process, so the
 * translator is deleted at the end of each test that installs it.
 */
#include "shell/interface_language.h"
#include "time_scale.h"
#include "views/common/file_dialog_chooser.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTreeView>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Asks the condition before looking at the deadline, so a condition that already holds succeeds at
// once. Each turn handles events for up to 20 ms, which lets results from Qt's background file
// reading arrive.
bool waitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(quillstone::testing::scaled(10000));
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Qt's own dialogs and every date read Korean even when the system's locale
// is C (as under C.UTF-8, where Qt says "Name" and "13 Dec 2026"), and a file
// dialog shows its Korean dates whole.
TEST(InterfaceLanguage, QtsOwnTextsAndDatesAreKoreanWhateverTheSystemLocale) {
    // A default-constructed QLocale copies the current default, so it has to be taken before
    // setDefault() replaces it; the last line of the test puts it back.
    const QLocale previous;
    QLocale::setDefault(QLocale::c());
    QTranslator* translator = glimmerpad::installKoreanInterface(*qApp);
    ASSERT_NE(translator, nullptr) << "qt6-translations-l10n is not installed";

    QFileSystemModel files;
    QStringList headers;
    for (int column = 0; column < files.columnCount(); ++column)
        headers << files.headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers.size(), 4);
    for (const QString& english : QStringList{"Name", "Size", "Type", "Date Modified"})
        EXPECT_FALSE(headers.contains(english)) << english.toStdString();
    EXPECT_TRUE(headers.contains(QStringLiteral("이름"))) << headers.join(", ").toStdString();

    // A folder's type, which Qt's Korean texts do not carry themselves.
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("captures")));
    // The spy is connected before the root path is set, so the signal cannot be missed. The folder
    // is read in the background, and its type (column 2) is asked for only after loading.
    QSignalSpy loaded(&files, &QFileSystemModel::directoryLoaded);
    files.setRootPath(home.path());
    ASSERT_TRUE(loaded.wait(quillstone::testing::scaled(10000)));
    const QModelIndex folder = files.index(home.filePath(QStringLiteral("captures")), 2);
    EXPECT_EQ(files.data(folder).toString(), QStringLiteral("폴더"));

    // 14:05 is an afternoon time, so the short format must contain "오후", and December must not
    // show as "Dec".
    const QDateTime date(QDate(2026, 12, 13), QTime(14, 5));
    const QString shown = QLocale().toString(date, QLocale::ShortFormat);
    EXPECT_FALSE(shown.contains(QStringLiteral("Dec"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("오후"))) << shown.toStdString();

    // A file dialog of ours lists a file's date in Korean too, though the
    // file model under it formats dates with the system's locale.
    QFile file(home.filePath(QStringLiteral("shot.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("png");
    file.close();
    // Asked for from a window (the sidebar panel, floating above the rest),
    // the dialog belongs to it and opens over it.
    QWidget asking;
    // The window is shown and made active because the chooser is expected to take the active
    // window as the dialog's parent, which is checked below.
    asking.show();
    QApplication::setActiveWindow(&asking);
    glimmerpad::FileDialogChooser chooser;
    glimmerpad::FileChooser::OpenRequest request;
    request.startDirectory = home.path();
    chooser.chooseToOpen(request, [](const QStringList&) {});
    QFileDialog* dialog = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* shownDialog = qobject_cast<QFileDialog*>(window); shownDialog && shownDialog->isVisible()) dialog = shownDialog;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &asking);
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    QString listed;
    // Finds the file's row by its name in column 0 and takes the date from column 3. `listed`
    // stays empty until the row has arrived, which keeps the wait going.
    ASSERT_TRUE(waitFor([&] {
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row)
            if (list->model()->index(row, 0, root).data().toString() == QStringLiteral("shot.png"))
                listed = list->model()->index(row, 3, root).data().toString();
        return !listed.isEmpty();
    }));
    // The expected text comes from the file's own modification time, so the check does not depend
    // on when the test runs; for the same reason either half of the day is accepted below.
    EXPECT_EQ(listed, QLocale().toString(QFileInfo(file).lastModified(), QLocale::ShortFormat));
    EXPECT_TRUE(listed.contains(QStringLiteral("오전")) || listed.contains(QStringLiteral("오후"))) << listed.toStdString();
    // A column narrower than the text's width in the list's font would cut the date.
    EXPECT_GE(list->header()->sectionSize(3), list->fontMetrics().horizontalAdvance(listed)) << "the date is cut";
    dialog->reject();

    // Destroying a QTranslator also removes it from the application, so later tests do not inherit
    // the Korean texts.
    delete translator;
    QLocale::setDefault(previous);
}

// The folder chooser calls its one type "폴더", as the list does, and a long
// type ("프로그램 기록" for a log file) is shown whole in its column.
TEST(InterfaceLanguage, TheFolderChooserSaysFolderAndTypesReadWhole) {
    QTranslator* translator = glimmerpad::installKoreanInterface(*qApp);
    ASSERT_NE(translator, nullptr) << "qt6-translations-l10n is not installed";
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("captures")));
    for (const QString name : {"run.log", "notebook.sqlite", "shot.png"}) {
        QFile file(home.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text");
    }
    QWidget asking;
    asking.show();
    QApplication::setActiveWindow(&asking);
    glimmerpad::FileDialogChooser chooser;
    // One chooser serves both rounds, so the second also shows that asking for folders does not
    // carry over to a request for files.
    for (const bool folders : {true, false}) {
        SCOPED_TRACE(folders ? "folders" : "files");
        glimmerpad::FileChooser::OpenRequest request;
        request.startDirectory = home.path();
        request.folders = folders;
        chooser.chooseToOpen(request, [](const QStringList&) {});
        QFileDialog* dialog = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* shownDialog = qobject_cast<QFileDialog*>(window); shownDialog && shownDialog->isVisible())
                dialog = shownDialog;
        ASSERT_NE(dialog, nullptr);
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        if (folders) {
            EXPECT_EQ(types->currentText(), QStringLiteral("폴더"));
        }
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(list, nullptr);
        // The home folder holds one folder and three files: the folder chooser lists just
        // "captures", the file chooser all four entries.
        const int expected = folders ? 1 : 4;
        ASSERT_TRUE(waitFor([&] { return list->model()->rowCount(list->rootIndex()) == expected; }));
        // One more turn lets work queued by the arrival of the last row finish before the column
        // width is measured.
        QCoreApplication::processEvents();
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row) {
            const QString type = list->model()->index(row, 2, root).data().toString();
            SCOPED_TRACE(type.toStdString());
            EXPECT_GE(list->header()->sectionSize(2), list->fontMetrics().horizontalAdvance(type));
        }
        // The dialog must be closed before the next round, because the search above takes any
        // visible file dialog.
        dialog->reject();
        QCoreApplication::processEvents();
    }
    delete translator;
}

QFileDialog* shownFileDialog() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// A save dialog opens where the last file was saved; a folder the request
// names comes first, and a cancelled dialog changes nothing.
TEST(FileDialogChooser, ASaveDialogStartsInTheFolderOfTheLastSave) {
    QTemporaryDir root;
    for (const char* name : {"exports", "chosen"}) ASSERT_TRUE(QDir(root.path()).mkdir(QString::fromUtf8(name)));
    // Both sides of the later comparisons are canonical paths, so a temporary folder reached
    // through a symbolic link still compares equal.
    const QString exports = QDir(root.filePath(QStringLiteral("exports"))).canonicalPath();
    const QString chosen = QDir(root.filePath(QStringLiteral("chosen"))).canonicalPath();
    QWidget asking;
    asking.show();
    QApplication::setActiveWindow(&asking);
    glimmerpad::FileDialogChooser chooser;

    // Opens a save dialog and returns the folder it started in. With `file` the dialog is accepted
    // on that path, without it the dialog is cancelled, and the callback must deliver a path only
    // in the first case. If no dialog appears, the empty string returned makes the caller's
    // comparison fail.
    const auto save = [&](std::optional<QString> start, const std::optional<QString>& file) {
        glimmerpad::FileChooser::SaveRequest request;
        request.suggestedName = QStringLiteral("묶음.zip");
        request.startDirectory = std::move(start);
        std::optional<QString> answered;
        chooser.chooseToSave(request, [&](const std::optional<QString>& path) { answered = path; });
        QFileDialog* dialog = shownFileDialog();
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return QString();
        const QString opened = QDir(dialog->directory().absolutePath()).canonicalPath();
        if (file) {
            dialog->selectFile(*file);
            // accept() is protected in QFileDialog but public in QDialog; being virtual, the call
            // through the base still runs the file dialog's own version.
            static_cast<QDialog*>(dialog)->accept();  // as the dialog's button does
        } else {
            dialog->reject();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(answered.has_value(), file.has_value());
        return opened;
    };

    // The first save makes "exports" the remembered folder. The two cancelled dialogs after it
    // both open there, the second showing that the first cancel changed nothing. Then "chosen" is
    // named by the request and wins over "exports", and saving there makes it the folder for the
    // last dialog.
    save(exports, exports + QStringLiteral("/묶음.zip"));
    EXPECT_EQ(save(std::nullopt, std::nullopt), exports);
    EXPECT_EQ(save(std::nullopt, std::nullopt), exports);
    EXPECT_EQ(save(chosen, chosen + QStringLiteral("/문서.pdf")), chosen);
    EXPECT_EQ(save(std::nullopt, std::nullopt), chosen);
}

}  // namespace
