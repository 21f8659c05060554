// scripts/install puts this build's executable where the updater looks for the
// installed copy, with a menu entry and an icon, and takes exactly that away
// again. Everything happens under a private HOME and XDG_DATA_HOME.
#include "model/update/update_configuration.h"
#include "platform/autostart/xdg_login_launch_service.h"
#include "shell/app_info.h"
#include "time_scale.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

using namespace glimmerpad;
using quillstone::testing::scaled;

namespace {

const QString kEntryName = QStringLiteral("org.glimmerpad.Glimmerpad.desktop");
const QString kIconName = QStringLiteral("org.glimmerpad.Glimmerpad");

struct ScriptRun {
    int exitCode = -1;
    QString output;
};

// The keys of an entry's [Desktop Entry] group (the entry has no other group).
QHash<QString, QString> entryKeys(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QHash<QString, QString> keys;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0) keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

class InstallScript : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        // A space and a dollar sign in HOME: the menu entry must quote them.
        // HOME is a link, as on systems that keep homes elsewhere.
        home_ = temp_.filePath(QStringLiteral("home of $user"));
        dataHome_ = temp_.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(temp_.filePath(QStringLiteral("real home"))));
        ASSERT_TRUE(QFile::link(temp_.filePath(QStringLiteral("real home")), home_));
        // What a person already has: a library in the data folder, another
        // application's menu entry.
        ASSERT_TRUE(QDir().mkpath(dataHome_ + QStringLiteral("/Glimmerpad")));
        write(dataHome_ + QStringLiteral("/Glimmerpad/notebook.sqlite"), "library");
        ASSERT_TRUE(QDir().mkpath(dataHome_ + QStringLiteral("/applications")));
        write(dataHome_ + QStringLiteral("/applications/other.desktop"), "[Desktop Entry]\n");
    }

    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }

    ScriptRun script(QStringList arguments) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home_);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome_);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_ + QStringLiteral("/.config"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        arguments.prepend(QStringLiteral(GLIMMERPAD_SOURCE_DIR "/scripts/install"));
        process.start(QStringLiteral("bash"), arguments);
        ScriptRun run;
        if (!process.waitForFinished(scaled(60'000))) return run;
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.output = QString::fromUtf8(process.readAll());
        return run;
    }

    ScriptRun install() const {
        return script({QStringLiteral("--build-dir"), QStringLiteral(GLIMMERPAD_BUILD_DIR)});
    }

    // Every entry under the temporary folder: its path, its kind and a link's target.
    QStringList tree() const {
        QStringList entries;
        QDirIterator it(temp_.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            QString entry = info.filePath().mid(temp_.path().size());
            if (info.isSymLink()) entry += QStringLiteral(" -> ") + info.symLinkTarget();
            else if (info.isDir()) entry += u'/';
            entries << entry;
        }
        entries.sort();
        return entries;
    }

    QString installRoot() const { return home_ + QStringLiteral("/.local/lib/glimmerpad"); }
    QString entryPath() const { return dataHome_ + QStringLiteral("/applications/") + kEntryName; }

    // The updater's judgement of the program at `executable` when it runs with
    // this HOME, given a usable feed: none when it counts as installed.
    std::optional<QString> updaterVerdict(const QString& executable) const {
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home_));
        UpdateConfiguration configuration;
        configuration.info = applicationInfo();
        configuration.info.insert(UpdateConfiguration::feedURLKey, QStringLiteral("https://updates.example/feed"));
        configuration.info.insert(UpdateConfiguration::publicKeyKey, QString::fromLatin1(QByteArray(32, 'k').toBase64()));
        configuration.executablePath = QFileInfo(executable).canonicalFilePath();
        configuration.installRoot = UpdateConfiguration::defaultInstallRoot();
        qputenv("HOME", savedHome);
        return configuration.unavailableReason();
    }

    QTemporaryDir temp_;
    QString home_;
    QString dataHome_;
};

