// What opening a library does with the files it finds: entries that are no
// regular file, libraries read as they stand, modes of what is refused, and
// the folders above the data root.
#include "model_fixture.h"

#include "model/notebook/library_ownership.h"
#include "pipe_watchdog.h"
#include "time_scale.h"
#include "util/text.h"

#include <QRandomGenerator>
#include <utility>
#include <QTest>
#include <sqlite3.h>
#include <atomic>
#include <fcntl.h>
#include <sys/syscall.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

using namespace modeltest;
using glimmerpad::foreignControlOfRoot;
using quillstone::testing::PipeWatchdog;
using quillstone::testing::scaled;

namespace {

struct stat entryOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

int modeOf(const QString& path) { return static_cast<int>(entryOf(path).st_mode & 07777); }

QString refusal(const QString& folder, const QString& cause) {
    return QStringLiteral("보관함을 열지 못했습니다 (%1). ").arg(quillstone::isolatedName(folder)) + cause;
}

// A library with one work, made and closed.
void makeLibrary(Fixture& f) {
    auto model = f.open();
    ASSERT_EQ(model->errorMessage(), std::nullopt);
}

}  // namespace

// A pipe in the place of the database or of a file SQLite keeps beside it
// would make the opening wait for ever on the GUI thread: it is refused in
// Korean, naming the entry, and left alone; the refusal is not retried.
TEST(LibraryFiles, APipeBesideTheLibraryIsRefusedAndLeftAlone) {
    for (const char* name : {"notebook.sqlite-journal", "notebook.sqlite-wal", "notebook.sqlite-shm", "notebook.sqlite"}) {
        for (const bool readOnly : {false, true}) {
            SCOPED_TRACE(std::string(name) + (readOnly ? " read-only" : " writable"));
            Fixture f;
            if (QLatin1String(name) != QLatin1String("notebook.sqlite")) makeLibrary(f);
            QDir().mkpath(f.root);
            const QString pipe = QDir(f.root).filePath(QString::fromLatin1(name));
            ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
            f.readOnlyFolder = readOnly;
            NotebookServices services = f.services();
            services.lockRetryInterval = std::chrono::milliseconds(1);
            std::unique_ptr<NotebookModel> model;
            {
                const PipeWatchdog watchdog({pipe});
                model = std::make_unique<NotebookModel>(services);
                EXPECT_FALSE(watchdog.fired()) << "the opening waited on the pipe";
            }
            EXPECT_EQ(model->errorMessage(),
                      refusal(f.root, QStringLiteral("‘%1’ 자리에 일반 파일이 아닌 항목이 있습니다. 그 항목을 옮기거나 "
                                                     "지운 뒤 다시 열어 주세요.")
                                          .arg(quillstone::isolatedName(QString::fromLatin1(name)))));
            EXPECT_EQ(model->store(), nullptr);
            int changes = 0;
            QObject::connect(model.get(), &NotebookModel::changed, [&] { ++changes; });
            QTest::qWait(50);
            EXPECT_EQ(changes, 0);
            EXPECT_TRUE(S_ISFIFO(entryOf(pipe).st_mode));
        }
    }
}

// A library shown for reading is read as it stands: a lock another program
// holds does not keep it from opening, and a journal that still holds changes
// is waited for (as a lock is), the library opening by itself once it is gone.
TEST(LibraryFiles, ALibraryShownForReadingIsReadAsItStands) {
    Fixture f;
    makeLibrary(f);
    f.readOnlyFolder = true;
    NotebookServices services = f.services();
    services.lockRetryInterval = std::chrono::milliseconds(20);
    const QString database = f.root + "/notebook.sqlite";
    {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(database).constData(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        NotebookModel model(services);
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        EXPECT_TRUE(model.isReadOnly());
        EXPECT_EQ(model.works().size(), 1u);
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }

    writeFile(database + "-journal", QByteArray(1024, 'j'));
    NotebookModel model(services);
    ASSERT_TRUE(model.errorMessage());
    EXPECT_TRUE(model.errorMessage()->contains(QStringLiteral("다른 프로그램이 보관함을 사용하고 있습니다")))
        << model.errorMessage()->toStdString();
    EXPECT_EQ(model.store(), nullptr);
    ASSERT_TRUE(QFile::remove(database + "-journal"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.store() != nullptr; }, scaled(30000)));
    EXPECT_TRUE(model.isReadOnly());
    EXPECT_EQ(model.works().size(), 1u);
}

