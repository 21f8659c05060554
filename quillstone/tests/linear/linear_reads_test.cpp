// Reads against the fake tracker: account, listings, destination checks, objects.
#include "fake_linear_server.h"
#include "linear_test_support.h"

using namespace quillstone;
using namespace quillstone::testing;
using namespace lineartest;

namespace {

using Code = LinearError::Code;

// Each test starts from the same account, five teams and four projects held by a fake server of
// its own. Tests get a client from that server, or build one on its transport options, and judge
// it both by the values it returns and by the number of requests the server counted.
class LinearReads : public ::testing::Test {
protected:
    // Two entries a page force the client to page: five teams take three requests (2 + 2 + 1) and
    // the three projects of team-4 take two (2 + 1).
    LinearReads() : server(FakeLinearServer::Options{.pageSize = 2}) {
        server.setAccount({"org-1", "Org", "user-1", "User"});
        for (int i = 1; i <= 5; ++i) server.addTeam({QString("team-%1").arg(i), QString("Team %1").arg(i), "T"});
        for (int i = 1; i <= 3; ++i) server.addProject({QString("project-%1").arg(i), "P", "team-4"});
        // This project exists, but under team-1, so a listing of team-4 must not contain it.
        server.addProject({"project-x", "X", "team-1"});
    }
    // Runs after every test body, so a request the fake did not expect fails the test that sent
    // it. The message indexes the list only when the check fails, that is, when the list is not
    // empty.
    ~LinearReads() override { EXPECT_TRUE(server.unexpected().empty()) << server.unexpected()[0].unexpected.toStdString(); }

    // The defaults name a reachable destination whose team and project both sit on the second page
    // of their listings, so a check that read only first pages would reject it.
    Destination destination(const QString& org = "org-1", const QString& team = "team-4",
                            const QString& project = "project-3") {
        return {"conn", org, team, project, DeliveryPolicy::manual};
    }

    FakeLinearServer server;
};

}  // namespace

TEST_F(LinearReads, AccountAndEveryPageOfTeamsAndProjects) {
    LinearClient client = server.client();
    EXPECT_EQ(client.account({}), (LinearAccount{"org-1", "Org", "user-1", "User"}));
    std::vector<LinearTeam> teams = client.teams({});
    ASSERT_EQ(teams.size(), 5u);
    // The fifth team arrives alone on the third page, which also shows that page order is kept.
    EXPECT_EQ(teams[4], (LinearTeam{"team-5", "Team 5", "T"}));
    EXPECT_EQ(server.count("GlimmerpadTeams"), 3);
    EXPECT_EQ(client.projects("team-4", {}).size(), 3u);
    EXPECT_EQ(server.count("GlimmerpadProjects"), 2);
    EXPECT_EQ(linearErrorOf([&] { client.projects("team-gone", {}); }), LinearError(Code::notFound));
}

TEST_F(LinearReads, VerifyDestinationRequestCounts) {
    struct Case {
        const char* name;
        Destination destination;
        std::optional<LinearError> expected;
        // These are the requests one check adds, not totals: the server's counters keep running
        // across the cases.
        int teams, projects;  // requests of each listing
    };
    // The counts show the order of the checks: account, then teams, then projects, stopping at the
    // first mismatch. A wrong organisation costs no listing. The reachable case still reads three
    // team pages although team-4 is on the second, so the listing is read to its end before the
    // team is looked up.
    const std::vector<Case> cases = {
        {"reachable", destination(), std::nullopt, 3, 2},
        {"organisation differs in case", destination("ORG-1"), LinearError(Code::destinationMismatch), 0, 0},
        {"removed team", destination("org-1", "team-9"), LinearError(Code::destinationMismatch), 3, 0},
        {"project of another team", destination("org-1", "team-4", "project-x"),
         LinearError(Code::destinationMismatch), 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int teamsBefore = server.count("GlimmerpadTeams");
        int projectsBefore = server.count("GlimmerpadProjects");
        int accountsBefore = server.count("GlimmerpadAccount");
        if (c.expected)
            EXPECT_EQ(linearErrorOf([&] { server.client().verifyDestination(c.destination, {}); }), c.expected);
        else
            EXPECT_NO_THROW(server.client().verifyDestination(c.destination, {}));
        EXPECT_EQ(server.count("GlimmerpadAccount") - accountsBefore, 1);
        EXPECT_EQ(server.count("GlimmerpadTeams") - teamsBefore, c.teams);
        EXPECT_EQ(server.count("GlimmerpadProjects") - projectsBefore, c.projects);
    }
    // A failure inside a listing propagates.
    server.script("GlimmerpadTeams", {.status = 429, .retryAfter = "9"}, server.count("GlimmerpadTeams") + 2);
    // The scripted 429 is aimed at the second team page from here: the cases above made 9 team
    // requests, so it is request 11. The caller must see the rate limit with its 9, not a
    // destination mismatch.
    EXPECT_EQ(linearErrorOf([&] { server.client().verifyDestination(destination(), {}); }), LinearError::rateLimited(9));
}

TEST_F(LinearReads, IssuesByIdOrIdentifierAndComments) {
    // The issue is stored with a capital ID while the comment below refers to it in small letters,
    // so the lookups have to match across case.
    server.addIssue({"AAAAAAAA-0000-4000-8000-000000000001", "T-7", "https://linear.test/i/T-7", "Title", std::nullopt,
                     "team-4", std::nullopt});
    server.addComment({"BBBBBBBB-0000-4000-8000-000000000001", "", "https://linear.test/c/1",
                       "aaaaaaaa-0000-4000-8000-000000000001"});
    LinearClient client = server.client();
    LinearIssue byId = client.issue("AAAAAAAA-0000-4000-8000-000000000001", {});
    EXPECT_EQ(byId, client.issue("T-7", {}));
    // The client hands out the ID in small letters whatever case was stored or asked for.
    EXPECT_EQ(byId.id, "aaaaaaaa-0000-4000-8000-000000000001");
    EXPECT_EQ(byId.description, std::nullopt);
    EXPECT_EQ(byId.projectID, std::nullopt);
    EXPECT_EQ(client.comment("bbbbbbbb-0000-4000-8000-000000000001", {}).issue, byId);
    // An unknown identifier is notFound, whereas an answer whose issue is null, as tampered below,
    // counts as a malformed response.
    EXPECT_EQ(linearErrorOf([&] { client.issue("T-8", {}); }), LinearError(Code::notFound));

    server.script("GlimmerpadIssue", {.tamper = [](QJsonObject& data) { data["issue"] = QJsonValue(); }});
    EXPECT_EQ(linearErrorOf([&] { client.issue("T-7", {}); }), LinearError(Code::invalidResponse));
    // The comment outlives its issue here. Reading it then gives invalidResponse rather than
    // notFound, because the comment itself was found.
    server.deleteIssue("aaaaaaaa-0000-4000-8000-000000000001");
    EXPECT_EQ(linearErrorOf([&] { client.comment("BBBBBBBB-0000-4000-8000-000000000001", {}); }),
              LinearError(Code::invalidResponse));
}

// The client is built by hand because it needs a key other than the one the fake accepts;
// transport and hosts stay the usual test ones.
TEST_F(LinearReads, RefusedKeyIsAuthentication) {
    server.addRefusedKey("lin_api_revoked");
    LinearClient client("lin_api_revoked", std::make_shared<LinearCurlTransport>(server.transportOptions()),
                        LinearHosts::forTests());
    EXPECT_EQ(linearErrorOf([&] { client.account({}); }), LinearError(Code::authentication));
}
