#include "model/notebook/launch_options.h"

#include <QDir>
#include <gtest/gtest.h>

using glimmerpad::LaunchOptions;

TEST(LaunchOptions, ReadsTheDataFolderAndTheQaFlagFromWholeArguments) {
    const QString here = QDir::currentPath();
    struct Case {
        QStringList arguments;
        std::optional<QString> dataDirectory;
        bool qa;
    };
    const std::vector<Case> cases{
        {{"app"}, std::nullopt, false},
        {{"app", "--data-dir", "/srv/notes"}, "/srv/notes", false},
        // Only the first occurrence counts.
        {{"app", "--data-dir", "/first", "--data-dir", "/second"}, "/first", false},
        // A relative folder is made absolute against the current folder.
        {{"app", "--data-dir", "notes/../lib"}, here + "/lib", false},
        // Ignored when it is the last argument, or when the folder is empty.
        {{"app", "--data-dir"}, std::nullopt, false},
        {{"app", "--data-dir", ""}, std::nullopt, false},
        // Joined with "=" it is not the option.
        {{"app", "--data-dir=/srv/notes"}, std::nullopt, false},
        // "--qa" anywhere, exactly.
        {{"app", "--data-dir", "/d", "--qa"}, "/d", true},
        {{"app", "--qa", "--data-dir", "/d"}, "/d", true},
        {{"app", "--QA", "--qa=1", "-qa"}, std::nullopt, false},
        // The folder after "--data-dir" is taken even when it reads "--qa".
        {{"app", "--data-dir", "--qa"}, here + "/--qa", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const LaunchOptions options = LaunchOptions::parse(c.arguments);
        EXPECT_EQ(options.dataDirectory, c.dataDirectory);
        EXPECT_EQ(options.qa, c.qa);
    }
}
