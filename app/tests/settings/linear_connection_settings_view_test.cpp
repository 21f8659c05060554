// The "Linear" settings page offscreen, over the real settings model, a
// library file, an in-memory key store and the fake tracker.
#include "views/settings/linear_connection_settings_view.h"

#include "fake_linear_server.h"
#include "linear/linear_connections.h"
#include "linear/linear_error.h"
#include "memory_credential_store.h"
#include "model/delivery/linear_settings_model.h"
#include "settings_test_support.h"
#include "store/notebook_store.h"
#include "util/text.h"
#include "views/common/form_section.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace glimmerpad;
using namespace quillstone;
using quillstone::testing::FakeLinearScript;
using quillstone::testing::FakeLinearServer;

namespace {

// Expected picker rows are built with `isolatedName` because the page wraps each name separately;
// a plain "Acme · Kim" would not compare equal.
const QString kAccount = quillstone::isolatedName("Acme") + " · " + quillstone::isolatedName("Kim");
const QString kTeam = quillstone::isolatedName("Platform") + " (" + quillstone::isolatedName("PLT") + ")";

}  // namespace

namespace {

// Differs from the key the fixture registers as refused, so the fake server accepts it.
const QString kKey = QStringLiteral("lin_api_fake_key");

// Row texts from top to bottom, with the "선택" placeholder included, so comparisons also fix the
// order.
QStringList itemsOf(const QComboBox* picker) {
    QStringList items;
    for (int i = 0; i < picker->count(); ++i) items << picker->itemText(i);
    return items;
}

// Chooses the row labelled `text` as the user would.
void choose(QComboBox* picker, const QString& text) {
    // `findText` gives -1 for a missing row. The assertion then leaves only this helper, and the
    // calling test runs on with the failure recorded.
    const int index = picker->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    picker->setCurrentIndex(index);
    // `setCurrentIndex` does not emit `activated`, which Qt reserves for user interaction, so the
    // signal is sent by hand.
    emit picker->activated(index);
}

// Connects a real settings model to a temporary store and the fake server. The server knows one
// account, one team and one project before the model is created, and each test builds its page
// only when its own data is ready.
class LinearPageTest : public ::testing::Test {
protected:
    LinearPageTest() : store(directory.filePath("notebook.sqlite")) {
        server.setAccount({"org-1", "Acme", "user-1", "Kim"});
        server.addTeam({"team-1", "Platform", "PLT"});
        server.addProject({"proj-1", "Capture", "team-1"});
        server.addRefusedKey(QStringLiteral("lin_api_refused"));
        model = std::make_unique<LinearSettingsModel>(
            store, credentials, std::make_shared<LinearCurlTransport>(server.transportOptions()),
            LinearHosts::forTests());
    }

    std::unique_ptr<LinearConnectionSettingsView> makePage() {
        // The page receives the project list as it stands at this call, so tests create their
        // projects before calling `makePage()`.
        auto page = std::make_unique<LinearConnectionSettingsView>(*model, store.projects());
        page->resize(560, 640);
        // The page has to be shown because the tests use `isVisible()`, which stays false while an
        // ancestor is hidden.
        page->show();
        return page;
    }

    bool idle() {
        // Requests finish asynchronously, so run this after each action that starts one and assert
        // its result before reading what the request produced.
        return settingstest::waitFor([&] { return !model->isBusy(); });
    }

    // Submits a key and waits for the answer, whether accepted or refused; the caller checks which
    // it was. The field is checked before the wait because the key must leave the widget on the
    // click itself, not when the server answers.
    void connectWith(LinearConnectionSettingsView& page, const QString& key) {
        page.keyField()->setText(key);
        page.connectButton()->click();
        EXPECT_TRUE(page.keyField()->text().isEmpty());
        ASSERT_TRUE(idle());
    }

    // Order matters: the store's file lies in `directory`, and `model` holds on to the store, so
    // it is declared last and destroyed first.
    QTemporaryDir directory;
    NotebookStore store;
    FakeLinearServer server;
    std::shared_ptr<apptest::MemoryCredentialStore> credentials = std::make_shared<apptest::MemoryCredentialStore>();
    std::unique_ptr<LinearSettingsModel> model;
};

}  // namespace

