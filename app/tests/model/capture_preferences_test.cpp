/*
 * Checks CapturePreferences against settings files in a temporary folder and, for image copies,
 * against files on disk. Settings tests put values in by raw INI text or by the setters, then
 * often reopen the settings to see what a later start would read. The other tests cover the text
 * built from those values: folders per project, file stems and handoff prompts. Copy tests share a
 * fixture and must set an export folder first, since without one nothing is written.
 */
#include "model/settings/capture_preferences.h"
#include "notebook_fakes.h"
#include "settings_test_support.h"
#include "util/fs.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace glimmerpad;
using settingstest::TemporarySettings;

namespace {

using Format = CapturePreferences::OutputFormat;

// Uses lstat, so a link is reported itself and not its target. The mask drops the file type:
// 0100644 becomes 0644. A missing path gives -1, which matches no expected mode.
int modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Hidden and system entries are included so that a leftover temporary file or a broken link cannot
// go unnoticed.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Writes raw INI lines, as another program or an older version might have.
void writeIni(TemporarySettings& temporary, const QByteArray& lines) {
    QFile file(temporary.dir.filePath("Glimmerpad.ini"));
    // A failing ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\n" + lines);
    file.close();
    // The open QSettings may hold on to what it read before, so the new text is read through a
    // fresh object. This destroys the old one, so create CapturePreferences after this call, not
    // before.
    temporary.settings = temporary.reopened();
}

}  // namespace

