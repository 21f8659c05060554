#include "model/settings/settings_file_error.h"
#include "model/settings/shortcut_settings_storage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using glimmerpad::SettingsFileError;
using glimmerpad::ShortcutSettings;
using glimmerpad::ShortcutSettingsStorage;

namespace {

class ShortcutSettingsStorageTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    void put(const QString& name, const QByteArray& data) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    QByteArray read(const QString& name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList backups() const {
        return QDir(dir.path()).entryList({ShortcutSettingsStorage::backupPrefix + "*"}, QDir::Dirs);
    }

    QTemporaryDir dir;
};

ShortcutSettings settings(QMap<QString, QString> keys, QMap<QString, int> slotNumbers) {
    ShortcutSettings result;
    result.globalKeys = std::move(keys);
    result.projectSlots = std::move(slotNumbers);
    return result;
}

const QMap<QString, QString> defaultKeys{{"region", "C"}, {"note", "N"}, {"repeatRegion", "R"}};

TEST_F(ShortcutSettingsStorageTest, LoadsTheCurrentFileOrElseTheOlderOnes) {
    struct Case {
        const char* name;
        QByteArray current, slotNumbers, keys;
        ShortcutSettings expected;
    };
    const QByteArray olderKeys = R"({"region":"X","note":"N","repeatRegion":""})";
    const QByteArray olderSlots = R"({"P1":3})";
    const std::vector<Case> cases{
        {"nothing", {}, {}, {}, ShortcutSettings::defaults()},
        {"older keys only", {}, {}, olderKeys, settings({{"region", "X"}, {"note", "N"}, {"repeatRegion", ""}}, {})},
        {"older slotNumbers only", {}, olderSlots, {}, settings(defaultKeys, {{"P1", 3}})},
        {"older keys naming two commands", {}, {}, R"({"region":"X","note":"N"})",
         settings({{"region", "X"}, {"note", "N"}}, {})},
        {"current hides the older ones",
         R"({"globalKeys":{"region":"A","note":"","repeatRegion":"R"},"projectSlots":{"P2":9},"version":1,"extra":true})",
         olderSlots, olderKeys, settings({{"region", "A"}, {"note", ""}, {"repeatRegion", "R"}}, {{"P2", 9}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir fresh;
        dir.swap(fresh);
        if (!c.current.isNull()) put(ShortcutSettingsStorage::name, c.current);
        if (!c.slotNumbers.isNull()) put(ShortcutSettingsStorage::legacySlotsName, c.slotNumbers);
        if (!c.keys.isNull()) put(ShortcutSettingsStorage::legacyKeysName, c.keys);
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        EXPECT_EQ(ShortcutSettingsStorage::load(dir.path()), c.expected);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
    }
}

TEST_F(ShortcutSettingsStorageTest, RefusesWhatIsNotAVersionOneSettingsFile) {
    const QByteArray valid = R"({"region":"X","note":"N","repeatRegion":"R"})";
    struct Case {
        const char* name;
        QByteArray current;
        SettingsFileError::Code code;
    };
    const std::vector<Case> cases{
        {"version 2 with valid older files", R"({"version":2,"globalKeys":{},"projectSlots":{}})",
         SettingsFileError::Code::corruptFile},
        {"missing member", R"({"version":1,"globalKeys":{}})", SettingsFileError::Code::corruptFile},
        {"slot of the wrong type", R"({"version":1,"globalKeys":{},"projectSlots":{"P":"3"}})",
         SettingsFileError::Code::corruptFile},
        {"fractional version", R"({"version":1.5,"globalKeys":{},"projectSlots":{}})",
         SettingsFileError::Code::corruptFile},
        {"not json", "{", SettingsFileError::Code::corruptFile},
        {"over one mebibyte", QByteArray(R"({"version":1,"globalKeys":{},"projectSlots":{}})") +
                                  QByteArray(ShortcutSettingsStorage::maxFileSize, ' '),
         SettingsFileError::Code::corruptFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(ShortcutSettingsStorage::name, c.current);
        put(ShortcutSettingsStorage::legacyKeysName, valid);
        try {
            ShortcutSettingsStorage::load(dir.path());
            ADD_FAILURE() << "loaded";
        } catch (const SettingsFileError& error) {
            EXPECT_EQ(error.code(), c.code);
        }
        EXPECT_EQ(read(ShortcutSettingsStorage::name), c.current);
    }
}

TEST_F(ShortcutSettingsStorageTest, AFolderOrLinkAtASettingsNameStopsLoadWriteAndReset) {
    for (const QString& name : {ShortcutSettingsStorage::name, ShortcutSettingsStorage::legacySlotsName}) {
        for (bool link : {false, true}) {
            SCOPED_TRACE(name.toStdString() + (link ? " link" : " folder"));
            QTemporaryDir fresh;
            dir.swap(fresh);
            put("target", "{}");
            if (link) {
                ASSERT_TRUE(QFile::link(path("target"), path(name)));
            } else {
                ASSERT_TRUE(QDir(dir.path()).mkdir(name));
            }
            EXPECT_THROW(ShortcutSettingsStorage::load(dir.path()), SettingsFileError);
            EXPECT_THROW(ShortcutSettingsStorage::reset(dir.path()), SettingsFileError);
            if (name == ShortcutSettingsStorage::name) {
                bool saved = false;
                EXPECT_THROW(ShortcutSettingsStorage::write(ShortcutSettings::defaults(), dir.path(),
                                                            [&](const QByteArray&, const QString&) { saved = true; }),
                             SettingsFileError);
                EXPECT_FALSE(saved);
            }
            EXPECT_TRUE(backups().isEmpty());
            EXPECT_EQ(read("target"), "{}");
        }
    }
}

TEST_F(ShortcutSettingsStorageTest, WriteRoundTripsThroughLoad) {
    const ShortcutSettings written = settings({{"region", "Q"}, {"note", ""}, {"repeatRegion", "Z"}}, {{"P", 4}});
    ShortcutSettingsStorage::write(written, dir.path());
    EXPECT_EQ(ShortcutSettingsStorage::load(dir.path()), written);
    EXPECT_FALSE(read(ShortcutSettingsStorage::name).contains('\n'));
}

TEST_F(ShortcutSettingsStorageTest, ResetKeepsByteIdenticalCopiesInAPrivateFolder) {
    EXPECT_EQ(ShortcutSettingsStorage::reset(dir.path()), std::nullopt);
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_EQ(ShortcutSettingsStorage::load(dir.path()), ShortcutSettings::defaults());

    const QMap<QString, QByteArray> files{
        {ShortcutSettingsStorage::name, R"({"version":1,"globalKeys":{"region":"A"},"projectSlots":{}})"},
        {ShortcutSettingsStorage::legacySlotsName, R"({"P":1})"},
        {ShortcutSettingsStorage::legacyKeysName, "{\"region\":\"\xED\x95\x9C\"}"},
    };
    for (auto it = files.begin(); it != files.end(); ++it) put(it.key(), it.value());
    ::umask(022);
    const auto folder = ShortcutSettingsStorage::reset(dir.path());
    ASSERT_TRUE(folder.has_value());
    ASSERT_EQ(backups().size(), 1);
    EXPECT_EQ(QDir(dir.path()).filePath(backups().front()), *folder);
    EXPECT_TRUE(QFileInfo(*folder).fileName().mid(ShortcutSettingsStorage::backupPrefix.size()).size() == 36);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(*folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    for (auto it = files.begin(); it != files.end(); ++it) {
        QFile copy(QDir(*folder).filePath(it.key()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), it.value());
    }
    EXPECT_EQ(ShortcutSettingsStorage::load(dir.path()), ShortcutSettings::defaults());
    EXPECT_EQ(read(ShortcutSettingsStorage::legacySlotsName), files[ShortcutSettingsStorage::legacySlotsName]);
    EXPECT_EQ(read(ShortcutSettingsStorage::legacyKeysName), files[ShortcutSettingsStorage::legacyKeysName]);
}

TEST_F(ShortcutSettingsStorageTest, AFailingOrUnfaithfulCopyLeavesTheSettings) {
    const QByteArray current = R"({"version":1,"globalKeys":{"region":"A"},"projectSlots":{}})";
    const std::vector<std::pair<const char*, ShortcutSettingsStorage::Copy>> copies{
        {"copy fails", [](const QString&, const QString&) { throw std::runtime_error("disk full"); }},
        {"copy differs", [](const QString&, const QString& target) {
             QFile file(target);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("other");
         }},
    };
    for (const auto& [name, copy] : copies) {
        SCOPED_TRACE(name);
        QTemporaryDir fresh;
        dir.swap(fresh);
        put(ShortcutSettingsStorage::name, current);
        bool saved = false;
        EXPECT_ANY_THROW(ShortcutSettingsStorage::reset(dir.path(), copy,
                                                        [&](const QByteArray&, const QString&) { saved = true; }));
        EXPECT_FALSE(saved);
        EXPECT_EQ(read(ShortcutSettingsStorage::name), current);
        EXPECT_EQ(backups().size(), 1);
    }
}

}  // namespace