// Follows the key field through one page's life: blank input, a refused key, an accepted key, a
// second sign-in and a disconnect.
TEST_F(LinearPageTest, KeyEntryConnectsAndHides) {
    auto page = makePage();
    QLineEdit* field = page->keyField();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(field->inputMethodHints().testFlags(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText));
    EXPECT_TRUE(field->isVisible());
    EXPECT_FALSE(page->accountPicker()->isVisible());
    // Whitespace alone counts as no key, just like an empty field.
    for (const QString& blank : {QString(), QStringLiteral("  \n ")}) {
        field->setText(blank);
        EXPECT_FALSE(page->connectButton()->isEnabled());
    }

    connectWith(*page, QStringLiteral("lin_api_refused"));
    // A refusal keeps the entry open for another try, with the error beside it.
    EXPECT_TRUE(field->isVisible());
    EXPECT_TRUE(page->errorLabel()->isVisible());
    EXPECT_EQ(page->errorLabel()->text(), LinearError(LinearError::Code::authentication).description());
    // Without an explicit format QLabel guesses, and text that looks like markup would be rendered
    // as rich text.
    EXPECT_EQ(page->errorLabel()->textFormat(), Qt::PlainText);

    // Uses the same page as the refusal, so this also proves that a success removes the earlier
    // error.
    connectWith(*page, kKey);
    EXPECT_FALSE(field->isVisible());
    EXPECT_FALSE(page->errorLabel()->isVisible());
    // The tracker's names, each in its own isolate.
    EXPECT_EQ(itemsOf(page->accountPicker()), (QStringList{"선택", kAccount}));
    // The new account is selected without a choice in the picker, and its teams are already loaded
    // by the time the model is idle.
    EXPECT_EQ(page->accountPicker()->currentText(), kAccount);
    EXPECT_EQ(itemsOf(page->teamPicker()), (QStringList{"선택", kTeam}));
    EXPECT_TRUE(page->disconnectButton()->isVisible());

    // Opened again for another account, the entry hides after the next connect.
    page->reauthenticateButton()->click();
    EXPECT_TRUE(field->isVisible());
    connectWith(*page, kKey);
    EXPECT_FALSE(field->isVisible());

    // Disconnected connections are not offered; "연결 해제" hides with the selection.
    page->disconnectButton()->click();
    // Read straight after the click with no wait, so the disconnect has to update the picker
    // synchronously.
    EXPECT_EQ(itemsOf(page->accountPicker()), (QStringList{"선택"}));
    EXPECT_FALSE(page->disconnectButton()->isVisible());
    // Having no account selected does not reopen the key entry by itself.
    EXPECT_FALSE(field->isVisible());
}

