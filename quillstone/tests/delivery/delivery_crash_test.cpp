// A delivery killed at each of its steps, in a separate process, still ends
// with exactly one issue on the tracker once the library is opened again.
#include "delivery_test_support.h"

#include "delivery/delivery_resolution.h"

#include <QProcess>
#include <set>

using namespace deliverytest;

namespace {

// One step at which the helper process is killed. The script applies to the given occurrence of
// the operation, and afterRecovery is the job's state once interrupted transfers have been
// recovered but before a new pass runs.
struct CrashCase {
    const char* name;
    QString operation;
    int occurrence;
    FakeLinearScript script;
    TransferState afterRecovery;
    bool needsReplacement;  // the create never reached the tracker
};

class DeliveryCrashTest : public ::testing::TestWithParam<int> {};

// Holding a request keeps the sender waiting for its answer, so the kill falls within that step.
// Before the create, the job can go back to preparing; once the create is under way its result is
// unknown, whether or not the tracker applied it. "second upload" holds occurrence 2, when the
// first image is already recorded.
std::vector<CrashCase> crashCases() {
    const QString upload = QStringLiteral("GlimmerpadUpload");
    const QString create = QStringLiteral("GlimmerpadIssueCreate");
    return {
        {"account read", QStringLiteral("GlimmerpadAccount"), 1, {.hold = true}, TransferState::preparing, false},
        {"upload mutation", upload, 1, {.hold = true}, TransferState::preparing, false},
        {"image PUT", FakeLinearServer::kPut, 1, {.hold = true}, TransferState::preparing, false},
        {"second upload", upload, 2, {.hold = true}, TransferState::preparing, false},
        {"create before applying", create, 1, {.hold = true, .apply = false}, TransferState::outcomeUnknown, true},
        {"create after applying", create, 1, {.hold = true}, TransferState::outcomeUnknown, false},
    };
}

}  // namespace

TEST_P(DeliveryCrashTest, KilledDeliveryEndsWithExactlyOneIssue) {
    const CrashCase c = crashCases().at(static_cast<std::size_t>(GetParam()));
    SCOPED_TRACE(c.name);
    FakeLinearServer server;
    QTemporaryDir dir;
    QString jobID;
    {
        // This library lives in an inner scope so that it is closed before the helper process
        // opens the same directory.
        DeliveryLibrary library(server, dir.path());
        library.setUp(server, DeliveryPolicy::manual);
        const CaptureItem a = library.capture(QStringLiteral("하나"), 0xff112233);
        const CaptureItem b = library.capture(QStringLiteral("둘"), 0xff445566);
        jobID = library.delivery
                    .enqueueDelivery({a.id, b.id}, DeliveryLibrary::destination(DeliveryPolicy::manual),
                                     QStringLiteral("묶음"), std::nullopt, std::nullopt)
                    .id;
    }
    // The helper is a separate process and gets the server's certificate as a file. The file is
    // closed before the start so that its content is fully written.
    QFile ca(QDir(dir.path()).filePath(QStringLiteral("ca.pem")));
    ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
    ca.write(server.caPem());
    ca.close();

    // Set only after the library's own setup, so the hold falls on a request of the helper.
    server.script(c.operation, c.script, c.occurrence);
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start(QStringLiteral(DELIVERY_CRASH_HELPER),
                 {dir.path(), QString::number(server.port()), ca.fileName()});
    ASSERT_TRUE(helper.waitForStarted());
    // The kill must wait until the server really holds the request; otherwise it could hit an
    // earlier step than the one named.
    ASSERT_TRUE(server.waitForHeld(1, std::chrono::seconds(60)));
    helper.kill();
    ASSERT_TRUE(helper.waitForFinished());
    // Without the release and the clearing, the script could still affect the requests of the
    // library opened next.
    server.release();
    server.clearScripts();

    // Opened again: interrupted sends are recovered first.
    DeliveryLibrary library(server, dir.path());
    library.store.recoverInterruptedTransfers();
    EXPECT_EQ(library.job(jobID)->state, c.afterRecovery);
    std::set<QString> recordedBeforeCrash;
    // Collected before the next pass, which may record further uploads.
    for (const DeliveryUpload& upload : library.delivery.deliveryRecord(jobID)->uploads())
        recordedBeforeCrash.insert(upload.sha256);

    library.runPass(QDateTime::currentDateTimeUtc().addSecs(1));
    if (c.needsReplacement) {
        // Nothing under the job's identifier: the user sends it anew.
        EXPECT_EQ(library.job(jobID)->state, TransferState::outcomeUnknown);
        EXPECT_EQ(library.delivery.deliveryRecord(jobID)->errorCode, QStringLiteral("resultUnconfirmed"));
        const TransferJob replacement = library.delivery.enqueueDeliveryReplacement(
            prepareDeliveryReplacement(library.storage, library.delivery, jobID));
        library.runPass();
        // From here on the checks apply to the replacement, whose ID the one issue must carry.
        jobID = replacement.id;
    }
    EXPECT_EQ(library.job(jobID)->state, TransferState::completed);
    ASSERT_EQ(server.issues().size(), 1u);
    EXPECT_EQ(server.issues()[0].id, jobID.toLower());

    // An image recorded as uploaded before the crash was not sent again by
    // the same job (a replacement is a new job with uploads of its own).
    if (c.needsReplacement) return;
    // Makes sure the loop below has an image to check in the case where the first upload had
    // finished.
    if (c.occurrence == 2) {
        EXPECT_EQ(recordedBeforeCrash.size(), 1u);
    }
    for (const QString& sha : recordedBeforeCrash) {
        int puts = 0;
        // The server outlives both processes, so its list covers the requests before and after the
        // crash.
        for (const auto& request : server.requests())
            if (request.operation == FakeLinearServer::kPut && request.bodySha256 == sha) ++puts;
        EXPECT_EQ(puts, 1);
    }
}

// The end of the range is exclusive, so 0 to 5 match the six rows of crashCases(). A new row runs
// only if the range grows with it.
INSTANTIATE_TEST_SUITE_P(Steps, DeliveryCrashTest, ::testing::Range(0, 6));