// A file refused as no library keeps its mode and its bytes, and so do the
// journal and the image folder beside it; a library accepted is narrowed to its owner.
TEST(LibraryFiles, AFileRefusedAsNoLibraryKeepsItsMode) {
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        Fixture f;
        QDir().mkpath(f.root + "/assets");
        const QString database = f.root + "/notebook.sqlite";
        QByteArray bytes(64 * 1024, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        writeFile(database, bytes);
        writeFile(database + "-journal", "twenty bytes of mine");
        ASSERT_EQ(::chmod(QFile::encodeName(database).constData(), 0644), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(f.root + "/assets").constData(), 0777), 0);
        f.readOnlyFolder = readOnly;
        auto model = f.open();
        ASSERT_TRUE(model->errorMessage());
        EXPECT_EQ(model->store(), nullptr);
        EXPECT_EQ(modeOf(database), 0644);
        EXPECT_EQ(modeOf(f.root + "/assets"), 0777);
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
        QFile journal(database + "-journal");
        ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
        EXPECT_EQ(journal.readAll(), QByteArray("twenty bytes of mine"));
    }
    // The same modes on a library: narrowed once it opened, also for reading.
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "library, read-only" : "library, writable");
        Fixture f;
        makeLibrary(f);
        const QString database = f.root + "/notebook.sqlite";
        ASSERT_EQ(::chmod(QFile::encodeName(database).constData(), 0644), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(f.root + "/assets").constData(), 0777), 0);
        f.readOnlyFolder = readOnly;
        auto model = f.open();
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        ASSERT_NE(model->store(), nullptr);
        EXPECT_EQ(modeOf(database), 0600);
        EXPECT_EQ(modeOf(f.root + "/assets"), 0755);
    }
}

// A folder above the data root that another user may write (without the
// sticky bit) or owns lets them move the library away: an existing library is
// shown for reading, none is made there, and the folder is left as it is.
// Root's sticky folders (the temporary folder) are fine.
TEST(LibraryFiles, AFolderAboveTheDataRootThatOthersControlIsJudged) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        gid_t group;
        const char* cause;  // none: fine
    };
    const Case cases[] = {
        {"private", 0700, 0, 0, nullptr},
        {"others may write", 0777, 0, 0, "다른 사용자도 상위 폴더 ‘%1’에 쓸 수 있습니다."},
        {"others may write, sticky", 01777, 0, 0, nullptr},
        {"another group may write", 0770, 0, 65534, "다른 사용자도 상위 폴더 ‘%1’에 쓸 수 있습니다."},
        {"another user owns it", 0755, 65534, 0, "상위 폴더 ‘%1’의 소유자가 다른 사용자입니다."},
        {"another user owns it, sticky", 01777, 65534, 0, "상위 폴더 ‘%1’의 소유자가 다른 사용자입니다."},
    };
    for (const Case& c : cases) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", existing library" : ", new library"));
            Fixture f;
            const QString parent = f.temp.path();
            if (existing) makeLibrary(f);
            // Nothing is narrowed under a folder another user controls.
            if (existing) {
                ASSERT_EQ(::chmod(QFile::encodeName(f.root).constData(), 0777), 0);
            }
            if (c.owner != ::geteuid() || c.group != ::getegid()) {
                if (::chown(QFile::encodeName(parent).constData(), c.owner, c.group) != 0)
                    GTEST_SKIP() << "folders of another user cannot be made here";
            }
            ASSERT_EQ(::chmod(QFile::encodeName(parent).constData(), c.mode), 0);
            auto model = f.open();
            const QString cause = c.cause ? QString::fromUtf8(c.cause).arg(quillstone::isolatedName(parent)) : QString();
            if (!c.cause) {
                EXPECT_EQ(model->errorMessage(), std::nullopt);
                EXPECT_FALSE(model->isReadOnly());
            } else if (existing) {
                EXPECT_EQ(model->errorMessage(), std::nullopt);
                EXPECT_TRUE(model->isReadOnly());
                ASSERT_TRUE(model->statusMessage());
                EXPECT_TRUE(model->statusMessage()->contains(cause)) << model->statusMessage()->toStdString();
            } else {
                EXPECT_EQ(model->errorMessage(),
                          refusal(f.root, cause + QStringLiteral(" 다른 사용자가 다룰 수 있는 곳에는 보관함을 만들지 않습니다.")));
                EXPECT_EQ(model->store(), nullptr);
                EXPECT_FALSE(QFileInfo::exists(f.root + "/notebook.sqlite"));
            }
            EXPECT_EQ(modeOf(parent), static_cast<int>(c.mode));
            // No folder is made where the library is refused.
            EXPECT_EQ(QFileInfo::exists(f.root), existing || !c.cause);
            if (existing) {
                EXPECT_EQ(modeOf(f.root), c.cause ? 0777 : 0755);
            }
            model.reset();
            ::chown(QFile::encodeName(parent).constData(), ::geteuid(), ::getegid());
            ::chmod(QFile::encodeName(parent).constData(), 0700);
        }
    }
}

