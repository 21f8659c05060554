/*
 * Checks the backup manifest and its error type: messages and equality, the encoded JSON and its
 * strict decoding, the path rules, and the validation of whole manifests. Several tests are tables
 * that start from something sound and alter it per row, so a failing row points to one rule.
 * Decoding and validating are separate steps: decode accepts "B" as a backup ID, while validate
 * refuses an ID that is not a UUID.
 */
#include "util/backup_error.h"
#include "backup/backup_manifest.h"
#include "util/identifiers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <functional>

using namespace quillstone;

namespace {

// Has the length of a SHA-256 digest in hexadecimal, 64 digits. No files stand behind these
// manifests, so the digest is not compared with any content.
const QString kHash = QString(64, QLatin1Char('a'));

BackupManifest sampleManifest() {
    BackupManifest manifest;
    manifest.backupID = newIdentifier();
    manifest.sourceStoreID = newIdentifier();
    // The 123 milliseconds are there so that a round trip which kept whole seconds would be
    // noticed.
    manifest.createdAt = QDateTime::fromMSecsSinceEpoch(1765500000123, Qt::UTC);
    // The database must stay last: the validation table removes it with removeLast and duplicates
    // its path through files.last().
    manifest.files = {{"assets/imports/" + newIdentifier() + ".source", 10, kHash},
                      {"assets/originals/" + newIdentifier() + ".png", 2048, kHash},
                      {"notebook.sqlite", 4096, kHash}};
    return manifest;
}

// The BackupError code a call fails with, or nothing.
std::optional<BackupError::Code> backupErrorOf(const std::function<void()>& fn) {
    // Keeps the code and drops the path, so the tables compare codes alone. An exception of
    // another type escapes and fails the test.
    try {
        fn();
    } catch (const BackupError& error) {
        return error.code();
    }
    return std::nullopt;
}

}  // namespace

TEST(BackupError, MessagesAndEquality) {
    EXPECT_EQ(BackupError::damagedFile("notebook.sqlite").description(),
              QStringLiteral("백업 파일이 없거나 손상되었습니다: notebook.sqlite"));
    // Equality takes in the file path as well as the code, so tests elsewhere can check which file
    // was named by comparing whole errors.
    EXPECT_NE(BackupError::damagedFile("a"), BackupError::damagedFile("b"));
    EXPECT_EQ(BackupError::damagedFile("a"), BackupError::damagedFile("a"));
    EXPECT_EQ(BackupError(BackupError::Code::activeCapture).description(),
              QStringLiteral("이미지 저장을 마친 뒤 백업해 주세요."));
    EXPECT_EQ(BackupError(BackupError::Code::targetExists).description(),
              QStringLiteral("같은 이름의 폴더가 있습니다. 새 이름을 선택해 주세요."));
    // The size limit of one file: named with the file and the limit, in
    // mebibytes where whole.
    EXPECT_EQ(BackupError::fileTooLarge("notebook.sqlite", BackupManifest::maxFileBytes).description(),
              QStringLiteral("파일 하나의 백업 한도(512 MiB)보다 큰 파일이 있어 백업하지 않았습니다: notebook.sqlite"));
    // The limit is part of equality too: the same file with 4096 and with 8192 gives two different
    // errors.
    EXPECT_NE(BackupError::fileTooLarge("a", 4096), BackupError::fileTooLarge("a", 8192));
    EXPECT_NE(BackupError::fileTooLarge("a", 4096), BackupError::damagedFile("a"));
}

TEST(BackupManifest, EncodesSortedEscapedAndRoundTrips) {
    BackupManifest manifest = sampleManifest();
    const QByteArray json = manifest.encode();
    EXPECT_FALSE(json.contains("projectID"));
    // Slashes are written as "\/", which JSON reads back as a plain "/".
    EXPECT_TRUE(json.contains("assets\\/imports\\/"));
    EXPECT_FALSE(json.endsWith('\n'));
    // Keys in sorted order.
    const qsizetype order[] = {json.indexOf("\"backupID\""), json.indexOf("\"createdAt\""), json.indexOf("\"files\""),
                               json.indexOf("\"formatVersion\""), json.indexOf("\"sourceStoreID\"")};
    // indexOf gives -1 for an absent key, so a key missing after the first position fails this
    // comparison as well.
    for (std::size_t i = 1; i < std::size(order); ++i) EXPECT_LT(order[i - 1], order[i]);
    EXPECT_LT(json.indexOf("\"byteCount\""), json.indexOf("\"path\""));
    // createdAt counts seconds from 2001-01-01 UTC.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // 978,307,200 is the Unix time of 2001-01-01 UTC, so the stored value is 1,765,500,000.123 -
    // 978,307,200 = 787,192,800.123.
    EXPECT_DOUBLE_EQ(object["createdAt"].toDouble(), 1765500000.123 - 978307200.0);
    EXPECT_TRUE(object["formatVersion"].isDouble());

    const BackupManifest back = BackupManifest::decode(json);
    EXPECT_EQ(back.files, manifest.files);
    EXPECT_EQ(back.backupID, manifest.backupID);
    // Exact equality is possible because a double of this size has steps of about a ten-millionth
    // of a second, far finer than the millisecond that must come back.
    EXPECT_EQ(back.createdAt, manifest.createdAt);
    EXPECT_FALSE(back.projectID.has_value());

    // An unset project is left out of the JSON, as checked above; a set one must survive the round
    // trip.
    manifest.projectID = newIdentifier();
    EXPECT_EQ(BackupManifest::decode(manifest.encode()).projectID, manifest.projectID);
}

