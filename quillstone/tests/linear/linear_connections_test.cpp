// The connection registry and project destinations on a library file.
#include "linear_test_support.h"

#include "linear/linear_connections.h"
#include "store/store_error.h"

#include <QTemporaryDir>

using namespace quillstone;
using namespace lineartest;

namespace {

// The letters are in upper case so that the destination test can present the same identifier in
// lower case and see it refused.
const QString kID = "0F0F0F0F-0000-4000-8000-000000000001";
const QString kOtherID = "0F0F0F0F-0000-4000-8000-000000000002";

class LinearConnectionsTest : public ::testing::Test {
protected:
    // The registry gets a function that reads the clock member at each call, so a test moves time
    // by assigning to clock. The function captures this, which ties it to the fixture's lifetime.
    LinearConnectionsTest()
        : store(directory.filePath("library.sqlite")), connections(store, [this] { return clock; }) {}

    // Gives back the StoreError that fn throws. No exception and an exception of another type both
    // yield nullopt, so comparing with an expected error fails in either case.
    template <class F>
    std::optional<StoreError> storeErrorOf(F&& fn) {
        try {
            fn();
        } catch (const StoreError& error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }

    // Declared first and so destroyed last: the store is gone before the directory that holds its
    // file is removed. The registry, built on the store, must come after it for the same reason.
    QTemporaryDir directory;
    NotebookStore store;
    QDateTime clock = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    LinearConnections connections;
};

}  // namespace

TEST_F(LinearConnectionsTest, SaveDisableAndEnableAgain) {
    EXPECT_TRUE(connections.linearConnections().empty());
    // The lower case "alpha" is saved before "Beta", so neither insertion order nor a sort that
    // ignores case would give the order expected below.
    LinearConnection first = connections.saveLinearConnection(kID, {"org", "alpha", "user", "Kim"});
    connections.saveLinearConnection(kOtherID, {"org2", "Beta", "user", "Lee"});
    // Byte order: upper case first.
    std::vector<LinearConnection> rows = connections.linearConnections();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].organizationName, "Beta");
    // What the save returned must equal what is read back, the time of verification included.
    EXPECT_EQ(rows[1], first);
    EXPECT_TRUE(first.enabled);

    connections.disableLinearConnection(kID);
    // Disabling keeps the row in the list and only clears its flag.
    EXPECT_FALSE(connections.linearConnections()[1].enabled);
    // Moving the clock lets the check on verifiedAt tell a refreshed time from the one stored by
    // the first save.
    clock = clock.addSecs(60);
    // Saving under a known identifier, with the same organisation and user, updates that row: the
    // names are replaced and it is enabled again, without a second row appearing.
    LinearConnection again = connections.saveLinearConnection(kID, {"org", "alpha renamed", "user", "Kim Lee"});
    EXPECT_TRUE(again.enabled);
    EXPECT_EQ(again.verifiedAt, clock);
    EXPECT_EQ(connections.linearConnections().size(), 2u);
    EXPECT_EQ(connections.linearConnections()[1], again);
}

TEST_F(LinearConnectionsTest, RefusalsChangeNothing) {
    connections.saveLinearConnection(kID, {"org", "Org", "user", "Kim"});
    // The row is disabled beforehand so that a refused save that still enabled it would show in
    // the final comparison.
    connections.disableLinearConnection(kID);
    const std::vector<LinearConnection> before = connections.linearConnections();

    // A connection stays bound to its first organisation and user identifiers; only the names may
    // change. The comparison is exact, so "ORG" is not "org".
    auto mismatch = linearErrorOf([&] { connections.saveLinearConnection(kID, {"org", "Org", "user-2", "Kim"}); });
    EXPECT_EQ(mismatch, LinearError(LinearError::Code::destinationMismatch));
    mismatch = linearErrorOf([&] { connections.saveLinearConnection(kID, {"ORG", "Org", "user", "Kim"}); });
    EXPECT_EQ(mismatch, LinearError(LinearError::Code::destinationMismatch));
    EXPECT_EQ(storeErrorOf([&] { connections.saveLinearConnection("abc", {"o", "O", "u", "U"}); }),
              StoreError(StoreError::Code::invalidDestination));
    EXPECT_EQ(storeErrorOf([&] { connections.disableLinearConnection(kOtherID); }), StoreError::notFound(kOtherID));
    EXPECT_EQ(connections.linearConnections(), before);
}

TEST_F(LinearConnectionsTest, ProjectDestinations) {
    connections.saveLinearConnection(kID, {"org", "Org", "user", "Kim"});
    connections.saveLinearConnection(kOtherID, {"org2", "Org2", "user", "Kim"});
    connections.disableLinearConnection(kOtherID);
    Project project = store.createProject("Project");
    // Reads the project afresh from the store each time, so the checks see what was stored and not
    // the local copy made at creation.
    auto destinationOf = [&] {
        for (const Project& p : store.projects())
            if (p.id == project.id) return p.destinationJSON;
        return std::optional<QString>();
    };
    const Destination good{kID, "org", "team", "proj", DeliveryPolicy::immediately};
    connections.setProjectDestination(project.id, good);
    EXPECT_EQ(destinationOf(), good.toJson());

    const StoreError invalid(StoreError::Code::invalidDestination);
    // Each row spoils one thing in an otherwise acceptable destination. The first shows that
    // connection identifiers are matched by case.
    const std::vector<std::pair<const char*, Destination>> refused = {
        {"unknown connection", {kID.toLower(), "org", "team", "proj", DeliveryPolicy::manual}},
        {"disabled connection", {kOtherID, "org2", "team", "proj", DeliveryPolicy::manual}},
        {"other organisation", {kID, "org2", "team", "proj", DeliveryPolicy::manual}},
        {"empty team", {kID, "org", "", "proj", DeliveryPolicy::manual}},
        {"empty project", {kID, "org", "team", "", DeliveryPolicy::manual}},
    };
    for (const auto& [name, destination] : refused) {
        EXPECT_EQ(storeErrorOf([&] { connections.setProjectDestination(project.id, destination); }), invalid) << name;
        // A refusal must leave the earlier destination in place, not clear it.
        EXPECT_EQ(destinationOf(), good.toJson()) << name;
    }
    connections.setProjectDestination(project.id, std::nullopt);
    EXPECT_EQ(destinationOf(), std::nullopt);
    // Clearing a destination that is already empty is no error.
    connections.setProjectDestination(project.id, std::nullopt);
    EXPECT_EQ(destinationOf(), std::nullopt);

    Project trashed = store.createProject("Trashed");
    store.trashProject(trashed.id);
    // The destination itself is valid, so the refusal comes from the project: one in the trash
    // counts as not found.
    EXPECT_EQ(storeErrorOf([&] { connections.setProjectDestination(trashed.id, good); }), StoreError::notFound(trashed.id));
}
