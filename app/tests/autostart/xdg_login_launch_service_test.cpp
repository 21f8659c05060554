/*
 * Checks how the desktop entry that starts the program at login is written, read back, judged and
 * pointed at another path. The fixture gives each service a config home, home and search path
 * inside a temporary folder, so the real settings of whoever runs the tests stay out of it. Tests
 * put an entry or a folder layout on disk, call the service, then compare its status and the bytes
 * it left. `execValue` and `execArguments` have to undo each other, and several tests use one to
 * check the other.
 */
#include "model/settings/login_launch_model.h"
#include "platform/autostart/xdg_login_launch_service.h"
#include "time_scale.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace glimmerpad;
using Status = LoginLaunchStatus;

namespace {

// Creates missing parent folders, then sets the mode explicitly, since the one given at creation
// depends on the umask. Fake programs need 0755, or the service reports them as not found. A
// failed ASSERT leaves just this helper, and the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes, int mode = 0644) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// A file that is missing or can't be opened reads as empty, so a comparison with expected content
// fails.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class XdgLoginLaunchTest : public ::testing::Test {
protected:
    // `executable` is the path that registering writes into the entry. Tests that just read the
    // status of an existing entry pass an empty one.
    XdgLoginLaunchService service(const QString& executable) {
        XdgLoginLaunchService::Environment environment;
        environment.configHome = dir.filePath("config");
        environment.home = dir.filePath("home");
        environment.path = dir.filePath("bin");
        environment.executable = executable;
        // Records the folder instead of opening it on the desktop.
        return XdgLoginLaunchService(environment, [this](const QString& folder) { opened << folder; });
    }
    QString entry() const { return dir.filePath("config/autostart/org.glimmerpad.Glimmerpad.desktop"); }

    QTemporaryDir dir;
    QStringList opened;
};

}  // namespace

TEST_F(XdgLoginLaunchTest, AnAwkwardProgramPathIsWrittenReadBackAndValid) {
    // Holds the characters that quoting has to deal with, namely spaces, double quotes, a dollar
    // sign, a percent sign, backticks and a backslash, along with text outside ASCII.
    const QString program = dir.filePath("앱 \"따옴표\" $HOME 100% `x` \\ 폴더/glimmer pad");
    writeFile(program, "#!/bin/sh\n", 0755);
    XdgLoginLaunchService launch = service(program);
    EXPECT_EQ(launch.status(), Status::notRegistered);

    launch.registerLaunch();
    EXPECT_EQ(launch.status(), Status::enabled);
    const QString text = QString::fromUtf8(readFile(entry()));
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\nName=Glimmerpad\nExec=\"")) << text.toStdString();
    // Takes what follows the first "Exec=" and drops the final newline, so this works as long as
    // Exec is the last key written.
    const QString exec = text.section("Exec=", 1).chopped(1);
    EXPECT_EQ(XdgLoginLaunchService::execArguments(exec), QStringList{program});

    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-utils is missing";
    QProcess validate;
    validate.start(validator, {entry()});
    ASSERT_TRUE(validate.waitForFinished(quillstone::testing::scaled(10000)));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    // The message of the check above is built just when that check fails, so after a pass the
    // output is still unread here.
    EXPECT_FALSE(validate.readAllStandardOutput().contains("error:"));

    launch.registerLaunch();  // again: replaced, still one entry
    // Hidden files are listed too, so a temporary file left over from the replacement would show
    // up.
    EXPECT_EQ(QDir(dir.filePath("config/autostart")).entryList(QDir::Files | QDir::Hidden), QStringList{"org.glimmerpad.Glimmerpad.desktop"});

    launch.unregisterLaunch();
    EXPECT_EQ(launch.status(), Status::notRegistered);
    launch.unregisterLaunch();  // none is fine
}

