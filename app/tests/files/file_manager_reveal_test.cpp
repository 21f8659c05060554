/*
 * Drives FileManagerReveal against a fake file manager on the session bus. Fixture gives the fake
 * a bus connection of its own, points the reveal at that service name and replaces URL opening
 * with a list. The tests call reveal(), wait for its finished signal and then read what the fake
 * and the list recorded. The signal carries true when the fake answered and false when parent
 * folders were opened instead.
 */
#include "platform/files/file_manager_reveal.h"
#include "time_scale.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace glimmerpad {
namespace {

// A file manager on the test's session bus, under a name of the test's own so
// that tests running side by side never meet.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    enum class Answer { ok, error, never };
    Answer answer = Answer::ok;
    QList<QStringList> shown;
    QStringList startupIDs;
    // QDBusConnection(name) looks up a connection already open under that name, so the error reply
    // leaves over the one the call came in on.
    QString connectionName;

public slots:
    // QtDBus fills in the trailing message itself; callers see only the string list and the
    // string.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupID, const QDBusMessage& message) {
        shown.append(uris);
        startupIDs.append(startupID);
        if (answer == Answer::ok) return;
        // Stops QtDBus from sending its own empty reply on return. After this, error sends a reply
        // by hand, while never leaves the caller to run into its time limit.
        message.setDelayedReply(true);
        if (answer == Answer::error)
            QDBusConnection(connectionName).send(message.createErrorReply(QDBusError::Failed, QStringLiteral("no")));
    }
};

// With process 4242, "shows" gives org.glimmerpad.test.p4242.shows. The p is needed because no
// part of a bus name may start with a digit.
QString uniqueName(const char* what) {
    return QStringLiteral("org.glimmerpad.test.p%1.%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(what));
}

// Member order matters: connection is built from service, and reveal goes first on destruction,
// while the list its callback writes to still exists.
struct Fixture {
    QString service;
    FakeFileManager fake;
    QDBusConnection connection;
    QList<QUrl> opened;
    std::unique_ptr<FileManagerReveal> reveal;

    Fixture(const char* name, bool registered)
        : service(uniqueName(name)),
          connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, service)) {
        fake.connectionName = service;
        if (registered) {
            // The object goes up before the name, so whoever finds the name finds the object too.
            connection.registerObject(FileManagerReveal::objectPath, &fake, QDBusConnection::ExportScriptableSlots);
            connection.registerService(service);
        }
        FileManagerReveal::Options options;
        options.service = service;
        // Short enough that the silent case stays quick, scaled so that a
        // session bus slowed by a busy machine still answers within it.
        options.limit = quillstone::testing::scaled(std::chrono::milliseconds(300));
        options.openUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        reveal = std::make_unique<FileManagerReveal>(options);
    }
    ~Fixture() {
        connection.unregisterService(service);
        // Qt keeps named connections in a process-wide table until they are removed by name.
        QDBusConnection::disconnectFromBus(service);
    }
};

TEST(FileManagerReveal, TheFileManagerGetsTheUrisAndAnEmptyStartupId) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the tests run inside a D-Bus session";
    Fixture f("shows", true);
    QSignalSpy finished(f.reveal.get(), &FileManagerReveal::finished);
    const QString file = QStringLiteral("/tmp/내 캡처/캡처 3.png");
    f.reveal->reveal({QUrl::fromLocalFile(file), QUrl(QStringLiteral("https://example.invalid/x"))});
    // wait() counts only signals emitted once it has started, so finished must arrive through the
    // event loop, not from within reveal().
    ASSERT_TRUE(finished.wait(quillstone::testing::scaled(5000)));
    EXPECT_TRUE(finished.first().first().toBool());
    ASSERT_EQ(f.fake.shown.size(), 1);
    ASSERT_EQ(f.fake.shown.first().size(), 1) << "only local files are shown";
    EXPECT_EQ(QUrl(f.fake.shown.first().first()).toLocalFile(), file);
    EXPECT_EQ(f.fake.startupIDs.first(), QString());
    EXPECT_TRUE(f.opened.isEmpty());
}

TEST(FileManagerReveal, WithoutAnAnswerTheParentFoldersOpen) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the tests run inside a D-Bus session";
    struct Case {
        const char* name;
        bool registered;
        FakeFileManager::Answer answer;
    };
    const Case cases[] = {
        {"absent", false, FakeFileManager::Answer::ok},
        {"failing", true, FakeFileManager::Answer::error},
        {"silent", true, FakeFileManager::Answer::never},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.name, c.registered);
        f.fake.answer = c.answer;
        QSignalSpy finished(f.reveal.get(), &FileManagerReveal::finished);
        f.reveal->reveal({QUrl::fromLocalFile(QStringLiteral("/tmp/a/1.png")), QUrl::fromLocalFile(QStringLiteral("/tmp/a/2.png")),
                          QUrl::fromLocalFile(QStringLiteral("/tmp/b/폴더"))});
        ASSERT_TRUE(finished.wait(quillstone::testing::scaled(5000)));
        EXPECT_FALSE(finished.first().first().toBool());
        // Three URLs give two folders: /tmp/a once for its two files, and /tmp/b because a folder
        // is shown in its parent.
        EXPECT_EQ(f.opened, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a")), QUrl::fromLocalFile(QStringLiteral("/tmp/b"))}));
    }
}

}  // namespace
}  // namespace glimmerpad

#include "file_manager_reveal_test.moc"