// A data root reached through links of the person's own (a linked folder
// above it, a linked home, a linked data root) opens for writing, new or
// existing: the links are followed once and the library lives where they
// lead. A database that is itself a link is refused.
TEST(LibraryFiles, ADataRootReachedThroughLinksOpens) {
    struct Case {
        const char* name;
        const char* root;  // under the temporary folder
    };
    const Case cases[] = {
        {"a link in a parent folder", "parent/home/data"},
        {"a linked home", "home/data"},
        {"a linked data root", "data-link"},
    };
    for (const Case& c : cases) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", existing library" : ", new library"));
            Fixture f;
            const QString real = f.temp.filePath("real");
            ASSERT_TRUE(QDir().mkpath(real + "/home/data"));
            const std::pair<QString, const char*> links[] = {
                {real, "parent"}, {real + "/home", "home"}, {real + "/home/data", "data-link"}};
            for (const auto& [target, at] : links)
                ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(f.temp.filePath(at)).constData()), 0);
            const QString database = real + "/home/data/notebook.sqlite";
            if (existing) {
                Fixture plain;
                plain.root = real + "/home/data";
                makeLibrary(plain);
            }
            f.root = f.temp.filePath(QString::fromLatin1(c.root));
            auto model = f.open();
            EXPECT_EQ(model->errorMessage(), std::nullopt);
            ASSERT_NE(model->store(), nullptr);
            EXPECT_FALSE(model->isReadOnly());
            EXPECT_EQ(model->savingUnavailableReason(), std::nullopt);
            EXPECT_TRUE(S_ISREG(entryOf(database).st_mode));
            EXPECT_EQ(modeOf(database), 0600);
            model->addNote();
            EXPECT_EQ(model->errorMessage(), std::nullopt);
        }
    }

    Fixture f;
    makeLibrary(f);
    const QString other = f.temp.filePath("other.sqlite");
    ASSERT_TRUE(QFile::rename(f.root + "/notebook.sqlite", other));
    ASSERT_EQ(::symlink(QFile::encodeName(other).constData(), QFile::encodeName(f.root + "/notebook.sqlite").constData()), 0);
    auto model = f.open();
    EXPECT_EQ(model->errorMessage(),
              refusal(f.root, QStringLiteral("‘%1’ 자리에 일반 파일이 아닌 항목이 있습니다. 그 항목을 옮기거나 지운 뒤 "
                                             "다시 열어 주세요.")
                                  .arg(quillstone::isolatedName(QStringLiteral("notebook.sqlite")))));
    EXPECT_EQ(model->store(), nullptr);
}

// A library that cannot be opened says why, not a cause that only looks
// like it: a folder of its image store that is a link (not followed), or a
// record of applied steps that lacks one whose table is there.
TEST(LibraryFiles, ALibraryRefusedForALinkOrAStepMissingFromItsRecordSaysSo) {
    for (const char* entry : {"assets", "assets/originals"}) {
        SCOPED_TRACE(entry);
        Fixture f;
        makeLibrary(f);
        const QString path = f.root + QLatin1Char('/') + QString::fromLatin1(entry);
        const QString elsewhere = f.temp.filePath("elsewhere");
        ASSERT_TRUE(QDir().rename(path, elsewhere));
        ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()), 0);
        auto model = f.open();
        EXPECT_EQ(model->errorMessage(),
                  refusal(f.root, QStringLiteral("‘%1’ 자리에 링크가 있습니다. 보관함 안의 링크는 따라가지 않으니 "
                                                 "링크 대신 실제 폴더를 두고 다시 열어 주세요.")
                                      .arg(quillstone::isolatedName(QString::fromLatin1(entry)))));
        EXPECT_EQ(model->storage(), nullptr);
    }

    Fixture f;
    makeLibrary(f);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(f.root + "/notebook.sqlite").constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "DELETE FROM applied_migrations WHERE identifier = 'v12_handoff_archive'", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    auto model = f.open();
    EXPECT_EQ(model->errorMessage(),
              refusal(f.root, QStringLiteral("보관함의 구조가 변경 기록(v12_handoff_archive 단계)과 맞지 않아 이 버전에 "
                                             "맞게 고치지 못했습니다. 다른 프로그램이 보관함 파일을 바꿨을 수 있습니다.")));
    EXPECT_EQ(model->store(), nullptr);
}

