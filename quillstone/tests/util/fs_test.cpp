/*
 * Exercises the SHA-256 and file helpers against real files, links, FIFOs and pipes, each test in
 * a temporary folder of its own. Digests are compared with fixed vectors, then the streamed digest
 * with the one-shot one. The file tests check what a call refuses as well as what it does, and
 * that a refused call leaves both source and target as they were. Modes and entry kinds are read
 * without following links, so a link is seen as itself.
 */
#include "util/fs.h"
#include "util/sha256.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

using namespace quillstone;

namespace {

// The file is closed when `f` goes out of scope, so the bytes are written out before the caller
// opens the path again. A failed ASSERT_TRUE leaves only this helper, not the test that called it.
void writeText(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    // The mask drops the file type bits, so a private folder compares equal to 0700.
    return st.st_mode & 07777;
}

}  // namespace

TEST(Sha256, KnownVectors) {
    EXPECT_EQ(Sha256::hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256::hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

    // Streamed over several 1 MiB chunks it equals the one-shot digest.
    QTemporaryDir dir;
    QByteArray big(3 * (1 << 20) + 17, '\0');
    // The pattern repeats every 251 bytes, which does not divide 1 MiB: the second chunk starts
    // 149 bytes into the pattern, so chunks swapped or read twice would change the digest.
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
    writeText(dir.filePath("big"), big);
    const FileDigest digest = sha256File(dir.filePath("big"));
    EXPECT_EQ(digest.hex, Sha256::hex(big));
    EXPECT_EQ(digest.size, big.size());
    // A size limit one byte below the file's size is enough to be refused.
    EXPECT_THROW(sha256File(dir.filePath("big"), {}, big.size() - 1), FileError);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(sha256File(dir.filePath("big"), stop.get_token()), Cancelled);
}

TEST(Files, MoveNoReplaceRefusesEveryKindOfTarget) {
    QTemporaryDir dir;
    const QString source = dir.filePath("source");
    writeText(source, "new");

    writeText(dir.filePath("file"), "old");
    QDir(dir.path()).mkdir("emptyFolder");
    // The link's target does not exist, so a check that follows links would take this name as
    // free.
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(dir.filePath("dangling")).constData()), 0);

    for (const char* target : {"file", "emptyFolder", "dangling"}) {
        try {
            moveNoReplace(source, dir.filePath(target));
            FAIL() << target;
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), FileError::Code::exists) << target;
        }
        // The source must survive each refusal, since the next round moves it again.
        EXPECT_EQ(entryKind(source), EntryKind::file);
    }
    EXPECT_EQ(entryKind(dir.filePath("dangling")), EntryKind::symlink);

    moveNoReplace(source, dir.filePath("moved"));
    EXPECT_EQ(entryKind(source), EntryKind::none);
    EXPECT_EQ(entryKind(dir.filePath("moved")), EntryKind::file);

    // Folders move too, and also refuse an empty folder as target.
    QDir(dir.path()).mkdir("staging");
    // A plain rename() would replace an empty folder with another folder without an error.
    EXPECT_THROW(moveNoReplace(dir.filePath("staging"), dir.filePath("emptyFolder")), FileError);
    moveNoReplace(dir.filePath("staging"), dir.filePath("published"));
    EXPECT_EQ(entryKind(dir.filePath("published")), EntryKind::directory);
}

TEST(Files, DurableWritesAndFoldersHavePrivateModes) {
    // Under 022 a folder made with 0777 would get 0755 and a file made with 0666 would get 0644,
    // so the private modes below cannot come from the umask. It belongs to the whole process,
    // hence the restore at the end.
    const mode_t previous = ::umask(022);
    QTemporaryDir dir;
    const QString folder = dir.filePath("a/b/c");
    makeDirectories(folder);
    EXPECT_EQ(modeOf(dir.filePath("a")), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);

    const QString target = folder + "/data.json";
    writeFileDurably(target, "{}", false);
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_THROW(writeFileDurably(target, "[]", false), FileError);
    writeFileDurably(target, "[1]", true);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[1]");
    // No temporary file is left behind, even after the refused write.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // An existing folder keeps its mode; a symbolic link in the way is refused.
    QDir(dir.path()).mkdir("open");
    ::chmod(QFile::encodeName(dir.filePath("open")).constData(), 0755);
    makeDirectories(dir.filePath("open"));
    EXPECT_EQ(modeOf(dir.filePath("open")), 0755u);
    ::symlink(QFile::encodeName(dir.path()).constData(), QFile::encodeName(dir.filePath("link")).constData());
    EXPECT_THROW(makeDirectories(dir.filePath("link")), FileError);
    ::umask(previous);
}

TEST(Files, ReadingRefusesLinksAndSpecialFilesAndBoundsSize) {
    QTemporaryDir dir;
    writeText(dir.filePath("real"), "0123456789");
    ::symlink(QFile::encodeName(dir.filePath("real")).constData(), QFile::encodeName(dir.filePath("link")).constData());
    ::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600);

    EXPECT_THROW(openRegularForReading(dir.filePath("link")), FileError);
    EXPECT_THROW(openRegularForReading(dir.filePath("fifo")), FileError);  // must not hang
    EXPECT_EQ(entryKind(dir.filePath("fifo")), EntryKind::other);

    UniqueFd fd = openRegularForReading(dir.filePath("real"));
    // With a limit of 4 five bytes come back: the extra one tells a caller that the file is longer
    // than the limit.
    EXPECT_EQ(readAtMost(fd.get(), 4), QByteArray("01234"));
}

// The buffer is sized once from the file and never beyond the limit + 1,
// whatever the file's size; a pipe (no size) grows in steps up to the limit.
TEST(Files, ReadingAtMostHoldsNoMoreThanTheLimitPlusOne) {
    QTemporaryDir dir;
    constexpr std::int64_t limit = 200'000;
    struct Case {
        qsizetype fileSize;
        qsizetype expected;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {1000, 1000}, {limit, limit}, {limit + 1, limit + 1},
                                           {3 * limit, limit + 1}}) {
        QByteArray data(c.fileSize, '\0');
        for (qsizetype i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
        const QString path = dir.filePath(QString::number(c.fileSize));
        writeText(path, data);
        UniqueFd fd = openRegularForReading(path);
        const QByteArray read = readAtMost(fd.get(), limit);
        EXPECT_EQ(read, data.left(c.expected)) << c.fileSize;
        // For 1000 bytes this allows 1001; for 600,000 the next check is the tighter one, at
        // 200,001.
        EXPECT_LE(read.capacity(), std::max<qsizetype>(c.fileSize + 1, 1)) << c.fileSize;
        EXPECT_LE(read.capacity(), limit + 1) << c.fileSize;
    }

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd readEnd(fds[0]);
    // The writer sends up to 409,600 bytes, more than a pipe normally buffers, so it needs its own
    // thread while this one reads.
    std::thread writer([fd = fds[1]] {
        const QByteArray chunk(4096, 'p');
        for (int i = 0; i < 100; ++i)
            if (::write(fd, chunk.constData(), chunk.size()) != chunk.size()) break;
        ::close(fd);
    });
    const QByteArray piped = readAtMost(readEnd.get(), limit);
    char rest[4096];
    // Emptying the pipe lets a blocked writer finish; without it join() could wait forever. The
    // loop ends once the writer closes its end.
    while (::read(readEnd.get(), rest, sizeof rest) > 0) {
    }
    writer.join();
    EXPECT_EQ(piped.size(), limit + 1);
    EXPECT_LE(piped.capacity(), limit + 1);
}
