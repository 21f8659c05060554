/*
 * Checks how record values are written as text and read back, how enumerations and errors compare,
 * and how text is folded for search. Most tests work on plain values; the one on enumerations also
 * opens an in-memory store to see a bad value come back through a query. Two policies for bad JSON
 * stand side by side: decoding an item snapshot throws, while a project's destination simply reads
 * as absent. Text form matters as much as content, since key order, letter case and omitted keys
 * are all compared.
 */
#include "store/record_mapping.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

using namespace quillstone;
using namespace storetest;

namespace {

// The four ids differ from one another, so a writer or reader that swapped two of them would fail
// the comparisons.
Destination sampleDestination(DeliveryPolicy policy = DeliveryPolicy::onFinalization) {
    return Destination{"C-1", "O-1", "T-1", "P-1", policy};
}

}  // namespace

TEST(Records, DestinationAndSnapshotJsonAreCompactInFieldOrderAndReadBack) {
    const Destination destination = sampleDestination();
    // The exact text is pinned, not just its meaning. A QJsonObject would write its keys sorted,
    // with policy ahead of projectID and teamID, and would not match.
    EXPECT_EQ(destination.toJson(),
              QStringLiteral(
                  R"({"connectionID":"C-1","organizationID":"O-1","teamID":"T-1","projectID":"P-1","policy":"onFinalization"})"));
    EXPECT_EQ(Destination::fromJson(destination.toJson()), destination);

    // The note mixes a line break, quotes, a backslash and a slash so that escaping has to survive
    // the round trip. An item without an asset leaves the key out instead of writing null.
    ItemSnapshot withoutAsset{"I-1", 3, std::nullopt, QStringLiteral("줄\n\"따옴표\" \\ /"), destination};
    const QString json = withoutAsset.toJson();
    EXPECT_FALSE(json.contains("assetID"));
    EXPECT_TRUE(json.startsWith(R"({"itemID":"I-1","revision":3,"note":)"));
    EXPECT_EQ(ItemSnapshot::fromJson(json), withoutAsset);

    ItemSnapshot withAsset = withoutAsset;
    withAsset.assetID = "A-1";
    EXPECT_TRUE(withAsset.toJson().contains(R"("revision":3,"assetID":"A-1","note":)"));
    EXPECT_EQ(ItemSnapshot::fromJson(withAsset.toJson()), withAsset);

    // Readers accept any key order, unknown keys and a null asset.
    const QString reordered = QStringLiteral(
        R"({"destination":{"policy":"manual","projectID":"P","teamID":"T","organizationID":"O","connectionID":"C","x":1},)"
        R"("note":"n","assetID":null,"revision":7,"itemID":"I","extra":[1]})");
    const ItemSnapshot read = ItemSnapshot::fromJson(reordered);
    EXPECT_EQ(read.revision, 7);
    EXPECT_FALSE(read.assetID.has_value());
    EXPECT_EQ(read.destination.policy, DeliveryPolicy::manual);
}

TEST(Records, SnapshotDecodingIsStrict) {
    const QString destination = sampleDestination().toJson();
    // From the third entry on, each text spoils one thing: a missing destination, a revision that
    // is a string or a fraction, or a wrong type for itemID, assetID or note. Null is fine for an
    // asset, as the test above shows, but not for a note.
    const QStringList bad = {
        "",
        "[]",
        R"({"itemID":"I","revision":1,"note":"n"})",
        R"({"itemID":"I","revision":"1","note":"n","destination":)" + destination + "}",
        R"({"itemID":"I","revision":1.5,"note":"n","destination":)" + destination + "}",
        R"({"itemID":7,"revision":1,"note":"n","destination":)" + destination + "}",
        R"({"itemID":"I","revision":1,"assetID":5,"note":"n","destination":)" + destination + "}",
        R"({"itemID":"I","revision":1,"note":null,"destination":)" + destination + "}",
    };
    for (const QString& json : bad) EXPECT_THROW(ItemSnapshot::fromJson(json), db::DecodingError) << json.toStdString();
}

