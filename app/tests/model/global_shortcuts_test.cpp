/*
 * Tests the global capture and note shortcuts against a recording registry, so no real hot key is
 * claimed. Settings are loaded from a temporary folder when GlobalShortcuts is created, changes go
 * to the registry and the file together or are undone, and a press ends in a call on the host. The
 * tests read the result from three places: the shared registry log, the settings file and the
 * host's list of calls. Commands use the identifiers 1 to 3, and a project slot uses 100 plus its
 * number.
 */
#include "model/settings/global_shortcuts.h"
#include "model/settings/shortcut_error.h"
#include "fake_shell_model.h"
#include "recording_hot_key_registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using glimmerpad::GlobalShortcuts;
using glimmerpad::ShortcutCommand;
using glimmerpad::ShortcutError;
using glimmerpad::ShortcutSettingsStorage;
using glimmerpad::testing::RecordingHotKeyRegistry;
using quillstone::CaptureMode;

namespace {

// The fake model, with a selection that can be refused as the real one does
// (an error text and the old selection).
class Host : public glimmerpad::testing::FakeShellModel {
public:
    Host() { setProjects({"P1", "P2"}); }
    // Replaces the whole list, so leaving an identifier out plays a project in the trash and
    // naming it again plays its return.
    void setProjects(const QStringList& ids) {
        projectList.clear();
        for (const QString& id : ids) projectList.push_back(quillstone::Project{id, id, {}, {}});
    }
    void selectProject(const QString& id) override {
        // Logged before the refusal is decided, so a refused selection still appears among the
        // calls.
        calls.append("select " + id);
        if (refuseSelection) {
            error = QStringLiteral("프로젝트를 열지 못했습니다.");
        } else {
            selectedProject = id;
        }
    }
    bool refuseSelection = false;
};

class GlobalShortcutsTest : public ::testing::Test {
protected:
    // Creates the object under test on the fixture's host and folder. Passing another save
    // function lets a test make the write fail.
    std::unique_ptr<GlobalShortcuts> make(ShortcutSettingsStorage::Save save = ShortcutSettingsStorage::defaultSave()) {
        return std::make_unique<GlobalShortcuts>(
            host, dir.path(), [this] { return std::make_unique<RecordingHotKeyRegistry>(log); },
            std::move(save));
    }
    // Gives a null array when the file cannot be opened, which the tests take as proof that
    // nothing was written.
    QByteArray file() const {
        QFile f(QDir(dir.path()).filePath(ShortcutSettingsStorage::name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::map<std::uint32_t, std::uint32_t> codes() const { return log->codes; }

    QTemporaryDir dir;
    Host host;
    // Shared with each registry that make creates, so a test can read the codes, mark keys as
    // taken and send presses although GlobalShortcuts owns the registry.
    std::shared_ptr<RecordingHotKeyRegistry::Log> log = std::make_shared<RecordingHotKeyRegistry::Log>();
};

using Codes = std::map<std::uint32_t, std::uint32_t>;

TEST_F(GlobalShortcutsTest, AFreshLibraryRegistersTheThreeCommandsAndWritesNothing) {
    auto shortcuts = make();
    // Identifier to key code: 1 is the region capture on C (8), 2 the note on N (45) and 3 the
    // repeated region on R (15).
    EXPECT_EQ(codes(), (Codes{{1, 8}, {2, 45}, {3, 15}}));
    EXPECT_TRUE(file().isNull());
    EXPECT_EQ(shortcuts->key(ShortcutCommand::note), "N");
    EXPECT_EQ(shortcuts->failureMessage(), std::nullopt);
    // The empty choice, which means no key, comes first; the other 26 match the letters A to Z.
    EXPECT_EQ(GlobalShortcuts::keyChoices().size(), 27);
    EXPECT_EQ(GlobalShortcuts::keyChoices().front(), "");
}

TEST_F(GlobalShortcutsTest, InvalidSettingsAtCreationAreRefusedAndLeftAlone) {
    // The third command, repeatRegion, is missing, and that alone makes the settings invalid. The
    // constructor must throw before it touches the registry.
    const QByteArray twoCommands = R"({"region":"X","note":"N"})";
    QFile f(QDir(dir.path()).filePath(ShortcutSettingsStorage::legacyKeysName));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(twoCommands);
    f.close();
    try {
        make();
        ADD_FAILURE() << "created";
    } catch (const ShortcutError& error) {
        EXPECT_EQ(error, ShortcutError(ShortcutError::Code::invalid));
    }
    EXPECT_TRUE(log->calls.empty());
}

TEST_F(GlobalShortcutsTest, RefusedChangesTouchNeitherHotKeysNorTheFile) {
    auto shortcuts = make();
    // Gives the cases a slot to collide with and a settings file whose bytes can be compared
    // afterwards.
    shortcuts->setProject("P1", 3);
    const QByteArray before = file();
    const auto callsBefore = log->calls;
    struct Case {
        const char* name;
        std::function<void()> change;
        ShortcutError::Code code;
    };
    // Keys must be one capital letter not used by another command, and slots must be free and at
    // most 9. A slot of 0 is missing here because it is valid and clears the assignment.
    const std::vector<Case> cases{
        {"lower case", [&] { shortcuts->setGlobal(ShortcutCommand::region, "c"); }, ShortcutError::Code::invalid},
        {"digit", [&] { shortcuts->setGlobal(ShortcutCommand::region, "1"); }, ShortcutError::Code::invalid},
        {"two letters", [&] { shortcuts->setGlobal(ShortcutCommand::region, "AB"); }, ShortcutError::Code::invalid},
        {"other command's letter", [&] { shortcuts->setGlobal(ShortcutCommand::region, "N"); },
         ShortcutError::Code::duplicate},
        {"slot 10", [&] { shortcuts->setProject("P2", 10); }, ShortcutError::Code::invalid},
        {"slot -1", [&] { shortcuts->setProject("P2", -1); }, ShortcutError::Code::invalid},
        {"taken slot", [&] { shortcuts->setProject("P2", 3); }, ShortcutError::Code::duplicate},
        {"empty project", [&] { shortcuts->setProject("", 4); }, ShortcutError::Code::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.change();
            ADD_FAILURE() << "accepted";
        } catch (const ShortcutError& error) {
            EXPECT_EQ(error.code(), c.code);
        }
        // The whole call log is compared and not just the final codes, so releasing a key and
        // registering it again would count as a change too.
        EXPECT_EQ(log->calls, callsBefore);
        EXPECT_EQ(file(), before);
    }
    EXPECT_EQ(shortcuts->slot("P1"), 3);
    EXPECT_EQ(shortcuts->slot("P2"), 0);
}

TEST_F(GlobalShortcutsTest, ChangesRegisterOnlyWhatChangedAndAreStored) {
    auto shortcuts = make();
    log->calls.clear();
    shortcuts->setProject("P2", 6);
    // Slot 6 gives 100 + 6 = 106. The unregister comes first even though the project had no slot
    // before.
    EXPECT_EQ(log->calls, (std::vector<QString>{"unregister 106", "register 106 22"}));  // commands untouched
    shortcuts->setGlobal(ShortcutCommand::repeatRegion, "");
    EXPECT_EQ(shortcuts->key(ShortcutCommand::repeatRegion), "");
    EXPECT_EQ(codes(), (Codes{{1, 8}, {2, 45}, {106, 22}}));
    const auto stored = ShortcutSettingsStorage::load(dir.path());
    // A command without a key is stored as an empty string and not left out; the fallback
    // "missing" tells the two apart.
    EXPECT_EQ(stored.globalKeys.value("repeatRegion", "missing"), "");
    EXPECT_EQ(stored.projectSlots, (QMap<QString, int>{{"P2", 6}}));

    // Slot 0 for a project without a slot still rewrites the file, unchanged.
    QFile::remove(QDir(dir.path()).filePath(ShortcutSettingsStorage::name));
    // The file was deleted just before, so P2's slot 6 can only be loaded again if this call wrote
    // all the settings anew.
    shortcuts->setProject("P1", 0);
    EXPECT_EQ(ShortcutSettingsStorage::load(dir.path()), stored);
}

TEST_F(GlobalShortcutsTest, AFailedChangeRollsBackToThePreviousHotKeys) {
    auto shortcuts = make();
    // Added after make, so the three default keys are registered and only the change to X meets
    // the conflict.
    log->taken.insert(7);  // X is held by another client
    try {
        shortcuts->setGlobal(ShortcutCommand::region, "X");
        ADD_FAILURE() << "accepted";
    } catch (const ShortcutError& error) {
        EXPECT_EQ(error, ShortcutError::registration(10));
    }
    EXPECT_EQ(codes(), (Codes{{1, 8}, {2, 45}, {3, 15}}));
    EXPECT_EQ(shortcuts->key(ShortcutCommand::region), "C");
    EXPECT_TRUE(file().isNull());

    // The old key was lost meanwhile: the rollback says so and remembers it.
    log->taken.insert(8);
    // Moving from C to X gives up C before X is held. With 7 and 8 both taken, X is refused and C
    // cannot be won back, so command 1 ends without a hot key and is listed as failed.
    try {
        shortcuts->setGlobal(ShortcutCommand::region, "X");
        ADD_FAILURE() << "accepted";
    } catch (const ShortcutError& error) {
        EXPECT_EQ(error.code(), ShortcutError::Code::restoreFailed);
    }
    EXPECT_EQ(shortcuts->failedIDs(), (std::set<std::uint32_t>{1}));
    EXPECT_EQ(shortcuts->failureMessage(),
              "영역 캡처 단축키를 등록하지 못했습니다. 다른 키를 선택하거나 충돌한 앱의 키를 해제한 뒤 다시 등록해 주세요.");
    log->taken.clear();
    // The setting itself stayed at C through both failures, so a retry with the conflicts gone
    // brings back the full original set.
    shortcuts->retryFailed();
    EXPECT_EQ(codes(), (Codes{{1, 8}, {2, 45}, {3, 15}}));
    EXPECT_EQ(shortcuts->failureMessage(), std::nullopt);
}

TEST_F(GlobalShortcutsTest, AFailedWriteRollsBackToo) {
    auto shortcuts = make([](const QByteArray&, const QString&) { throw std::runtime_error("read-only"); });
    // The exception of the save function reaches the caller as it is, and the hot key and the
    // reported letter are both back at N.
    EXPECT_THROW(shortcuts->setGlobal(ShortcutCommand::note, "M"), std::runtime_error);
    EXPECT_EQ(codes(), (Codes{{1, 8}, {2, 45}, {3, 15}}));
    EXPECT_EQ(shortcuts->key(ShortcutCommand::note), "N");
}

TEST_F(GlobalShortcutsTest, FailuresAreNamedInIdentifierOrder) {
    ShortcutSettingsStorage::write({1, {{"region", "C"}, {"note", "N"}, {"repeatRegion", "R"}}, {{"P1", 9}, {"P2", 2}}},
                                   dir.path());
    log->taken = {8, 15, 25};  // C, R and the top-row 9
    auto shortcuts = make();
    // P1 in slot 9 fails as 109, while P2 in slot 2 and the note are free and stay out of the set.
    // The message names the failures in the same rising order.
    EXPECT_EQ(shortcuts->failedIDs(), (std::set<std::uint32_t>{1, 3, 109}));
    EXPECT_EQ(shortcuts->failureMessage(),
              "영역 캡처, 같은 영역 다시 캡처, 프로젝트 캡처 9 단축키를 등록하지 못했습니다. 다른 키를 선택하거나 "
              "충돌한 앱의 키를 해제한 뒤 다시 등록해 주세요.");
}

TEST_F(GlobalShortcutsTest, ATrashedProjectKeepsItsSlotButNotItsHotKey) {
    // P3 is not among the host's two projects, so its stored slot belongs to a project that cannot
    // be selected at the moment.
    ShortcutSettingsStorage::write({1, {{"region", "C"}, {"note", "N"}, {"repeatRegion", "R"}}, {{"P3", 3}}},
                                   dir.path());
    auto shortcuts = make();
    EXPECT_FALSE(codes().contains(103));
    EXPECT_EQ(shortcuts->slot("P3"), 3);
    host.setProjects({"P1", "P2", "P3"});  // restored from the trash
    // Nothing has failed here, yet the retry also compares the slots with the current projects: it
    // adds 103 when P3 is back and drops it when P3 is gone again.
    shortcuts->retryFailed();
    EXPECT_EQ(codes().at(103), 20u);
    host.setProjects({"P1", "P2"});
    shortcuts->retryFailed();
    EXPECT_FALSE(codes().contains(103));
}

TEST_F(GlobalShortcutsTest, PressesRunTheirCommands) {
    ShortcutSettingsStorage::write({1, {{"region", "C"}, {"note", "N"}, {"repeatRegion", "R"}}, {{"P2", 1}}},
                                   dir.path());
    auto shortcuts = make();
    for (std::uint32_t id : {1u, 2u, 3u, 101u}) RecordingHotKeyRegistry::press(*log, id);
    // Slot 1 belongs to P2, so its key makes two calls: the project is selected first, so that the
    // capture goes there.
    EXPECT_EQ(host.calls, (QStringList{"capture region", "showQuickNote", "capture repeatRegion", "select P2",
                                       "capture unified"}));

    // While a capture runs, every capture key cancels it and starts nothing;
    // the note key still shows the note.
    host.calls.clear();
    host.capturing = true;
    for (std::uint32_t id : {1u, 2u, 3u, 101u}) RecordingHotKeyRegistry::press(*log, id);
    // The project key cancels without selecting P2, so a press meant to stop a capture does not
    // switch projects.
    EXPECT_EQ(host.calls, (QStringList{"cancelCapture", "showQuickNote", "cancelCapture", "cancelCapture"}));

    // A capture being filed waits for nobody: each key asks for the next
    // capture (the model starts it once the filing ends).
    host.calls.clear();
    // capturing is still true here, so the test also shows that filing wins over it: the keys
    // start a capture and do not cancel.
    host.filing = true;
    for (std::uint32_t id : {1u, 3u, 101u}) RecordingHotKeyRegistry::press(*log, id);
    EXPECT_EQ(host.calls, (QStringList{"capture region", "capture repeatRegion", "select P2", "capture unified"}));

    host.calls.clear();
    host.filing = false;
    host.capturing = false;
    // P2 was selected by the earlier presses; without this reset it would still be selected after
    // the refusal. With the selection refused, no capture may follow, or it would land in the
    // wrong project.
    host.selectedProject.reset();
    host.refuseSelection = true;
    RecordingHotKeyRegistry::press(*log, 101);
    EXPECT_EQ(host.calls, (QStringList{"select P2"}));

    shortcuts->invalidate();
    EXPECT_TRUE(log->invalidated);
    EXPECT_TRUE(codes().empty());
    // After invalidate all hot keys are released for good, and a change is refused with an error
    // instead of registering again.
    EXPECT_THROW(shortcuts->setGlobal(ShortcutCommand::region, "X"), ShortcutError);
}

TEST_F(GlobalShortcutsTest, APressAfterTheModelIsGoneDoesNothing) {
    auto owner = std::make_unique<Host>();
    // Uses a host of its own, because the fixture's host lives as long as the test and could not
    // be destroyed in the middle.
    GlobalShortcuts shortcuts(*owner, dir.path(),
                              [this] { return std::make_unique<RecordingHotKeyRegistry>(log); });
    owner.reset();
    EXPECT_TRUE(RecordingHotKeyRegistry::press(*log, 1));  // runs, and must not touch the dead host
    shortcuts.invalidate();
}

}  // namespace
