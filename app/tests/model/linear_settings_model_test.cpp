// The Linear settings model against a library file, an in-memory key store
// and the fake tracker on 127.0.0.1.
#include "model/delivery/linear_settings_model.h"

#include "fake_linear_server.h"
#include "linear/linear_error.h"
#include "memory_credential_store.h"
#include "model_fixture.h"
#include "settings_test_support.h"
#include "store/notebook_store.h"
#include "store/store_error.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace glimmerpad;
using namespace quillstone;
using quillstone::testing::FakeLinearScript;
using quillstone::testing::FakeLinearServer;

namespace {

const QString kKey = QStringLiteral("lin_api_fake_key");
// The name under which the fake server scripts and counts the team-list lookup. Tests use it to
// make that lookup fail, to hold it, or to prove that it was not reached.
const QString kTeams = QStringLiteral("GlimmerpadTeams");
const LinearAccount kAccount{"org-1", "Acme", "user-1", "Kim"};

class LinearSettingsModelTest : public ::testing::Test {
protected:
    // The store opens a file inside the temporary directory, so the directory has to be
    // initialised first. The server gets its account, team and project before any test body runs,
    // which lets a plain connect succeed without further setup.
    LinearSettingsModelTest() : store(directory.filePath("notebook.sqlite")) {
        server.setAccount(kAccount);
        server.addTeam({"team-1", "Platform", "PLT"});
        server.addProject({"proj-1", "Capture", "team-1"});
        model = makeModel();
    }

    std::unique_ptr<LinearSettingsModel> makeModel() {
        return std::make_unique<LinearSettingsModel>(
            store, credentials, std::make_shared<LinearCurlTransport>(server.transportOptions()),
            LinearHosts::forTests());
    }

    // Starts an operation and waits until it has ended.
    template <class F>
    void run(F&& operation) {
        // The counter is read before the operation starts, so one that ends at once, such as a
        // connect with an unusable key, still counts as finished. A failed ASSERT here leaves only
        // this helper, and the calling test goes on.
        const int before = model->finishedOperations();
        operation();
        ASSERT_TRUE(settingstest::waitFor([&] { return model->finishedOperations() > before; }));
        EXPECT_FALSE(model->isBusy());
    }

    // Order matters in these members: they are destroyed in reverse, so the model goes before the
    // key store, server and notebook store it works with, and the folder is removed after the
    // store has closed its file.
    QTemporaryDir directory;
    NotebookStore store;
    FakeLinearServer server;
    std::shared_ptr<apptest::MemoryCredentialStore> credentials = std::make_shared<apptest::MemoryCredentialStore>();
    std::unique_ptr<LinearSettingsModel> model;

    // Reads the store instead of the model, so a test sees what was really saved. An unknown
    // project and a project without a destination both give nullopt.
    std::optional<Destination> destinationOf(const QString& projectID) {
        for (const Project& project : store.projects())
            if (project.id == projectID) return project.destination();
        return std::nullopt;
    }
};

QString text(LinearError::Code code) { return LinearError(code).description(); }

}  // namespace