TEST_F(LinearPageTest, PickersSaveRuleBusyStateAndMappedProjects) {
    const QString id = QStringLiteral("0F0F0F0F-0000-4000-8000-000000000001");
    // Writes the connection straight to the store and its key under the same ID, skipping the
    // sign-in. The model picks it up at `reload()`.
    LinearConnections(store).saveLinearConnection(id, {"org-1", "Acme", "user-1", "Kim"});
    credentials->keys.insert(id, kKey);
    store.createProject(QStringLiteral("Design"), Destination{id, "org-1", "team-1", "proj-1"});
    // This connection ID was never saved, which is why the row for "Old" asks for a new sign-in
    // while "Design" reads as connected.
    store.createProject(QStringLiteral("Old"), Destination{"0F0F0F0F-0000-4000-8000-000000000002", "org-9", "t", "p"});
    model->reload();
    auto page = makePage();
    EXPECT_FALSE(page->keyField()->isVisible());
    // A stored connection is offered but not selected, unlike one that was just made through the
    // key entry.
    EXPECT_EQ(page->accountPicker()->currentText(), "선택");
    EXPECT_EQ(page->mappedRows(), (QStringList{quillstone::isolatedName("Design") + " · Linear 연결됨",
                                             quillstone::isolatedName("Old") + " · 재인증 필요"}));

    // While the team list is awaited the whole section is disabled.
    server.script(QStringLiteral("GlimmerpadTeams"), FakeLinearScript{.hold = true});
    choose(page->accountPicker(), kAccount);
    // The zero timeout makes the inner call a mere poll; the outer `waitFor` does the waiting.
    ASSERT_TRUE(settingstest::waitFor([&] { return server.waitForHeld(1, std::chrono::milliseconds(0)); }));
    EXPECT_FALSE(page->section()->isEnabled());
    EXPECT_TRUE(page->progress()->isVisible());
    // Clearing the script first keeps later team requests from being held; `release()` then lets
    // the waiting one finish.
    server.clearScripts();
    server.release();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(page->section()->isEnabled());
    EXPECT_FALSE(page->progress()->isVisible());

    choose(page->teamPicker(), kTeam);
    ASSERT_TRUE(idle());
    EXPECT_EQ(itemsOf(page->remoteProjectPicker()), (QStringList{"선택", "Capture"}));
    // A team alone is not enough: saving stays off until both project pickers have been used.
    EXPECT_FALSE(page->saveButton()->isEnabled());
    choose(page->localProjectPicker(), "Design");
    choose(page->remoteProjectPicker(), "선택");  // the placeholder counts as a choice
    EXPECT_TRUE(page->saveButton()->isEnabled());
    choose(page->remoteProjectPicker(), "Capture");

    EXPECT_FALSE(page->immediateNote()->isVisible());
    choose(page->policyPicker(), "캡처 저장 즉시 · 메모 없이");
    EXPECT_TRUE(page->immediateNote()->isVisible());
    // The policy reaches the model as soon as it is picked, before the save button is pressed.
    EXPECT_EQ(model->policy(), DeliveryPolicy::immediately);
    page->saveButton()->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(model->error(), std::nullopt);

    // The argument is a row position in `mappedRows()`: 0 is "Design", 1 is "Old".
    page->clearMapped(1);
    // Reads the projects from the store again, so the cleared destination must have been written
    // and not just removed from the page.
    for (const Project& project : store.projects())
        if (project.name == "Old") {
            EXPECT_EQ(project.destination(), std::nullopt);
        }
}

// Pictures of the page for looking at it; run on demand under a display:
//   GLIMMERPAD_SHOTS=/tmp/shots xvfb-run -a -s "-screen 0 1920x1080x24" glimmerpad_settings_tests
//     --gtest_also_run_disabled_tests --gtest_filter='*LinearPageScreenshots*'
TEST_F(LinearPageTest, DISABLED_LinearPageScreenshots) {
    const QString folder = qEnvironmentVariable("GLIMMERPAD_SHOTS", QStringLiteral("/tmp/glimmerpad-shots"));
    // Saving an image does not create missing folders, so the whole path is made first.
    QDir().mkpath(folder);
    auto shoot = [&](QWidget& page, const QString& name) {
        // One pass can post further layout and paint events; several passes let them settle before
        // the picture is taken.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_TRUE(page.grab().save(folder + "/" + name + ".png"));
    };
    {
        auto page = makePage();
        connectWith(*page, QStringLiteral("lin_api_refused"));
        // The connect emptied the field, so text is put back to picture a filled entry next to the
        // error.
        page->keyField()->setText(QStringLiteral("lin_api_typed"));
        shoot(*page, "linear-key-entry");
    }
    server.addTeam({"team-2", "디자인", "DSN"});
    server.addProject({"proj-2", "온보딩 개선", "team-1"});
    store.createProject(QStringLiteral("결제 화면"));
    {
        auto page = makePage();
        connectWith(*page, kKey);
        const QString id = model->connections()[0].id;
        // Sets the model directly instead of using the pickers; the remote project is set only
        // after the team's projects have loaded.
        model->setSelectedLocalProjectID(store.projects()[0].id);
        model->chooseTeam(QStringLiteral("team-1"));
        ASSERT_TRUE(idle());
        model->setSelectedRemoteProjectID(QStringLiteral("proj-1"));
        model->saveDestination();
        ASSERT_TRUE(idle());
        store.createProject(QStringLiteral("예전 프로젝트"),
                            Destination{"0F0F0F0F-0000-4000-8000-000000000002", "org-9", "t", "p"});
        Q_UNUSED(id);
    }
    // Built after "예전 프로젝트" was created, so the new page's project list includes that mapping too.
    auto page = makePage();
    model->setPolicy(DeliveryPolicy::immediately);
    shoot(*page, "linear-connected");
}