TEST(CapturePreferencesTest, StoredValuesAreReadStrictly) {
    struct Case {
        const char* name;
        QByteArray ini;
        std::function<void(const CapturePreferences&)> check;
    };
    // Values of the wrong kind fall back to the default instead of being converted. The project
    // folder map stands or falls as a whole: with P1 a path and P2 the number 3, P1 is dropped
    // too.
    const std::vector<Case> cases = {
        {"absent", "",
         [](const CapturePreferences& p) {
             EXPECT_EQ(p.exportFolder(), "");
             EXPECT_TRUE(p.projectFolders().isEmpty());
             EXPECT_EQ(p.documentNamePattern(), "{date}-{title}");
             EXPECT_EQ(p.imageNamePattern(), "{date}-{title}");
             // Counted in UTF-8 bytes, this pins the default prompt without repeating its text.
             EXPECT_EQ(p.promptTemplate().toUtf8().size(), 176);
             EXPECT_EQ(p.documentTextTemplate(), "{note}");
             EXPECT_EQ(p.imageTextTemplate(), "{note}");
             EXPECT_EQ(p.outputFormat(), Format::markdown);
             EXPECT_TRUE(p.archiveAfterDelivery());
             EXPECT_FALSE(p.includesWindowShadow());
         }},
        {"garbage and foreign kinds",
         "capture.exportFolder=a, b\ncapture.imageNamePattern=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x3)\n"
         "capture.outputFormat=pdf\ncapture.archiveAfterDelivery=yes\ncapture.includesWindowShadow=1\n",
         [](const CapturePreferences& p) {
             EXPECT_EQ(p.exportFolder(), "");  // a list is no text
             EXPECT_EQ(p.imageNamePattern(), "{date}-{title}");
             EXPECT_EQ(p.outputFormat(), Format::markdown);
             EXPECT_TRUE(p.archiveAfterDelivery());
             // A loose conversion would turn the stored 1 into true. The default of false shows
             // that it was not accepted.
             EXPECT_FALSE(p.includesWindowShadow());
         }},
        {"stored values",
         "capture.exportFolder=/tmp/내 폴더\ncapture.outputFormat=image\ncapture.archiveAfterDelivery=false\n"
         "capture.includesWindowShadow=true\ncapture.promptTemplate=\ncapture.documentNamePattern=42\n"
         "capture.projectFolders=\"{\\\"P1\\\":\\\"/a\\\",\\\"P2\\\":\\\"/b\\\"}\"\n",
         [](const CapturePreferences& p) {
             EXPECT_EQ(p.exportFolder(), "/tmp/내 폴더");
             EXPECT_EQ(p.outputFormat(), Format::image);
             EXPECT_FALSE(p.archiveAfterDelivery());
             EXPECT_TRUE(p.includesWindowShadow());
             // An empty prompt that was stored is kept; the default is for a missing key.
             EXPECT_EQ(p.promptTemplate(), "");
             // INI files keep no number type, so 42 arrives as text and is a valid pattern.
             EXPECT_EQ(p.documentNamePattern(), "42");
             EXPECT_EQ(p.projectFolders(), (QMap<QString, QString>{{"P1", "/a"}, {"P2", "/b"}}));
         }},
        {"a numeric project folder ignores the map",
         "capture.projectFolders=\"{\\\"P1\\\":\\\"/a\\\",\\\"P2\\\":3}\"\n",
         [](const CapturePreferences& p) { EXPECT_TRUE(p.projectFolders().isEmpty()); }},
        {"project folders that are no object", "capture.projectFolders=[\\\"/a\\\"]\n",
         [](const CapturePreferences& p) { EXPECT_TRUE(p.projectFolders().isEmpty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporarySettings temporary;
        writeIni(temporary, c.ini);
        CapturePreferences preferences(*temporary.settings);
        c.check(preferences);
    }
}

TEST(CapturePreferencesTest, NothingIsWrittenAtCreationAndEveryAssignmentIsStored) {
    TemporarySettings temporary;
    {
        CapturePreferences preferences(*temporary.settings);
        // Creating the preferences only reads. Defaults are not written, so a key in the file
        // means that someone assigned it.
        EXPECT_TRUE(temporary.settings->allKeys().isEmpty());

        int changes = 0;
        QObject::connect(&preferences, &CapturePreferences::changed, [&] { ++changes; });
        preferences.setExportFolder("");  // unchanged, still stored
        EXPECT_EQ(temporary.settings->allKeys(), QStringList{"capture.exportFolder"});
        EXPECT_EQ(changes, 0);

        // These values hold characters the INI format treats specially: a comma separates list
        // entries, a leading @ marks a typed value, and a line break ends an entry. Reading them
        // back proves that they are escaped.
        preferences.setExportFolder("/data/a, b");
        preferences.setDocumentNamePattern("@문서 {title}");
        preferences.setImageNamePattern("");
        preferences.setPromptTemplate("줄 하나\n줄 둘 {path}");
        preferences.setDocumentTextTemplate("{index}. {note}");
        preferences.setImageTextTemplate("{note}");
        preferences.setOutputFormat(Format::image);
        preferences.setArchiveAfterDelivery(false);
        preferences.setIncludesWindowShadow(true);
        EXPECT_EQ(changes, 8);  // every change but the unchanged image template
        // Nine keys for eight changes: the image text template was set to its default, so it was
        // stored without a signal.
        EXPECT_EQ(temporary.settings->allKeys().size(), 9);
    }
    const std::unique_ptr<QSettings> next = temporary.reopened();
    CapturePreferences reread(*next);
    EXPECT_EQ(reread.exportFolder(), "/data/a, b");
    EXPECT_EQ(reread.documentNamePattern(), "@문서 {title}");
    EXPECT_EQ(reread.imageNamePattern(), "");
    EXPECT_EQ(reread.promptTemplate(), "줄 하나\n줄 둘 {path}");
    EXPECT_EQ(reread.documentTextTemplate(), "{index}. {note}");
    EXPECT_EQ(reread.outputFormat(), Format::image);
    EXPECT_FALSE(reread.archiveAfterDelivery());
    EXPECT_TRUE(reread.includesWindowShadow());
}

TEST(CapturePreferencesTest, ProjectFoldersComeFromThePanelAndFallBackToTheExportFolder) {
    TemporarySettings temporary;
    CapturePreferences preferences(*temporary.settings);
    auto chooser = std::make_shared<fakes::FakeFileChooser>();
    preferences.setFileChooser(chooser);
    // Each folder request uses up one answer in order: the export folder gets the first, P1 the
    // second. Later requests find none left and count as cancelled.
    chooser->openAnswers = {{"/projects/첫째"}, {"/own"}};

    EXPECT_EQ(preferences.folder(QString("P1")), "");
    preferences.chooseExportFolder();
    ASSERT_EQ(chooser->openRequests.size(), 1);
    EXPECT_TRUE(chooser->openRequests[0].folders);
    EXPECT_EQ(chooser->openRequests[0].acceptLabel, "저장 위치 선택");
    EXPECT_EQ(preferences.exportFolder(), "/projects/첫째");

    preferences.chooseProjectFolder("P1");
    // A project's own folder wins. P2 has none, and nullopt names no project, so both use the
    // export folder.
    EXPECT_EQ(preferences.folder(QString("P1")), "/own");
    EXPECT_EQ(preferences.folder(QString("P2")), "/projects/첫째");
    EXPECT_EQ(preferences.folder(std::nullopt), "/projects/첫째");

    // cancelled (no answer left): nothing changes
    preferences.chooseProjectFolder("P1");
    preferences.chooseExportFolder();
    EXPECT_EQ(preferences.folder(QString("P1")), "/own");
    EXPECT_EQ(preferences.exportFolder(), "/projects/첫째");

    {
        const std::unique_ptr<QSettings> next = temporary.reopened();
        EXPECT_EQ(CapturePreferences(*next).projectFolders(), (QMap<QString, QString>{{"P1", "/own"}}));
    }
    preferences.useDefaultFolder("P1");
    EXPECT_EQ(preferences.folder(QString("P1")), "/projects/첫째");
    const std::unique_ptr<QSettings> next = temporary.reopened();
    EXPECT_TRUE(CapturePreferences(*next).projectFolders().isEmpty());
    // Removing the last project folder stores an empty map and keeps the key.
    EXPECT_TRUE(next->contains("capture.projectFolders"));
}

TEST(CapturePreferencesTest, FileStems) {
    const QString ga = QString(QChar(0xAC00));     // 가: two jamo when decomposed
    const QString gak = QString(QChar(0xAC01));    // 각: three jamo
    const QString eAcute = QString(QChar(0x00E9));  // é: two scalars when decomposed
    struct Case {
        QString input;
        QString expected;
    };
    // The limit is 180 UTF-8 bytes of the decomposed form, cut between whole characters. 가 takes 2
    // jamo of 3 bytes, so 30 fit (180) and 31 do not (186); 각 takes 9 bytes, so 20 fit. After 179
    // x's an accented e would need 3 more bytes, so it is left out whole. Replacement goes by code
    // point: the thumb and its skin tone give two dashes.
    const std::vector<Case> cases = {
        {"a/b:c", "a-b-c"},
        {"회의 메모!", "회의 메모-"},
        {"...", "---"},
        {"", ""},
        {QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), "--"},  // thumbs up with a skin tone
        {"e\u0301_-", "e\u0301_-"},                                      // marks stay
        {QString("x").repeated(181), QString("x").repeated(180)},
        {ga.repeated(31), ga.repeated(30)},
        {gak.repeated(21), gak.repeated(20)},
        {eAcute.repeated(100), eAcute.repeated(60)},  // 2 bytes stored, 3 decomposed
        {QString("x").repeated(179) + "e\u0301", QString("x").repeated(179)},  // a character is never split
        {QString(QChar(0xD800)) + "a", "-a"},                                     // an unpaired surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.left(20).toStdString());
        const QString stem = CapturePreferences::fileStem(c.input);
        EXPECT_EQ(stem, c.expected);
        EXPECT_LE(stem.toUtf8().size(), 180);
        // Some file systems store names decomposed, where é grows from 2 bytes to 3. Checking the
        // stored form alone would let 90 of them pass, which is 270 bytes decomposed.
        EXPECT_LE(stem.normalized(QString::NormalizationForm_D).toUtf8().size(), 180);
    }
    // A long title is cut from a window of its start, as if measured whole.
    const QString long_ = ga.repeated(100000);
    EXPECT_EQ(CapturePreferences::fileStem(long_), ga.repeated(30));
}

TEST(CapturePreferencesTest, HandoffPrompts) {
    struct Case {
        QString promptTemplate;
        QString path;
        QString expected;
    };
    // Every {path} is replaced by the path in quotes; a template without one gets the path on a
    // line of its own, even when the template is empty. Quotes, backslashes and line breaks inside
    // the path are escaped, so it stays one quoted text on one line.
    const std::vector<Case> cases = {
        {"읽어 주세요: {path}", "/a/b c/문서.md", "읽어 주세요: \"/a/b c/문서.md\""},
        {"{path} 그리고 {path}", "/x", "\"/x\" 그리고 \"/x\""},
        {"경로 없음", "/x", "경로 없음\n\"/x\""},
        {"", "/x", "\n\"/x\""},
        {"{path}", "/a\"b\\c/\n", "\"/a\\\"b\\\\c/\\n\""},
    };
    for (const Case& c : cases) {
        TemporarySettings temporary;
        CapturePreferences preferences(*temporary.settings);
        preferences.setPromptTemplate(c.promptTemplate);
        EXPECT_EQ(preferences.handoffPrompt(c.path), c.expected);
    }
    TemporarySettings temporary;
    const QString defaultPrompt = CapturePreferences(*temporary.settings).handoffPrompt("/d/x.md");
    // The line break after the quoted path shows that the placeholder sits inside the default
    // text, with more following it.
    EXPECT_TRUE(defaultPrompt.startsWith("이 체크리스트와 연결된 이미지들을 순서대로 검토해 주세요: \"/d/x.md\"\n"));
}

class CaptureCopyTest : public ::testing::Test {
protected:
    TemporarySettings temporary;
    QTemporaryDir files;
    // Refers to the settings in temporary, so it has to be declared after it.
    CapturePreferences preferences{*temporary.settings};
    // A PNG signature followed by filler, so no real image: the copy is expected to write the
    // bytes as they are, without decoding them.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(1000, 'p');
};

TEST_F(CaptureCopyTest, NoExportFolderWritesNothing) {
    // nullopt means that no folder is set. A folder that cannot be used throws instead.
    EXPECT_EQ(preferences.saveCaptureCopy(png, "제목"), std::nullopt);
    EXPECT_TRUE(entriesOf(files.path()).isEmpty());
}

// The copies are the person's to hand on: saved with the mode other
// programs' saved files get; the folders made for them stay private.
TEST_F(CaptureCopyTest, CopiesAreNewSavedFilesInPrivateFoldersCreatedOnDemand) {
    const QString folder = files.filePath("새 폴더/아래");
    preferences.setExportFolder(folder);
    preferences.setImageNamePattern("{title}-{date}");
    // Fixes the expected file mode whatever the caller's umask is: 0666 without 022 gives 0644.
    // The umask belongs to the whole process, so it is put back before any assertion can leave the
    // test.
    const mode_t previous = ::umask(022);
    const std::optional<QString> first = preferences.saveCaptureCopy(png, "회의/메모 {date}");
    const std::optional<QString> second = preferences.saveCaptureCopy(png, "회의/메모 {date}");
    ::umask(previous);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // The slash and both braces of the title become dashes, giving 회의-메모 -date-, and the pattern
    // adds one more dash before the real date. A {date} inside a title is therefore not filled in.
    // The UUID at the end keeps two copies with the same title apart.
    const QRegularExpression name(
        "^회의-메모 -date--\\d{4}-\\d\\d-\\d\\d-\\d{6}-\\d{3}-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
        "[0-9A-F]{12}\\.png$");
    EXPECT_TRUE(name.match(QFileInfo(*first).fileName()).hasMatch()) << first->toStdString();
    EXPECT_EQ(entriesOf(folder).size(), 2);
    for (const QString& path : {*first, *second}) {
        EXPECT_EQ(modeOf(path), 0644);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), png);
    }
    // With the umask of 022 alone a new folder would get 0755, so 0700 shows that the mode is set
    // on purpose, and on each folder created along the way.
    EXPECT_EQ(modeOf(files.filePath("새 폴더")), 0700);
    EXPECT_EQ(modeOf(folder), 0700);

    preferences.setImageNamePattern("");
    const std::optional<QString> unnamed = preferences.saveCaptureCopy(png, "제목");
    ASSERT_TRUE(unnamed);
    // An empty pattern still gives a usable name, with a fixed word in front.
    EXPECT_TRUE(QFileInfo(*unnamed).fileName().startsWith("캡처-"));
}