// Another user who may write a folder on the way to the data root exchanges
// one of its folders with a link to the person's private folder, over and
// over, while the library starts: whichever of the two the start meets, it is
// judged as met, and no library is ever made, through the link or beside it.
TEST(LibraryFiles, AFolderSwappedForALinkDuringTheStartNeverRedirectsTheLibrary) {
    Fixture f;
    const QString shared = f.temp.filePath("shared");
    const QString folder = shared + "/entry";
    const QString link = shared + "/swap";
    const QString secret = f.temp.filePath("private");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(secret));
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(link).constData()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    f.root = folder + "/library";
    const QByteArray one = QFile::encodeName(folder);
    const QByteArray two = QFile::encodeName(link);
    std::atomic<bool> stop{false};
    std::atomic<int> exchanges{0};
    std::thread writer([&] {
        while (!stop.load())
            if (::syscall(SYS_renameat2, AT_FDCWD, one.constData(), AT_FDCWD, two.constData(), RENAME_EXCHANGE) == 0)
                exchanges.fetch_add(1);
    });
    const auto empty = [](const QString& path) {
        return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QString refused = QStringLiteral(" 다른 사용자가 다룰 수 있는 곳에는 보관함을 만들지 않습니다.");
    for (int start = 0; start < 80; ++start) {
        SCOPED_TRACE(start);
        auto model = f.open();
        EXPECT_EQ(model->store(), nullptr);
        ASSERT_TRUE(model->errorMessage());
        EXPECT_TRUE(model->errorMessage()->endsWith(refused) ||
                    model->errorMessage()->startsWith(QStringLiteral("보관함 폴더가 여는 사이에")))
            << model->errorMessage()->toStdString();
        model.reset();
        ASSERT_TRUE(empty(secret));
    }
    stop.store(true);
    writer.join();
    EXPECT_GT(exchanges.load(), 0);
    // Whichever name the folder holds now, nothing was made in it either.
    const QString real = QFileInfo(folder).isSymLink() ? link : folder;
    EXPECT_TRUE(empty(real));
}

