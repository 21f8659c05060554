#include "model/settings/global_shortcuts.h"
#include "model_fixture.h"
#include "recording_hot_key_registry.h"

using namespace modeltest;
using glimmerpad::testing::RecordingHotKeyRegistry;

namespace {

// The real hot-key owner over a recording registry.
class RealShortcutFactory : public fakes::FakeControllerFactory {
public:
    std::unique_ptr<GlobalShortcutsControlling> makeShortcuts(ShellModel& model, const QString& directory) override {
        return std::make_unique<GlobalShortcuts>(model, directory, [this] {
            // Each registry its own record; the keys held elsewhere stay taken.
            auto log = std::make_shared<RecordingHotKeyRegistry::Log>();
            log->taken = taken;
            registry = log;
            return std::make_unique<RecordingHotKeyRegistry>(log);
        });
    }
    std::set<std::uint32_t> taken;
    std::shared_ptr<RecordingHotKeyRegistry::Log> registry;
};

struct ShortcutFixture {
    Fixture f;
    std::shared_ptr<RealShortcutFactory> real = std::make_shared<RealShortcutFactory>();
    std::unique_ptr<NotebookModel> model;
    ShortcutFixture() {
        f.factory = real;
        model = f.open();
        model->enableShortcuts();
    }
};

}  // namespace

TEST(ShortcutEdits, SlotsOfTrashedProjectsCanOnlyBeRemoved) {
    ShortcutFixture c;
    NotebookStore& store = *c.model->store();
    const quillstone::Project kept = store.createProject("남길 프로젝트");
    const quillstone::Project trashed = store.createProject("버릴 프로젝트");
    c.model->load(*store.selection());
    c.model->setShortcut(trashed.id, 4);
    c.model->setShortcut(kept.id, 5);
    store.trashProject(trashed.id);
    c.model->load(*store.selection());
    ASSERT_EQ(c.model->shortcutSlots().value(trashed.id), 4);

    c.model->setShortcut(trashed.id, 3);
    EXPECT_EQ(c.model->shortcutSlots().value(trashed.id), 4);
    c.model->setShortcut(trashed.id, 0);
    EXPECT_EQ(c.model->shortcutSlots().value(trashed.id), 0);
    c.model->setShortcut(QStringLiteral("unknown"), 0);
    EXPECT_EQ(c.model->shortcutSlots().value(kept.id), 5);
    EXPECT_FALSE(c.model->shortcutMessage());
}

TEST(ShortcutEdits, ARefusedLetterKeepsTheOldOneAndNamesTheKeysThatFailed) {
    ShortcutFixture c;
    c.model->disableShortcuts();
    c.real->taken.insert(15);  // R is held by another client
    c.model->enableShortcuts();
    ASSERT_TRUE(c.model->shortcutMessage());
    const QString unregistered = *c.model->shortcutMessage();

    c.model->setGlobalShortcut(ShortcutCommand::note, QStringLiteral("C"));
    EXPECT_EQ(c.model->globalShortcutKeys().at(ShortcutCommand::note), QStringLiteral("N"));
    EXPECT_EQ(c.model->shortcutMessage(),
              QStringLiteral("이미 다른 명령이나 프로젝트에 지정한 단축키입니다.\n") + unregistered);

    c.real->registry->taken.clear();
    c.model->retryShortcuts();
    EXPECT_FALSE(c.model->shortcutMessage());
}

TEST(ShortcutEdits, ResetIsRefusedWhileBusyAndOtherwiseRestoresTheDefaults) {
    ShortcutFixture c;
    c.model->setGlobalShortcut(ShortcutCommand::region, QStringLiteral("X"));
    c.model->testAccess().setImporting(true);
    c.model->resetShortcuts();
    EXPECT_EQ(c.model->shortcutMessage(), QStringLiteral("진행 중인 작업을 마친 뒤 단축키를 초기화해 주세요."));
    EXPECT_EQ(c.model->globalShortcutKeys().at(ShortcutCommand::region), QStringLiteral("X"));
    c.model->testAccess().setImporting(false);

    c.model->resetShortcuts();
    EXPECT_EQ(c.model->globalShortcutKeys().at(ShortcutCommand::region), QStringLiteral("C"));
    EXPECT_EQ(c.model->shortcutStatusMessage(), QStringLiteral("단축키를 기본값으로 초기화했습니다."));
    EXPECT_FALSE(c.model->shortcutMessage()) << c.model->shortcutMessage()->toStdString();
    EXPECT_TRUE(c.model->canEditShortcuts());
}
