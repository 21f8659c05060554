/*
 * Runs FeedUpdater against a local HTTPS server, and tests the installer's size cap and the
 * version comparison on their own. The fixture builds a JSON feed, signs its bytes with a test
 * key, and serves feed, signature and archive; the updater gets a fixed clock, its own settings, a
 * temporary install root and a relaunch hook that only records. check() drives a whole round,
 * installing whatever is offered, while Delegate keeps what was reported. Refusals are compared by
 * their description, and untouched() shows that the install root stayed empty.
 */
#include "platform/update/feed_updater.h"
#include "platform/update/update_error.h"
#include "platform/update/update_feed.h"
#include "platform/update/update_installer.h"
#include "pool_gate.h"
#include "signed_archive.h"
#include "test_https_server.h"
#include "time_scale.h"
#include "util/sha256.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using glimmerpad::FeedUpdater;
using glimmerpad::UpdateConfiguration;
using glimmerpad::testing::KeyPair;
using glimmerpad::testing::makeZip;
using glimmerpad::testing::TestHttpsServer;

namespace {

// Records the updater's reports so that tests can look at them after the event loop has run.
// check() replaces it with a fresh one, so nothing carries over from an earlier round.
class Delegate : public glimmerpad::SoftwareUpdaterDelegate {
public:
    void updaterFoundValidUpdate(const glimmerpad::UpdateOffer& offer, bool userInitiated) override {
        found = offer;
        foundAsked = userInitiated;
    }
    void updaterDidNotFindUpdate(bool) override {
        // Stored as the text of upToDate, so that "no update" and real errors can be compared
        // through the same string.
        aborted = glimmerpad::UpdateError(glimmerpad::UpdateError::Code::upToDate).description();
    }
    void updaterAbortedWithError(const QString& description, bool) override { aborted = description; }
    bool updaterMayRelaunch() override {
        // Agrees each time, and counts, so a test can tell one question from none or several.
        ++relaunchQuestions;
        return true;
    }
    void updaterAutomaticChecksChanged(bool) override {}
    std::optional<glimmerpad::UpdateOffer> found;
    bool foundAsked = false;
    QString aborted;
    int relaunchQuestions = 0;
};

class FeedUpdaterTest : public ::testing::Test {
protected:
    // A feed of the current format; `published` empty gives the first format.
    QByteArray feed(const QString& version, const QByteArray& archive, const QString& archivePath = "/app.zip",
                    std::int64_t size = -1, const QString& published = "2026-12-01T09:00:00Z") {
        // The closing brace is added last, after the optional date. The hash is that of the
        // archive passed in, so a case can serve altered bytes or state a wrong size while the
        // other fields stay correct.
        QString text = QStringLiteral(R"({"version":"%1","build":"50","url":"%2","size":%3,"sha256":"%4")")
                           .arg(version, server.url(archivePath))
                           .arg(size < 0 ? archive.size() : size)
                           .arg(quillstone::Sha256::hex(archive));
        if (!published.isEmpty()) text += QStringLiteral(R"(,"published":"%1")").arg(published);
        return (text + u'}').toUtf8();
    }
    // Takes the signature separately so that a case can pair a feed with one that does not fit it.
    void publish(const QByteArray& feedBytes, const QByteArray& signature, const QByteArray& archive) {
        server.set("/feed.json", {200, feedBytes, {}});
        server.set("/feed.json.sig", {200, signature, {}});
        server.set("/app.zip", {200, archive, {}});
    }
    // Publishes `archive` under a feed of `version` signed with the test key.
    void publishSigned(const QByteArray& archive, const QString& version = "1.5") {
        // Kept in a variable because the signature must cover exactly the bytes that are served.
        const QByteArray bytes = feed(version, archive);
        publish(bytes, keys.sign(bytes), archive);
    }
    // Runs one check; returns the delegate's abort text ("" when none).
    UpdateConfiguration configuration(const QByteArray& publicKey) {
        UpdateConfiguration configuration;
        // The running version is 1.4: a feed of 1.5 is an update, 1.3.9 is older and 1.4.0 is the
        // same.
        configuration.info = {{UpdateConfiguration::versionKey, "1.4"},
                              {UpdateConfiguration::feedURLKey, server.url("/feed.json")},
                              {UpdateConfiguration::publicKeyKey, QString(publicKey.toBase64())}};
        configuration.installRoot = root.path();
        return configuration;
    }
    FeedUpdater::Options options() {
        // The hooks capture the fixture, so an updater made with these options must not outlive
        // it. Relaunching only notes the path; no program is started.
        FeedUpdater::Options options;
        options.caFile = server.caFile();
        options.relaunch = [this](const QString& executable) { relaunched = executable; };
        options.settings = &settings;
        options.now = [this] { return now; };
        return options;
    }
    // Waits for the updater's next `finished`.
    static void waitFinished(FeedUpdater& updater, const std::function<void()>& start, bool busyAtOnce = true) {
        bool done = false;
        // Connected before start() runs, since the signal may already come during that call.
        const auto connection = QObject::connect(&updater, &FeedUpdater::finished, [&] { done = true; });
        start();
        // A check that already ended (a fast refusal on a loaded machine) may
        // have reported before this line; otherwise it must still be busy.
        if (!done && busyAtOnce) {
            EXPECT_FALSE(updater.canCheckForUpdates());
        }
        QElapsedTimer timer;
        timer.start();
        while (!done && timer.elapsed() < quillstone::testing::scaled(20000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(done);
        // The slot writes to the local `done`. Left connected, a later `finished` of the same
        // updater would write to a variable that no longer exists.
        QObject::disconnect(connection);
    }
    // Runs one check and says yes to what it offers; returns the delegate's
    // abort text ("" when none).
    QString check(const QByteArray& publicKey) {
        // Only the delegate is reset. The server, the settings and the install root live as long
        // as the fixture, so a test that checks several times carries their state along.
        delegate = Delegate();
        FeedUpdater updater(delegate, configuration(publicKey), options());
        EXPECT_TRUE(updater.canCheckForUpdates());
        waitFinished(updater, [&] { updater.checkForUpdates(); });
        // The offer is the condition: after a refusal there is nothing to install, and the abort
        // text is that of the check itself.
        if (delegate.found) waitFinished(updater, [&] { updater.installUpdate(); });
        return delegate.aborted;
    }
    // A missing "versions" folder lists as empty, so both a folder never made and one left empty
    // pass. Hidden entries are included so that a leftover under a dot name would show as well.
    bool untouched() const {
        return !QFileInfo::exists(root.filePath("current")) &&
               QDir(root.filePath("versions")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    }

    TestHttpsServer server;
    KeyPair keys;
    QTemporaryDir root;
    QTemporaryDir settingsFolder;
    // Declared after its folder: it needs the path when built, and, being destroyed first, can
    // still write its file while the folder exists.
    QSettings settings{settingsFolder.filePath("Glimmerpad.ini"), QSettings::IniFormat};
    // A fixed clock, so the results do not depend on the day the tests run. The default feed date,
    // 1 December, lies in its past.
    QDateTime now = QDateTime(QDate(2026, 12, 13), QTime(3, 0), Qt::UTC);
    Delegate delegate;
    QString relaunched;
    const QByteArray program = "#!/bin/sh\necho new\n";
};

TEST_F(FeedUpdaterTest, AGoodUpdateInstallsBesideTheRunningVersionAndAsksToRestart) {
    publishSigned(makeZip({{"glimmerpad", program}, {"share/", {}, S_IFDIR | 0755},
                           {"share/readme.txt", "읽어 주세요", S_IFREG | 0644}}));
    EXPECT_EQ(check(keys.publicKey), "");
    ASSERT_TRUE(delegate.found);
    EXPECT_EQ(delegate.found->version, "1.5");
    EXPECT_TRUE(delegate.foundAsked);
    EXPECT_EQ(delegate.relaunchQuestions, 1);
    const QString executable = root.filePath("versions/1.5/glimmerpad");
    // The restart is given the path inside the version's own folder, not the one through the
    // "current" link.
    EXPECT_EQ(relaunched, executable);
    QFile installed(executable);
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), program);
    EXPECT_TRUE(QFileInfo(executable).isExecutable());
    EXPECT_EQ(QFileInfo(root.filePath("current")).symLinkTarget(), root.filePath("versions/1.5"));
    struct stat st {};
    // stat() gives the exact mode bits; masked with 0777 they must be 0700, so only the owner can
    // enter the installed version.
    ASSERT_EQ(::stat(QFile::encodeName(root.filePath("versions/1.5")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FeedUpdaterTest, AnUpdaterGoneBeforeItsCheckEndsIsLeftAlone) {
    publishSigned(makeZip({{"glimmerpad", program}}));
    glimmerpad::testing::PoolGate gate;
    // Held by pointer so that it can be destroyed between the start of the check and its end. The
    // delegate and the fixture outlive it, so a late report or a written file would show in them.
    auto updater = std::make_unique<FeedUpdater>(delegate, configuration(keys.publicKey), options());
    updater->checkForUpdates();
    updater.reset();  // the application quits while the check waits
    gate.drain();
    EXPECT_FALSE(delegate.found);
    EXPECT_EQ(delegate.aborted, "");
    EXPECT_TRUE(untouched());
}

TEST_F(FeedUpdaterTest, AnythingWrongChangesNothing) {
    const QByteArray good = makeZip({{"glimmerpad", program}});
    KeyPair other;
    // `arrange` publishes what the server answers, `key` is the public key the updater is
    // configured with, and `code` is the refusal expected.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        glimmerpad::UpdateError::Code code;
        QByteArray key;
    };
    const std::vector<Case> cases{
        {"a flipped feed byte", [&] {
             QByteArray bytes = feed("1.5", good);
             const QByteArray signature = keys.sign(bytes);
             // Changed after signing. The first "50" in the text is the build number, which
             // becomes 60: the feed is still valid JSON, and only the signature can tell.
             bytes[bytes.indexOf("50")] = '6';
             publish(bytes, signature, good);
         }, glimmerpad::UpdateError::Code::badSignature, keys.publicKey},
        {"another key", [&] {
             const QByteArray bytes = feed("1.5", good);
             publish(bytes, other.sign(bytes), good);
         }, glimmerpad::UpdateError::Code::badSignature, keys.publicKey},
        {"SHA-256 mismatch", [&] {
             const QByteArray bytes = feed("1.5", good);
             QByteArray altered = good;
             // Flips one bit in the middle, so the length still agrees with the feed and only the
             // hash differs.
             altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 0x01);
             publish(bytes, keys.sign(bytes), altered);
         }, glimmerpad::UpdateError::Code::checksum, keys.publicKey},
        {"larger than the feed says", [&] {
             // The feed states ten bytes fewer than the server sends, under a valid signature and
             // with the right hash.
             const QByteArray bytes = feed("1.5", good, "/app.zip", good.size() - 10);
             publish(bytes, keys.sign(bytes), good);
         }, glimmerpad::UpdateError::Code::tooLarge, keys.publicKey},
        {"a ../ entry", [&] {
             // A proper program is packed along, so the refusal must come from the path that leads
             // out of the folder.
             publishSigned(makeZip({{"glimmerpad", program}, {"../escape", "x", S_IFREG | 0644}}));
         }, glimmerpad::UpdateError::Code::unsafeArchive, keys.publicKey},
        {"an absolute entry", [&] {
             publishSigned(makeZip({{"glimmerpad", program}, {"/tmp/escape", "x", S_IFREG | 0644}}));
         }, glimmerpad::UpdateError::Code::unsafeArchive, keys.publicKey},
        {"a link entry", [&] {
             // The entry has the program's name but is a symbolic link, whose content is its
             // target.
             publishSigned(makeZip({{"glimmerpad", "/bin/sh", S_IFLNK | 0777}}));
         }, glimmerpad::UpdateError::Code::unsafeArchive, keys.publicKey},
        {"no program", [&] {
             publishSigned(makeZip({{"readme", "x", S_IFREG | 0644}}));
         }, glimmerpad::UpdateError::Code::unsafeArchive, keys.publicKey},
        {"an older version", [&] {
             publishSigned(good, "1.3.9");
         }, glimmerpad::UpdateError::Code::upToDate, keys.publicKey},
        {"the same version", [&] {
             publishSigned(good, "1.4.0");
         }, glimmerpad::UpdateError::Code::upToDate, keys.publicKey},
        {"a redirect", [&] {
             const QByteArray bytes = feed("1.5", good);
             publish(bytes, keys.sign(bytes), good);
             // Set after publish(), in place of the feed's normal answer; the target is on the
             // same HTTPS server, so it is the redirect itself that is refused.
             server.set("/feed.json", {302, {}, server.url("/elsewhere.json").toUtf8()});
         }, glimmerpad::UpdateError::Code::insecure, keys.publicKey},
        {"an archive over http", [&] {
             QByteArray bytes = feed("1.5", good);
             // Replaced before signing, so the signature fits and the refusal is due to the
             // address in the feed.
             bytes.replace("https://", "http://");
             publish(bytes, keys.sign(bytes), good);
         }, glimmerpad::UpdateError::Code::malformedFeed, keys.publicKey},
    };
    // The cases share one settings file, but their feeds all carry the default date, and a feed as
    // old as the newest accepted one is no replay.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(check(c.key), glimmerpad::UpdateError(c.code).description());
        EXPECT_TRUE(untouched());
        EXPECT_TRUE(relaunched.isEmpty());
        EXPECT_EQ(delegate.relaunchQuestions, 0);
    }
}

// Nothing is downloaded before the person says yes: a check only reads the
// feed and its signature, "later" drops the offer, and an automatic check
// offers the same way without ever installing by itself.
TEST_F(FeedUpdaterTest, AnOfferDownloadsNothingUntilTheAnswerIsYes) {
    const QByteArray archive = makeZip({{"glimmerpad", program}});
    publishSigned(archive);
    FeedUpdater updater(delegate, configuration(keys.publicKey), options());
    waitFinished(updater, [&] { updater.checkForUpdates(); });
    ASSERT_TRUE(delegate.found);
    // The size offered is that of the archive as stated in the feed, known before any of it is
    // downloaded.
    EXPECT_EQ(*delegate.found, (glimmerpad::UpdateOffer{"1.5", "50", archive.size()}));
    EXPECT_TRUE(delegate.foundAsked);
    EXPECT_EQ(server.requests(), 2);  // the feed and its signature
    updater.dismissUpdate();
    updater.installUpdate();  // no offer left to install
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(server.requests(), 2);
    EXPECT_TRUE(untouched());
    EXPECT_TRUE(updater.canCheckForUpdates());

    // Switched on, the automatic check runs after start and offers quietly.
    delegate = Delegate();
    settings.setValue("update/automaticallyChecks", "true");
    FeedUpdater::Options automatic = options();
    // No delay before the first automatic check, so the test need not sit through one.
    automatic.firstAutomaticCheckMs = 0;
    FeedUpdater scheduled(delegate, configuration(keys.publicKey), automatic);
    EXPECT_TRUE(scheduled.automaticallyChecksForUpdates());
    // start() may only schedule the check, so the updater is not expected to be busy as soon as
    // the call returns.
    waitFinished(scheduled, [&] { scheduled.start(); }, false);
    ASSERT_TRUE(delegate.found);
    EXPECT_FALSE(delegate.foundAsked);
    QElapsedTimer timer;
    timer.start();
    // Runs for the whole time instead of until something happens: that no download follows can
    // only be seen by giving it time to start.
    while (timer.elapsed() < quillstone::testing::scaled(300))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Counted since the server started: two for the first check and two for this one. Fetching the
    // archive would make a fifth.
    EXPECT_EQ(server.requests(), 4);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(delegate.relaunchQuestions, 0);

    // The yes installs what was offered.
    waitFinished(scheduled, [&] { scheduled.installUpdate(); });
    EXPECT_EQ(delegate.relaunchQuestions, 1);
    EXPECT_EQ(relaunched, root.filePath("versions/1.5/glimmerpad"));
}

// A folder of the version left from before (an installation cut short, or a
// copy whose login entry kept starting the old version) no longer blocks the
// update for good: it is replaced by the verified files. The running
// version's folder is never touched.
TEST_F(FeedUpdaterTest, AnInstallReplacesALeftoverFolderButNeverTheRunningOne) {
    const QString leftover = root.filePath("versions/1.5");
    ASSERT_TRUE(QDir().mkpath(leftover + "/share"));
    QFile stale(leftover + "/glimmerpad");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("half written");
    stale.close();
    // Opening the file creates it empty. It is not in the archive, so its absence later shows that
    // the folder was replaced and not merely written over.
    QFile(leftover + "/share/old.txt").open(QIODevice::WriteOnly);
    publishSigned(makeZip({{"glimmerpad", program}}));

    EXPECT_EQ(check(keys.publicKey), "");
    QFile installed(leftover + "/glimmerpad");
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), program);
    EXPECT_FALSE(QFileInfo::exists(leftover + "/share/old.txt"));
    // The version is the only entry, hidden ones included: no working copy and no set-aside old
    // folder remains.
    EXPECT_EQ(QDir(root.filePath("versions")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"1.5"});
    EXPECT_EQ(QFileInfo(root.filePath("current")).symLinkTarget(), leftover);