TEST(Records, ProjectDestinationThatDoesNotDecodeIsAbsent) {
    const QStringList bad = {
        "not json",
        R"({"connectionID":"C","organizationID":"O","teamID":"T","policy":"manual"})",
        R"({"connectionID":"C","organizationID":"O","teamID":"T","projectID":"P","policy":"sometimes"})",
        R"({"connectionID":"C","organizationID":"O","teamID":"T","projectID":"P","policy":"Manual"})",
        R"({"connectionID":1,"organizationID":"O","teamID":"T","projectID":"P","policy":"manual"})",
    };
    for (const QString& json : bad) {
        // A project can be built around any text, because decoding happens when destination() is
        // called. A missing field, an unknown policy, a wrong letter case and a number for an id
        // all end in no value, without an exception.
        const Project project{"id", "name", std::nullopt, json};
        EXPECT_FALSE(project.destination().has_value()) << json.toStdString();
    }
    EXPECT_FALSE((Project{"id", "name", std::nullopt, std::nullopt}.destination().has_value()));
    const Project good{"id", "name", std::nullopt, sampleDestination(DeliveryPolicy::immediately).toJson()};
    EXPECT_EQ(good.destination(), sampleDestination(DeliveryPolicy::immediately));
}

TEST(Records, EnumerationsUseTheirExactCaseNames) {
    EXPECT_EQ(rawValue(TransferState::restoredReview), QStringLiteral("restoredReview"));
    EXPECT_EQ(rawValue(SourceKind::importedImage), QStringLiteral("importedImage"));
    EXPECT_EQ(transferStateFromRaw("ready"), TransferState::ready);
    EXPECT_FALSE(transferStateFromRaw("Ready").has_value());
    EXPECT_FALSE(sourceKindFromRaw("").has_value());
    EXPECT_EQ(deliveryPolicyFromRaw("immediately"), DeliveryPolicy::immediately);

    // A stored state with a capital letter does not read.
    NotebookStore store(":memory:");
    const Project project = store.createProject("p");
    const Work work = store.createWork(project.id, "w");
    const CaptureItem item = store.addItem(work.id, SourceKind::note, "", std::nullopt);
    // Plain SQL is used so that a state the enumeration cannot produce gets into the table. A
    // single such row makes the whole jobs() listing throw rather than being skipped.
    exec(store,
         "INSERT INTO transfer_jobs (id, itemID, intent, sourceRevision, snapshotJSON, state, restored) "
         "VALUES ('J', ?, 'x', 1, '{}', 'Ready', 0)",
         item.id);
    EXPECT_THROW(store.jobs(), db::DecodingError);
    // Only the letter case changes, and the same row now reads, which proves that nothing else in
    // it was at fault.
    exec(store, "UPDATE transfer_jobs SET state='ready'");
    ASSERT_EQ(store.jobs().size(), 1u);
    EXPECT_EQ(store.jobs()[0].state, TransferState::ready);
}

// Equality looks at the identifier of a notFound error, which is how other tests tell which object
// was missing. The message leaves the identifier out, so two unequal errors can read the same.
TEST(Records, StoreErrorsCompareByCaseAndNotFoundIdentifier) {
    EXPECT_TRUE(StoreError::notFound("a") == StoreError::notFound("a"));
    EXPECT_FALSE(StoreError::notFound("a") == StoreError::notFound("b"));
    EXPECT_EQ(StoreError::notFound("a").description(), StoreError::notFound("b").description());
    EXPECT_EQ(StoreError::notFound("a").description(),
              QStringLiteral("항목을 찾을 수 없습니다. 보관함을 다시 열어 주세요."));
    EXPECT_FALSE(code(StoreError::Code::invalidName) == code(StoreError::Code::invalidOrder));
    EXPECT_EQ(code(StoreError::Code::pendingCapture).description(),
              QStringLiteral("이미지 저장을 마친 뒤 다시 시도해 주세요."));
    EXPECT_STREQ(code(StoreError::Code::invalidName).what(), "이름을 1~200자로 입력해 주세요.");
}

TEST(Records, SearchFoldingIgnoresCaseDiacriticsAndComposition) {
    EXPECT_EQ(NotebookStore::searchable("Café"), NotebookStore::searchable("CAFE"));
    EXPECT_EQ(NotebookStore::searchable("cafe"), QStringLiteral("cafe"));
    // Hangul written as conjoining jamo folds like the precomposed syllable.
    EXPECT_EQ(NotebookStore::searchable(QString::fromUtf8("\u1112\u1161\u11AB")), QString::fromUtf8("\uD55C"));
    EXPECT_EQ(NotebookStore::searchable(""), QString());
}