TEST_F(InstallScript, InstallsACopyTheUpdaterCountsAsInstalledAndRemovesExactlyIt) {
    const QStringList before = tree();
    ASSERT_EQ(updaterVerdict(QStringLiteral(GLIMMERPAD_BUILD_DIR "/app/glimmerpad")),
              QStringLiteral("사용자 설치 폴더의 Glimmerpad에서 업데이트해 주세요."));

    const ScriptRun first = install();
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();

    // The menu entry starts the current version through the updater's link.
    const QHash<QString, QString> keys = entryKeys(entryPath());
    EXPECT_EQ(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(keys.value(QStringLiteral("Name")), QStringLiteral("Glimmerpad"));
    EXPECT_FALSE(keys.value(QStringLiteral("Categories")).isEmpty());
    const auto arguments = XdgLoginLaunchService::execArguments(keys.value(QStringLiteral("Exec")));
    ASSERT_TRUE(arguments.has_value()) << keys.value(QStringLiteral("Exec")).toStdString();
    ASSERT_EQ(arguments->size(), 1);
    const QString program = arguments->first();
    EXPECT_EQ(program, installRoot() + QStringLiteral("/current/glimmerpad"));
    EXPECT_EQ(updaterVerdict(program), std::nullopt);
    EXPECT_EQ(QFileInfo(program).size(), QFileInfo(QStringLiteral(GLIMMERPAD_BUILD_DIR "/app/glimmerpad")).size());
    EXPECT_TRUE(QFileInfo(program).isExecutable());

    // The icon the entry names, in the user's icon theme folder.
    EXPECT_EQ(keys.value(QStringLiteral("Icon")), kIconName);
    EXPECT_TRUE(QFileInfo::exists(dataHome_ + QStringLiteral("/icons/hicolor/scalable/apps/") + kIconName +
                                  QStringLiteral(".svg")));
    // XDG_DATA_HOME is respected: nothing went to the default data folder.
    EXPECT_FALSE(QFileInfo::exists(home_ + QStringLiteral("/.local/share")));

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {entryPath()});
        ASSERT_TRUE(validate.waitForFinished(scaled(10'000)));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    }

    // Again: nothing changes.
    const QStringList installed = tree();
    const ScriptRun second = install();
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    EXPECT_EQ(tree(), installed);

    // The updater later puts a newer version beside it and moves the link.
    ASSERT_TRUE(QDir().mkpath(installRoot() + QStringLiteral("/versions/99.0")));
    write(installRoot() + QStringLiteral("/versions/99.0/glimmerpad"), "newer");
    ASSERT_TRUE(QFile::remove(installRoot() + QStringLiteral("/current")));
    ASSERT_TRUE(QFile::link(QStringLiteral("versions/99.0"), installRoot() + QStringLiteral("/current")));

    // The uninstall leaves the folders as they were: the library and the
    // other application's entry stay, no empty folder is left behind.
    const ScriptRun removed = script({QStringLiteral("--uninstall")});
    ASSERT_EQ(removed.exitCode, 0) << removed.output.toStdString();
    EXPECT_EQ(tree(), before);
    const ScriptRun again = script({QStringLiteral("--uninstall")});
    EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
    EXPECT_EQ(tree(), before);
}

TEST_F(InstallScript, RefusesWithoutPuttingAnythingInPlace) {
    const QStringList before = tree();
    const ScriptRun noBuild = script({QStringLiteral("--build-dir"), temp_.filePath(QStringLiteral("no-build"))});
    EXPECT_NE(noBuild.exitCode, 0);
    EXPECT_TRUE(noBuild.output.contains(QStringLiteral("no built executable"))) << noBuild.output.toStdString();
    EXPECT_EQ(tree(), before);

    const ScriptRun unknown = script({QStringLiteral("--everything")});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(tree(), before);
}

}  // namespace