// A link on the way to the data root chose where the library is: one that
// another user owns, or one of the person's own that another user could swap
// (in a folder they own or may write without the sticky bit), is judged as a
// folder they control is: an existing library is shown for reading, with a
// sentence naming the link, and none is made. The person's own links in
// folders of their own are followed. Entries of another owner need root to
// make; elsewhere the test is skipped.
TEST(LibraryFiles, ALinkToTheDataRootIsJudgedByWhoControlsIt) {
    const uid_t me = ::geteuid();
    const uid_t other = 65534;
    struct Case {
        const char* name;
        uid_t linkOwner;    // of the link the data root is given through
        uid_t hopOwner;     // of a second link it leads to, when not 0
        uid_t folderOwner;  // of the folder that holds the link
        mode_t folderMode;
        const char* cause;  // %1 the link named, %2 the folder; none: fine
    };
    const Case cases[] = {
        {"a link of mine", me, 0, me, 0700, nullptr},
        {"a link of mine in a sticky folder others may write", me, 0, me, 01777, nullptr},
        {"a link of another user", other, 0, me, 0700, "링크 ‘%1’의 소유자가 다른 사용자입니다."},
        {"a link of mine in a folder others may write", me, 0, me, 0777,
         "링크 ‘%1’의 상위 폴더 ‘%2’에 다른 사용자도 쓸 수 있습니다."},
        {"a link of mine in a folder of another user", me, 0, other, 0755,
         "링크 ‘%1’의 상위 폴더 ‘%2’의 소유자가 다른 사용자입니다."},
        {"a link of mine leading to one of another user", me, other, me, 0700,
         "링크 ‘%1’의 소유자가 다른 사용자입니다."},
    };
    for (const Case& c : cases) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", existing library" : ", new library"));
            Fixture f;
            const QString real = f.temp.filePath("real/data");
            const QString folder = f.temp.filePath("shared");
            const QString link = folder + "/library";
            const QString hop = f.temp.filePath("hop");
            ASSERT_TRUE(QDir().mkpath(folder));
            // The folder the link names exists; a new library is made in it.
            ASSERT_TRUE(QDir().mkpath(real));
            if (existing) {
                Fixture plain;
                plain.root = real;
                makeLibrary(plain);
            }
            const QString named = c.hopOwner ? hop : link;
            if (c.hopOwner)
                ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(hop).constData()), 0);
            ASSERT_EQ(::symlink(QFile::encodeName(c.hopOwner ? hop : real).constData(),
                                QFile::encodeName(link).constData()), 0);
            const bool foreign = c.linkOwner != me || c.hopOwner != 0 || c.folderOwner != me;
            if (foreign && (::lchown(QFile::encodeName(link).constData(), c.linkOwner, static_cast<gid_t>(-1)) != 0 ||
                            (c.hopOwner && ::lchown(QFile::encodeName(hop).constData(), c.hopOwner,
                                                    static_cast<gid_t>(-1)) != 0) ||
                            ::chown(QFile::encodeName(folder).constData(), c.folderOwner, static_cast<gid_t>(-1)) != 0))
                GTEST_SKIP() << "entries of another user cannot be made here";
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);

            f.root = link;
            auto model = f.open();
            const QString cause = c.cause ? QString::fromUtf8(c.cause).arg(quillstone::isolatedName(named),
                                                                          quillstone::isolatedName(folder))
                                          : QString();
            if (!c.cause) {
                EXPECT_EQ(model->errorMessage(), std::nullopt);
                ASSERT_NE(model->store(), nullptr);
                EXPECT_FALSE(model->isReadOnly());
                EXPECT_TRUE(QFileInfo::exists(real + "/notebook.sqlite"));
            } else if (existing) {
                EXPECT_EQ(model->errorMessage(), std::nullopt);
                ASSERT_NE(model->store(), nullptr);
                EXPECT_TRUE(model->isReadOnly());
                ASSERT_TRUE(model->statusMessage());
                EXPECT_TRUE(model->statusMessage()->contains(cause)) << model->statusMessage()->toStdString();
            } else {
                EXPECT_EQ(model->errorMessage(),
                          refusal(real, cause + QStringLiteral(" 다른 사용자가 다룰 수 있는 곳에는 보관함을 만들지 않습니다.")));
                EXPECT_EQ(model->store(), nullptr);
                EXPECT_TRUE(QDir(real).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
            }
            model.reset();
            ::chown(QFile::encodeName(folder).constData(), me, static_cast<gid_t>(-1));
            ::chmod(QFile::encodeName(folder).constData(), 0700);
        }
    }
}

// An entry of the data root that others may write is narrowed through the
// entry that was judged: one swapped in between the judgement and the change
// (a link to a private folder, a private folder moved into its place) keeps
// its mode, and the data root counts as not narrowed.
TEST(LibraryFiles, AnEntrySwappedAfterItsJudgementIsNotNarrowed) {
    struct Swap {
        const char* name;
        bool link;
    };
    for (const char* entry : {"", "/restored"}) {
        for (const Swap swap : {Swap{"a link to a private folder", true}, Swap{"a private folder moved in", false}}) {
            SCOPED_TRACE(std::string(swap.name) + " at the data root" + entry);
            Fixture f;
            const QString judged = f.root + entry;
            ASSERT_TRUE(QDir().mkpath(f.root + "/restored"));
            ASSERT_EQ(::chmod(QFile::encodeName(judged).constData(), 0777), 0);
            const QString secret = f.temp.filePath("private");
            writeFile(secret + "/secret.txt", "mine");
            ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0700), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(secret + "/secret.txt").constData(), 0600), 0);
            QString privateNow = secret;
            const auto cause = foreignControlOfRoot(f.root, [&](const QString& path) {
                if (path != judged)
                    return;
                ASSERT_TRUE(QFile::rename(judged, f.temp.filePath("moved")));
                if (swap.link) {
                    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(judged).constData()), 0);
                } else {
                    ASSERT_TRUE(QFile::rename(secret, judged));
                    privateNow = judged;
                }
            });
            ASSERT_TRUE(cause);
            EXPECT_TRUE(cause->contains(QStringLiteral("권한을 좁히지 못했습니다"))) << cause->toStdString();
            EXPECT_EQ(modeOf(privateNow), 0700);
            EXPECT_EQ(modeOf(privateNow + "/secret.txt"), 0600);
        }
    }
}
