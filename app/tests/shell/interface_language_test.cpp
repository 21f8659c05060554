#include "shell/interface_language.h"
#include "time_scale.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileSystemModel>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// Qt's own dialogs and every date read Korean even when the system's locale
// is C (as under C.UTF-8, where Qt says "Name" and "13 Dec 2026").
TEST(InterfaceLanguage, QtsOwnTextsAndDatesAreKoreanWhateverTheSystemLocale) {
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
    QSignalSpy loaded(&files, &QFileSystemModel::directoryLoaded);
    files.setRootPath(home.path());
    ASSERT_TRUE(loaded.wait(quillstone::testing::scaled(10000)));
    const QModelIndex folder = files.index(home.filePath(QStringLiteral("captures")), 2);
    EXPECT_EQ(files.data(folder).toString(), QStringLiteral("폴더"));

    const QDateTime date(QDate(2026, 12, 13), QTime(14, 5));
    const QString shown = QLocale().toString(date, QLocale::ShortFormat);
    EXPECT_FALSE(shown.contains(QStringLiteral("Dec"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("오후"))) << shown.toStdString();

    delete translator;
    QLocale::setDefault(previous);
}

}  // namespace