TEST(BackupManifest, DecodingIsStrictAboutTypesButIgnoresUnknownKeys) {
    // The values "B", "h" and "S" would not pass as identifiers or a digest, but decoding looks at
    // types. The keys "extra" and "future" stand for unknown ones, inside a file entry and at the
    // top level.
    const QByteArray base = R"({"backupID":"B","createdAt":1.5,"files":[{"byteCount":3,"path":"notebook.sqlite","sha256":"h","extra":1}],"formatVersion":1,"sourceStoreID":"S","future":true})";
    const BackupManifest decoded = BackupManifest::decode(base);
    EXPECT_EQ(decoded.files.size(), 1);
    EXPECT_EQ(decoded.formatVersion, 1);

    // Each pair is a piece of the base text and what replaces it. The first part must match the
    // base exactly: otherwise the JSON stays sound, nothing is thrown and the row fails. Fractions
    // such as 1.5 and 3.25 are refused where a whole number belongs, and so are missing keys, null
    // and wrong types.
    const std::vector<std::pair<QByteArray, QByteArray>> broken = {
        {"\"formatVersion\":1", "\"formatVersion\":\"1\""},
        {"\"formatVersion\":1", "\"formatVersion\":1.5"},
        {"\"backupID\":\"B\",", ""},
        {"\"backupID\":\"B\"", "\"backupID\":7"},
        {"\"createdAt\":1.5", "\"createdAt\":\"today\""},
        {"\"byteCount\":3", "\"byteCount\":3.25"},
        {"\"byteCount\":3,", ""},
        {"\"sha256\":\"h\"", "\"sha256\":null"},
        {"[{", "[7,{"},
        {"\"sourceStoreID\":\"S\"", "\"sourceStoreID\":\"S\",\"projectID\":5"},
        {"{\"backupID\"", "[{\"backupID\""},
    };
    for (const auto& [from, to] : broken) {
        QByteArray json = base;
        json.replace(from, to);
        EXPECT_THROW(BackupManifest::decode(json), ManifestDecodingError) << json.toStdString();
    }
    EXPECT_THROW(BackupManifest::decode("not json"), ManifestDecodingError);
}

TEST(BackupManifest, PathRules) {
    const QString id = newIdentifier();
    // The length limit applies to the last part of the path: 255 characters pass and 256 do not. A
    // leading dot is allowed, but "." and ".." as whole names are not. Folder names are
    // case-sensitive, thumbnails are not among the accepted folders, and names with a space or a
    // non-ASCII letter are refused. The manifest's own "backup.json" may not be listed either.
    const std::vector<std::pair<QString, bool>> cases = {
        {"notebook.sqlite", true},
        {"assets/originals/" + id + ".png", true},
        {"assets/imports/" + id + ".source", true},
        {"assets/pending/" + id + ".png", true},
        {"assets/quarantine/" + id + "-old_name.png", true},
        {"assets/quarantine/.hidden", true},
        {"assets/originals/" + QString(255, 'a'), true},
        {"assets/originals/" + QString(256, 'a'), false},
        {"../notebook.sqlite", false},
        {"/notebook.sqlite", false},
        {"./notebook.sqlite", false},
        {"notebook.sqlite/", false},
        {"assets/thumbnails/" + id + "/x.png", false},
        {"assets/thumbnails/x.png", false},
        {"assets/originals/..", false},
        {"assets/originals/.", false},
        {"assets/originals/", false},
        {"assets/originals/../../etc", false},
        {"assets//originals/x.png", false},
        {"/assets/originals/x.png", false},
        {"assets/originals/a b.png", false},
        {QString::fromUtf8("assets/originals/보.png"), false},
        {"assets/originals/a/b.png", false},
        {"Assets/originals/x.png", false},
        {"backup.json", false},
        {"", false},
    };
    for (const auto& [path, allowed] : cases) {
        const auto error = backupErrorOf([&] { BackupManifest::validatePath(path); });
        // The comparison below also fails when no error came at all, since an empty optional does
        // not equal a code.
        if (allowed) EXPECT_FALSE(error.has_value()) << path.toStdString();
        else EXPECT_EQ(error, BackupError::Code::unsafePath) << path.toStdString();
    }
}

