/*
 * Checks how the JSON of deliveries is read: a plan yields its entries, and an upload list is
 * accepted or refused as a whole. Unsuitable input must end in DeliveryJsonError and not in a
 * partial result.
 */
#include "backup/delivery_json_reading.h"

#include <gtest/gtest.h>

using namespace quillstone;

namespace {

const QString kDestination =
    R"({"connectionID":"C","organizationID":"O","teamID":"T","projectID":"P","policy":"manual"})";

// The extra text follows the entries directly, so it must bring its own leading comma, as in
// ,"future":1.
QString plan(const QString& entries, const QString& extra = {}) {
    return R"({"kind":"createIssue","destination":)" + kDestination + R"(,"title":"t","entries":)" + entries + extra
        + "}";
}

}  // namespace

TEST(DeliveryJsonReading, PlansAndUploads) {
    // A null owner and an unknown key are accepted, and an entry may go without an assetID.
    const auto entries = decodeDeliveryPlanEntries(
        plan(R"([{"itemID":"I1","revision":2,"assetID":"A1","note":"n"},{"itemID":"I2","revision":1,"note":""}])",
             R"(,"ownerJobID":null,"future":1)"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].assetID, QStringLiteral("A1"));
    EXPECT_FALSE(entries[1].assetID.has_value());
    EXPECT_TRUE(decodeDeliveryPlanEntries(plan("[]")).empty());

    // An item snapshot is not a plan.
    const QString snapshot = R"({"itemID":"I","revision":3,"assetID":"A","note":"x","destination":)" + kDestination + "}";
    EXPECT_THROW(decodeDeliveryPlanEntries(snapshot), DeliveryJsonError);

    // Among the rows are a missing revision, a revision of 1.5, an unknown kind and policy, and a
    // number where parentIssueID needs another type.
    const std::vector<QString> badPlans = {
        "", "[]", "not json", plan("{}"), plan(R"([{"itemID":"I","note":""}])"),
        plan(R"([{"itemID":"I","revision":1.5,"note":""}])"), plan("[]").replace("createIssue", "sendFax"),
        plan("[]").replace("\"manual\"", "\"never\""), plan("[]", R"(,"parentIssueID":7)"),
    };
    for (const QString& json : badPlans) EXPECT_THROW(decodeDeliveryPlanEntries(json), DeliveryJsonError) << json.toStdString();

    EXPECT_NO_THROW(decodeDeliveryUploads("[]"));
    EXPECT_NO_THROW(decodeDeliveryUploads(R"([{"itemID":"I","revision":1,"sha256":"h","assetURL":"u"}])"));
    EXPECT_THROW(decodeDeliveryUploads("{}"), DeliveryJsonError);
    EXPECT_THROW(decodeDeliveryUploads(R"([{"itemID":"I","revision":1,"sha256":"h"}])"), DeliveryJsonError);
}