TEST_F(CaptureCopyTest, AFolderReachedThroughALinkIsAccepted) {
    ASSERT_TRUE(QDir().mkpath(files.filePath("real")));
    ::chmod(QFile::encodeName(files.filePath("real")).constData(), 0755);
    ASSERT_TRUE(QFile::link(files.filePath("real"), files.filePath("link")));
    preferences.setExportFolder(files.filePath("link"));
    const std::optional<QString> copy = preferences.saveCaptureCopy(png, "제목");
    ASSERT_TRUE(copy);
    // The copy lands in the folder behind the link, so the link is followed and not replaced.
    EXPECT_EQ(entriesOf(files.filePath("real")).size(), 1);
    EXPECT_EQ(modeOf(files.filePath("real")), 0755);  // an existing folder keeps its mode
}

TEST_F(CaptureCopyTest, ABlockedFolderFailsAndLeavesNothing) {
    QFile blocker(files.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Covers an export folder that is itself a plain file and one whose parent is a plain file, so
    // that creating it fails.
    for (const QString& folder : {files.filePath("blocker"), files.filePath("blocker/inside")}) {
        preferences.setExportFolder(folder);
        EXPECT_THROW(preferences.saveCaptureCopy(png, "제목"), quillstone::FileError);
    }
    // Neither attempt may leave a partial or temporary file behind, and the blocking file must
    // still be there.
    EXPECT_EQ(entriesOf(files.path()), QStringList{"blocker"});
}