TEST(BackupManifest, ManifestLevelValidation) {
    using Code = BackupError::Code;
    // One row: change is applied to a fresh sample manifest, and an empty expected means that
    // validation must pass.
    struct Case {
        const char* name;
        std::function<void(BackupManifest&)> change;
        std::optional<Code> expected;
    };
    // A UUID in braces is refused while lower-case letters are accepted. Two entries with the same
    // path are refused even if their sizes differ, so the path alone identifies a file.
    const std::vector<Case> cases = {
        {"sound", [](BackupManifest&) {}, std::nullopt},
        {"format version 2", [](BackupManifest& m) { m.formatVersion = 2; }, Code::unsupportedVersion},
        {"format version 0", [](BackupManifest& m) { m.formatVersion = 0; }, Code::unsupportedVersion},
        {"backup id not a UUID", [](BackupManifest& m) { m.backupID = "backup"; }, Code::invalidArchive},
        {"store id not a UUID", [](BackupManifest& m) { m.sourceStoreID = "{" + newIdentifier() + "}"; },
         Code::invalidArchive},
        {"lower-case UUIDs", [](BackupManifest& m) { m.backupID = m.backupID.toLower(); }, std::nullopt},
        {"no files", [](BackupManifest& m) { m.files.clear(); }, Code::invalidArchive},
        {"no database", [](BackupManifest& m) { m.files.removeLast(); }, Code::invalidArchive},
        {"duplicate path", [](BackupManifest& m) { m.files.append(m.files.first()); }, Code::invalidArchive},
        {"duplicate path with other size",
         [](BackupManifest& m) { m.files.append({m.files.last().path, 1, kHash}); }, Code::invalidArchive},
        {"parent path", [](BackupManifest& m) { m.files.append({"../notebook.sqlite", 1, kHash}); },
         Code::unsafePath},
        {"absolute path", [](BackupManifest& m) { m.files.append({"/etc/passwd", 1, kHash}); }, Code::unsafePath},
        {"preview cache path",
         [](BackupManifest& m) { m.files.append({"assets/thumbnails/" + newIdentifier(), 1, kHash}); },
         Code::unsafePath},
        {"100,000 entries",
         [](BackupManifest& m) {
             // 99,999 numbered files and the database make exactly 100,000 entries, which is still
             // allowed.
             m.files.clear();
             for (int i = 0; i < 99999; ++i) m.files.append({QString("assets/pending/f%1").arg(i), 1, kHash});
             m.files.append({"notebook.sqlite", 1, kHash});
         },
         std::nullopt},
        {"100,001 entries",
         [](BackupManifest& m) {
             // One more numbered file gives 100,001. The names f0 to f99999 are all different, so
             // the refusal comes from the count and not from a duplicate path.
             m.files.clear();
             for (int i = 0; i < 100000; ++i) m.files.append({QString("assets/pending/f%1").arg(i), 1, kHash});
             m.files.append({"notebook.sqlite", 1, kHash});
         },
         Code::invalidArchive},
    };
    for (const Case& c : cases) {
        BackupManifest manifest = sampleManifest();
        c.change(manifest);
        EXPECT_EQ(backupErrorOf([&] { manifest.validate(); }), c.expected) << c.name;
    }

    // The size of "backup.json" as reported.
    EXPECT_FALSE(backupErrorOf([] { BackupManifest::validateManifestSize(16 * 1024 * 1024); }));
    // 16 MiB is 16,777,216 bytes and passes above; one byte more is refused.
    EXPECT_EQ(backupErrorOf([] { BackupManifest::validateManifestSize(16 * 1024 * 1024 + 1); }),
              Code::invalidArchive);
    // A size that could not be told counts as invalid, not as zero or as within the limit.
    EXPECT_EQ(backupErrorOf([] { BackupManifest::validateManifestSize(std::nullopt); }), Code::invalidArchive);
}