TEST_F(XdgLoginLaunchTest, StatusOfTheEntryAsTheDesktopWouldReadIt) {
    writeFile(dir.filePath("bin/glimmerpad"), "#!/bin/sh\n", 0755);
    writeFile(dir.filePath("plain file"), "data", 0644);
    const QByteArray head = "[Desktop Entry]\nType=Application\nName=Glimmerpad\n";
    // The field code stands outside the quotes, as an argument of its own, and must not stop the
    // program from being found.
    const QByteArray absolute = "Exec=\"" + QFile::encodeName(dir.filePath("bin/glimmerpad")) + "\" %u\n";
    struct Case {
        const char* name;
        // Kept apart from empty content, which would still create a file.
        std::optional<QByteArray> content;  // none: no entry
        Status expected;
    };
    // The statuses fall into groups. An entry that is absent or switched off is notRegistered, a
    // well-formed one whose program is missing or not executable is notFound, and one that breaks
    // the format is unknown. In the third case the empty Exec belongs to another group and must
    // not replace the first, while the bare program name is looked up in the fixture's bin folder.
    const std::vector<Case> cases = {
        {"no entry", std::nullopt, Status::notRegistered},
        {"enabled", head + absolute, Status::enabled},
        {"found on the path, comments and other groups", "# made by hand\n" + head + "Exec=glimmerpad --quiet\n\n[Desktop Action x]\nExec=\n",
         Status::enabled},
        {"hidden", head + absolute + "Hidden=true\n", Status::notRegistered},
        {"switched off", head + absolute + "X-GNOME-Autostart-enabled=false\n", Status::notRegistered},
        {"switched on", head + absolute + "X-GNOME-Autostart-enabled=true\n", Status::enabled},
        {"program gone", head + "Exec=/nowhere/glimmerpad\n", Status::notFound},
        {"not on the path", head + "Exec=glimmerpad-elsewhere\n", Status::notFound},
        {"not executable", head + "Exec=\"" + QFile::encodeName(dir.filePath("plain file")) + "\"\n", Status::notFound},
        {"no Exec", head, Status::unknown},
        {"unterminated quote", head + "Exec=\"/bin/sh\n", Status::unknown},
        {"bad field code", head + "Exec=/bin/sh %z\n", Status::unknown},
        {"no group first", "Exec=/bin/sh\n" + head, Status::unknown},
        {"stray line", head + "this is not a key\n", Status::unknown},
        {"repeated key", head + absolute + absolute, Status::unknown},
        {"invalid UTF-8", head + "Comment=\xff\n" + absolute, Status::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the last case's entry, so a case without content finds none wherever it stands in
        // the list.
        QFile::remove(entry());
        if (c.content) writeFile(entry(), *c.content);
        EXPECT_EQ(service({}).status(), c.expected);
    }
    // The file has to go first, because a folder can't be made under a name already in use.
    QFile::remove(entry());
    QDir().mkpath(entry());  // a folder in the entry's place
    EXPECT_EQ(service({}).status(), Status::unknown);
}

TEST_F(XdgLoginLaunchTest, ABlockedFolderGivesThePrefixedError) {
    // A plain file under the folder's name blocks the write even for root, whom file permissions
    // would not stop.
    writeFile(dir.filePath("config/autostart"), "a file where the folder belongs");
    XdgLoginLaunchService launch = service(dir.filePath("bin/glimmerpad"));
    LoginLaunchModel model(launch);
    model.setEnabled(true);
    EXPECT_EQ(model.status(), Status::notRegistered);
    ASSERT_TRUE(model.error());
    EXPECT_TRUE(model.error()->startsWith("로그인 실행 설정을 바꾸지 못했습니다. ")) << model.error()->toStdString();
    // The failed attempt must leave whatever stood in the way untouched.
    EXPECT_EQ(readFile(dir.filePath("config/autostart")), "a file where the folder belongs");

    model.openSettings();
    EXPECT_EQ(opened, QStringList{dir.filePath("config/autostart")});
}

// Two layers of escaping are stacked. Quoting puts a backslash before a double quote, backtick,
// dollar sign or backslash, and the entry's string rules then double each of those backslashes. So
// one backslash in a path ends up as four in the file, and a quote gets two in front of it. A
// percent sign is doubled so that it isn't read as a field code, and a newline becomes a backslash
// and an n.
TEST(XdgExecValueTest, QuotingFollowsTheDesktopEntryRules) {
    struct Case {
        QString program;
        QString value;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/glimmerpad", "\"/usr/bin/glimmerpad\""},
        {"/a b/c", "\"/a b/c\""},
        {"/a\"b", "\"/a\\\\\"b\""},
        {"/a$b`c", "\"/a\\\\$b\\\\`c\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},
        {"/100%", "\"/100%%\""},
        {"/줄\n바꿈", "\"/줄\\n바꿈\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XdgLoginLaunchService::execValue(c.program), c.value);
        EXPECT_EQ(XdgLoginLaunchService::execArguments(c.value), QStringList{c.program});
    }
    // Unquoted words split at spaces, a quoted one stays whole, and the field code is dropped
    // because login passes no files.
    EXPECT_EQ(XdgLoginLaunchService::execArguments("app --x \"a b\" %F"), (QStringList{"app", "--x", "a b"}));
}

// An installed copy runs from versions/<v>, reached through the link
// "current". Login must start whatever "current" names, not the version that
// happened to register, and an entry pinned to a version folder by an earlier
// build is pointed at the link when the copy starts.
TEST_F(XdgLoginLaunchTest, AnInstalledCopyLaunchesAtLoginThroughCurrent) {
    // The home folder is reached through a link, as on systems that keep homes elsewhere.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("real/lib/glimmerpad/versions/1.4")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("real/lib/glimmerpad/versions/1.5")));
    // A second spelling of the same tree, used below for an entry that names this copy by another
    // path.
    ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("linked")));
    for (const QString version : {"1.4", "1.5"})
        writeFile(dir.filePath("real/lib/glimmerpad/versions/" + version + "/glimmerpad"), "#!/bin/sh\n", 0755);
    // The target is relative to the link's own folder, so it resolves whether the tree is reached
    // through "real" or "linked".
    ASSERT_TRUE(QFile::link("versions/1.5", dir.filePath("real/lib/glimmerpad/current")));
    const QString root = dir.filePath("real/lib/glimmerpad");
    const QString current = root + "/current/glimmerpad";

    // What the running program resolves to maps to the link; anything else stays.
    EXPECT_EQ(XdgLoginLaunchService::launchPath(root + "/versions/1.5/glimmerpad"), current);
    // Version 1.4 maps to the link as well, although "current" names 1.5, because the folder
    // layout decides and not the link's target.
    EXPECT_EQ(XdgLoginLaunchService::launchPath(root + "/versions/1.4/glimmerpad"), current);
    EXPECT_EQ(XdgLoginLaunchService::launchPath(dir.filePath("build/app/glimmerpad")), dir.filePath("build/app/glimmerpad"));
    writeFile(dir.filePath("loose/versions/2/glimmerpad"), "#!/bin/sh\n", 0755);  // no "current" beside it
    EXPECT_EQ(XdgLoginLaunchService::launchPath(dir.filePath("loose/versions/2/glimmerpad")),
              dir.filePath("loose/versions/2/glimmerpad"));

    XdgLoginLaunchService launch = service(current);
    launch.registerLaunch();
    EXPECT_EQ(XdgLoginLaunchService::execArguments(QString::fromUtf8(readFile(entry())).section("Exec=", 1).trimmed()),
              QStringList{current});
    // The entry already names the link, so nothing is rewritten and the result is false.
    EXPECT_FALSE(launch.repinToCurrentVersion());

    struct Case {
        const char* name;
        QString program;   // what the entry names
        QByteArray extra;  // more keys of the entry
        bool repinned;
    };
    // An entry is repinned when it names a version folder of this same copy, by either spelling of
    // the home folder. Version 1.2 was never created here, so recognising it can't depend on the
    // program still existing. An entry that is switched off keeps its old path, so the user's
    // choice isn't disturbed.
    const std::vector<Case> cases{
        {"the version that registered", root + "/versions/1.4/glimmerpad", {}, true},
        {"the same version through the linked home", dir.filePath("linked/lib/glimmerpad/versions/1.5/glimmerpad"), {},
         true},
        {"a version folder since removed", root + "/versions/1.2/glimmerpad", {}, true},
        {"switched off", root + "/versions/1.4/glimmerpad", "Hidden=true\n", false},
        {"another copy", dir.filePath("other/versions/1.4/glimmerpad"), {}, false},
        {"another program", "/usr/bin/glimmerpad", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole content is kept, so entries that must be left alone can be compared byte for
        // byte.
        const QByteArray before = "[Desktop Entry]\nType=Application\nName=Glimmerpad\nExec=" +
                                  XdgLoginLaunchService::execValue(c.program).toUtf8() + "\n" + c.extra;
        writeFile(entry(), before);
        EXPECT_EQ(launch.repinToCurrentVersion(), c.repinned);
        if (c.repinned) {
            // Enabled also shows that the new path leads through the link to an executable
            // program.
            EXPECT_EQ(launch.status(), Status::enabled);
            EXPECT_TRUE(readFile(entry()).contains(XdgLoginLaunchService::execValue(current).toUtf8()));
        } else {
            EXPECT_EQ(readFile(entry()), before);
        }
    }

    // A copy not run through the link leaves every entry alone.
    writeFile(entry(), "[Desktop Entry]\nType=Application\nName=Glimmerpad\nExec=" +
                           XdgLoginLaunchService::execValue(root + "/versions/1.4/glimmerpad").toUtf8() + "\n");
    EXPECT_FALSE(service(dir.filePath("build/app/glimmerpad")).repinToCurrentVersion());
}