    // A copy that somehow runs from the folder the feed names keeps it.
    relaunched.clear();
    delegate = Delegate();
    UpdateConfiguration running = configuration(keys.publicKey);
    // Makes versions/1.5 the running folder while the configured version stays 1.4. The feed
    // therefore still counts as newer and is offered, and the refusal comes only at the
    // installation.
    running.executablePath = leftover + "/glimmerpad";
    publishSigned(makeZip({{"glimmerpad", "#!/bin/sh\necho newer\n"}}));
    // Built by hand because check() would use the plain configuration, without the executable's
    // path.
    FeedUpdater updater(delegate, running, options());
    waitFinished(updater, [&] { updater.checkForUpdates(); });
    ASSERT_TRUE(delegate.found);
    waitFinished(updater, [&] { updater.installUpdate(); });
    EXPECT_EQ(delegate.aborted, glimmerpad::UpdateError(glimmerpad::UpdateError::Code::install).description());
    QFile kept(leftover + "/glimmerpad");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Still the program of the first installation, not the "newer" one that was just offered.
    EXPECT_EQ(kept.readAll(), program);
    EXPECT_TRUE(relaunched.isEmpty());
}

// A signed feed carries its publication time. One older than the newest feed
// this copy accepted is a replay, one from far in the future is refused too;
// a feed of the first format (undated) counts as older than any dated one.
TEST_F(FeedUpdaterTest, AReplayedOrFutureFeedIsRefused) {
    const QByteArray archive = makeZip({{"glimmerpad", program}});
    const QString replayed = glimmerpad::UpdateError(glimmerpad::UpdateError::Code::replayedFeed).description();
    const QString future = glimmerpad::UpdateError(glimmerpad::UpdateError::Code::futureFeed).description();
    const QString upToDate = glimmerpad::UpdateError(glimmerpad::UpdateError::Code::upToDate).description();
    struct Case {
        const char* name;
        QString newestAccepted;  // in the settings before the check; "" none
        QString published;       // of the feed; "" the first format
        QString version;
        QString result;
        QString newestAfter;
    };
    // The clock stands at 13 December, 03:00 UTC, so the limit a day ahead is the 14th at 03:00:
    // 02:59:59 passes and 03:00:01 is refused. Towards the past, a feed one second older than the
    // newest accepted is a replay, while one of the same second is not.
    const std::vector<Case> cases{
        {"the first format, nothing dated seen", "", "", "1.4", upToDate, ""},
        {"the first format after a dated feed", "2026-12-01T09:00:00Z", "", "1.5", replayed, "2026-12-01T09:00:00Z"},
        {"older than the newest accepted", "2026-12-01T09:00:00Z", "2026-12-01T08:59:59Z", "1.4", replayed,
         "2026-12-01T09:00:00Z"},
        {"the same feed again", "2026-12-01T09:00:00Z", "2026-12-01T09:00:00Z", "1.4", upToDate,
         "2026-12-01T09:00:00Z"},
        {"a newer feed", "2026-12-01T09:00:00Z", "2026-12-10T00:00:00Z", "1.4", upToDate, "2026-12-10T00:00:00Z"},
        {"within a day's clock skew", "", "2026-12-14T02:59:59Z", "1.4", upToDate, "2026-12-14T02:59:59Z"},
        {"more than a day ahead", "", "2026-12-14T03:00:01Z", "1.4", future, ""},
        {"a date not of the form", "", "2026-12-01 09:00:00", "1.4",
         glimmerpad::UpdateError(glimmerpad::UpdateError::Code::malformedFeed).description(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own stored date, since the check before it may have written
        // one.
        settings.remove("update/newestFeedPublished");
        if (!c.newestAccepted.isEmpty()) settings.setValue("update/newestFeedPublished", c.newestAccepted);
        const QByteArray bytes = feed(c.version, archive, "/app.zip", -1, c.published);
        publish(bytes, keys.sign(bytes), archive);
        EXPECT_EQ(check(keys.publicKey), c.result);
        EXPECT_FALSE(delegate.found);
        // An accepted feed moves the stored date forward even when it brings no update. A refused
        // one leaves it as it was, so a feed from the future cannot block the real ones that
        // follow.
        EXPECT_EQ(settings.value("update/newestFeedPublished").toString(), c.newestAfter);
        EXPECT_TRUE(untouched());
    }

    // The first format still brings an update to a copy that never saw a dated feed.
    settings.remove("update/newestFeedPublished");
    // The empty date leaves the "published" field out, which is the first format.
    const QByteArray first = feed("1.5", archive, "/app.zip", -1, "");
    publish(first, keys.sign(first), archive);
    EXPECT_EQ(check(keys.publicKey), "");
    EXPECT_EQ(relaunched, root.filePath("versions/1.5/glimmerpad"));
}

TEST(UpdateInstaller, TheUnpackedSizeOfTheEntriesIsCapped) {
    // Zeros pack into a few bytes: only their unpacked size can reach the cap.
    const QByteArray program = "#!/bin/sh\necho new\n";
    const QByteArray zeros(64 * 1024, '\0');
    const QByteArray archive = makeZip({{"glimmerpad", program}, {"share/", {}, S_IFDIR | 0755},
                                        {"share/a.bin", zeros, S_IFREG | 0644}, {"share/b.bin", zeros, S_IFREG | 0644}});
    // The whole archive is smaller than one of its files, so its packed size cannot be what
    // reaches the cap.
    ASSERT_LT(archive.size(), zeros.size());
    // 19 bytes of program and twice 65536 zeros make 131091. A cap of 131090 must refuse the
    // archive, and one of 131091 must let it through.
    const std::int64_t unpacked = program.size() + 2 * zeros.size();

    QTemporaryDir over;
    try {
        glimmerpad::UpdateInstaller(over.path(), {}, unpacked - 1).install(archive, "1.5");
        // Reached only if install() returned without throwing.
        ADD_FAILURE() << "installed past the cap";
    } catch (const glimmerpad::UpdateError& error) {
        EXPECT_EQ(error, glimmerpad::UpdateError(glimmerpad::UpdateError::Code::tooLarge));
    }
    // The refusal must leave no "current" link and nothing under "versions", even though some
    // entries fit below the cap.
    EXPECT_FALSE(QFileInfo::exists(over.filePath("current")));
    EXPECT_TRUE(QDir(over.filePath("versions")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    QTemporaryDir at;
    const QString executable = glimmerpad::UpdateInstaller(at.path(), {}, unpacked).install(archive, "1.5");
    EXPECT_EQ(QFileInfo(at.filePath("versions/1.5/share/b.bin")).size(), zeros.size());
    // Canonical paths resolve the links, so equality shows that "current" leads to the program
    // just installed.
    EXPECT_EQ(QFileInfo(executable).canonicalFilePath(), QFileInfo(at.filePath("current/glimmerpad")).canonicalFilePath());
}

// Parts compare as numbers, so 10 is above 9 although it sorts lower as text, and missing parts
// count as 0, which makes 1.0 equal to 1. A part that is no number, or an empty version, gives no
// order at all instead of a guess.
TEST(UpdateFeed, ComparesDottedVersions) {
    EXPECT_EQ(glimmerpad::compareVersions("1.10", "1.9"), 1);
    EXPECT_EQ(glimmerpad::compareVersions("1.0", "1"), 0);
    EXPECT_EQ(glimmerpad::compareVersions("0.9.9", "1"), -1);
    EXPECT_EQ(glimmerpad::compareVersions("1.a", "1"), std::nullopt);
    EXPECT_EQ(glimmerpad::compareVersions("", "1"), std::nullopt);
}

}  // namespace