TEST_F(LinearSettingsModelTest, UnusableKeysFailBeforeAnyRequest) {
    // Four ways to be unusable: empty, nothing but white space, a line break inside the key, and
    // 4097 characters. White space around a good key is no reason to refuse it, as the connect
    // test below shows.
    for (const QString& key : {QString(), QStringLiteral("  \n\t "), QStringLiteral("lin_api\nfake"),
                               QString(4097, QLatin1Char('k'))}) {
        // Cut to 20 characters so that the 4097-character key does not flood the failure output.
        SCOPED_TRACE(key.left(20).toStdString());
        run([&] { model->connect(key); });
        EXPECT_EQ(model->error(), text(LinearError::Code::authentication));
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(model->connections().empty());
    EXPECT_TRUE(credentials->keys.isEmpty());
}

// Without a network the tracker cannot be reached: the settings say so, and
// nothing is kept.
TEST_F(LinearSettingsModelTest, AnUnreachableServerIsSaidToBeOutOfReach) {
    LinearCurlOptions options = server.transportOptions();
    // In curl's connect-to form the empty host and port in front match every request, so each one
    // is sent to port 1 on this machine whatever host its URL names.
    options.connectTo = {QByteArrayLiteral("::127.0.0.1:1")};  // nothing listens there
    // The replacement shares the fixture's store and key store, so the checks below would see
    // anything it kept.
    model = std::make_unique<LinearSettingsModel>(store, credentials, std::make_shared<LinearCurlTransport>(options),
                                                  LinearHosts::forTests());
    run([&] { model->connect(kKey); });
    EXPECT_EQ(model->error(), QStringLiteral("Linear 서버에 연결하지 못했습니다. 네트워크 연결을 확인하고 잠시 뒤 다시 "
                                             "시도해 주세요."));
    EXPECT_TRUE(model->connections().empty());
    EXPECT_TRUE(credentials->keys.isEmpty());
}

TEST_F(LinearSettingsModelTest, ConnectSelectsAndRenewalKeepsTheIdentifier) {
    QSignalSpy didChange(model.get(), &LinearSettingsControlling::didChange);
    model->setSelectedLocalProjectID(QStringLiteral("local"));
    run([&] { model->connect(QStringLiteral("  ") + kKey + QStringLiteral("\n")); });
    EXPECT_EQ(model->error(), std::nullopt);
    ASSERT_EQ(model->connections().size(), 1u);
    const LinearConnection first = model->connections()[0];
    EXPECT_EQ(first.organizationName, "Acme");
    EXPECT_TRUE(first.enabled);
    EXPECT_EQ(model->selectedConnectionID(), first.id);
    EXPECT_EQ(model->teams(), (std::vector<LinearTeam>{{"team-1", "Platform", "PLT"}}));
    // Connecting loads the teams but chooses none, and projects are listed per team, so this list
    // is still empty.
    EXPECT_TRUE(model->projects().empty());
    EXPECT_EQ(model->selectedLocalProjectID(), QStringLiteral("local"));
    EXPECT_EQ(didChange.count(), 1);
    // The key is kept exactly as typed.
    EXPECT_EQ(credentials->keys.value(first.id), QStringLiteral("  ") + kKey + QStringLiteral("\n"));

    // Disconnecting ends before the call returns, so the checks follow without run(). The row
    // stays, disabled, and its key is deleted; keeping the row is what lets the next connect find
    // the same identifier.
    model->disconnect(first.id);
    EXPECT_FALSE(model->connections()[0].enabled);
    EXPECT_TRUE(credentials->keys.isEmpty());
    EXPECT_EQ(model->selectedConnectionID(), std::nullopt);

    // The same account again, renamed meanwhile: the disabled row is renewed.
    server.setAccount({"org-1", "Acme Corp", "user-1", "Kim"});
    run([&] { model->connect(kKey); });
    ASSERT_EQ(model->connections().size(), 1u);
    EXPECT_EQ(model->connections()[0].id, first.id);
    EXPECT_EQ(model->connections()[0].organizationName, "Acme Corp");
    EXPECT_TRUE(model->connections()[0].enabled);
    EXPECT_EQ(credentials->keys.value(first.id), kKey);
    // One notice each for the connect, the disconnect and the renewal makes three. Setting the
    // local project before the first connect added none, as the count of 1 after it shows.
    EXPECT_EQ(didChange.count(), 3);
}

TEST_F(LinearSettingsModelTest, RenewingAnotherAccountsConnectionIsRefused) {
    const QString other = QStringLiteral("0F0F0F0F-0000-4000-8000-000000000001");
    // The row is written past the model, which therefore has to reload before it knows the
    // connection. It belongs to org-2, while the server answers for org-1.
    LinearConnections(store).saveLinearConnection(other, {"org-2", "Other", "user-1", "Kim"});
    credentials->keys.insert(other, QStringLiteral("old key"));
    model->reload();

    run([&] { model->connect(kKey, other); });
    EXPECT_EQ(model->error(), text(LinearError::Code::destinationMismatch));
    // No team lookup means the refusal comes as soon as the account is known, before the stored
    // key or the row is touched.
    EXPECT_EQ(server.count(kTeams), 0);
    EXPECT_EQ(credentials->keys.value(other), QStringLiteral("old key"));
    EXPECT_EQ(model->connections()[0].organizationID, "org-2");
}

TEST_F(LinearSettingsModelTest, FailuresBeforeTheRowIsWrittenLeaveNoKey) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // Left empty when the case asks for some error but does not fix its text.
        QString error;
    };
    // The two cases stop a first connect at different depths: the team list fails after the
    // account was read, the registry write after both lookups. The write trigger is not removed
    // again, so that case has to stay last; the scripted failure is cleared after each round.
    const std::vector<Case> cases{
        {"team list", [&] { server.script(kTeams, FakeLinearScript{.status = 500}); },
         LinearSettingsModel::unreachableText()},
        {"registry write",
         [&] {
             modeltest::failWrites(store, "linear_connections", "INSERT");
         },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        run([&] { model->connect(kKey); });
        ASSERT_TRUE(model->error().has_value());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(model->error(), c.error);
        }
        EXPECT_TRUE(credentials->keys.isEmpty());
        EXPECT_TRUE(model->connections().empty());
        EXPECT_EQ(model->selectedConnectionID(), std::nullopt);
        server.clearScripts();
    }
}

TEST_F(LinearSettingsModelTest, AFailedRenewalKeepsTheNewKey) {
    run([&] { model->connect(kKey); });
    const QString id = model->connections()[0].id;
    // The first connect already stored kKey, so another value is put in its place. Without it the
    // last check could not tell a renewed key from the one left by the first connect.
    credentials->keys.insert(id, QStringLiteral("old key"));
    // The second connect finds the row of the same account and renews it, so an UPDATE has to fail
    // here where a first connect would need an INSERT. The new key staying in place shows that it
    // is stored before the row and is not taken back.
    modeltest::failWrites(store, "linear_connections", "UPDATE");
    run([&] { model->connect(kKey); });
    ASSERT_TRUE(model->error().has_value());
    EXPECT_EQ(credentials->keys.value(id), kKey);
}

TEST_F(LinearSettingsModelTest, ChooseAndSaveADestination) {
    const Project local = store.createProject(QStringLiteral("Local"));
    run([&] { model->connect(kKey); });
    const QString id = model->connections()[0].id;

    // Choosing a team outside the list, or with no connection, changes nothing.
    model->chooseTeam(QStringLiteral("team-x"));
    EXPECT_EQ(model->selectedTeamID(), std::nullopt);

    run([&] { model->chooseConnection(id); });
    EXPECT_EQ(model->teams().size(), 1u);
    run([&] { model->chooseTeam(QStringLiteral("team-1")); });
    EXPECT_EQ(model->projects(), (std::vector<LinearProject>{{"proj-1", "Capture"}}));

    // Created after the connect and the choices, so it counts just the save and the clearing that
    // follow.
    QSignalSpy didChange(model.get(), &LinearSettingsControlling::didChange);
    model->setSelectedLocalProjectID(local.id);
    model->setSelectedRemoteProjectID(QStringLiteral("proj-1"));
    model->setPolicy(DeliveryPolicy::onFinalization);
    // Both calls run before run() begins to wait, so the policy changes while the save is still
    // under way. The stored row keeps onFinalization, which shows that a save works with the
    // values it took at its start.
    run([&] {
        model->saveDestination();
        model->setPolicy(DeliveryPolicy::immediately);  // after the start: not saved
    });
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_EQ(didChange.count(), 1);
    EXPECT_EQ(destinationOf(local.id),
              (Destination{id, "org-1", "team-1", "proj-1", DeliveryPolicy::onFinalization}));

    model->clearDestination(local.id);
    EXPECT_EQ(destinationOf(local.id), std::nullopt);
    EXPECT_EQ(didChange.count(), 2);

    // Disconnecting keeps the team and tracker-project choices.
    model->disconnect(id);
    EXPECT_TRUE(model->teams().empty());
    EXPECT_EQ(model->selectedTeamID(), QStringLiteral("team-1"));
    EXPECT_EQ(model->selectedRemoteProjectID(), QStringLiteral("proj-1"));

    // A disabled, unknown or empty connection: the authentication text.
    for (const QString& choice : {id, QStringLiteral("0F0F0F0F-0000-4000-8000-000000000009"), QString()}) {
        run([&] { model->chooseConnection(choice); });
        EXPECT_EQ(model->error(), text(LinearError::Code::authentication));
        // The selection moves to the choice although the lookup failed, so a selected identifier
        // does not prove that the connection can be used.
        EXPECT_EQ(model->selectedConnectionID(), choice);
    }
    // Unlike choosing, disconnecting an unknown connection fails in the store and reports the
    // store's own text, at once.
    model->disconnect(QStringLiteral("0F0F0F0F-0000-4000-8000-000000000009"));
    EXPECT_EQ(model->error(), StoreError::notFound("0F0F0F0F-0000-4000-8000-000000000009").description());
}

TEST_F(LinearSettingsModelTest, AccountChangedBehindAConnectionIsAMismatch) {
    run([&] { model->connect(kKey); });
    // The organisation stays the same and only the user differs, so a match on the organisation
    // alone would let this pass. The teams loaded by the connect are dropped as well.
    server.setAccount({"org-1", "Acme", "user-2", "Lee"});
    run([&] { model->chooseConnection(model->connections()[0].id); });
    EXPECT_EQ(model->error(), text(LinearError::Code::destinationMismatch));
    EXPECT_TRUE(model->teams().empty());
}

TEST_F(LinearSettingsModelTest, OperationsWhileBusyDoNothingAndADroppedModelPublishesNothing) {
    run([&] { model->connect(kKey); });
    const QString id = model->connections()[0].id;
    server.script(kTeams, FakeLinearScript{.hold = true});
    model->chooseConnection(id);
    // With a timeout of zero waitForHeld merely asks whether a request is held and leaves the
    // waiting to waitFor. From here on the model is certain to be in the middle of its team
    // lookup.
    ASSERT_TRUE(settingstest::waitFor([&] { return server.waitForHeld(1, std::chrono::milliseconds(0)); }));
    EXPECT_TRUE(model->isBusy());
    model->connect(kKey);
    model->disconnect(id);
    model->saveDestination();
    EXPECT_TRUE(model->connections()[0].enabled);
    // One account lookup came from the first connect and one from chooseConnection. Had the
    // connect during the busy time been accepted, there would be three.
    EXPECT_EQ(server.count(QStringLiteral("GlimmerpadAccount")), 2);

    // The library is switched while the lookup waits: the result goes nowhere.
    QSignalSpy didChange(model.get(), &LinearSettingsControlling::didChange);
    // The spy above had to be attached while the model was alive, and it stays readable after the
    // model is gone.
    model.reset();
    server.release();
    // The first connect and the held lookup make two team requests. Waiting until the last one has
    // a status, and then handling pending events, gives a late result its chance to arrive before
    // the count is checked.
    ASSERT_TRUE(settingstest::waitFor([&] { return server.count(kTeams) == 2 && server.requests().back().status != 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(didChange.count(), 0);
}
