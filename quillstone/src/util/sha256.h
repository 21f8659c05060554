#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>

namespace quillstone {

// Incremental SHA-256 over OpenSSL's EVP interface.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    void update(const QByteArray& data) { update(data.constData(), static_cast<std::size_t>(data.size())); }
    // Lower-case hexadecimal digest; the hasher is spent afterwards.
    QString finishHex();

    static QString hex(const QByteArray& data);

    // The digest of `prefix` followed by each of `suffixes`, in their order;
    // the prefix is hashed once.
    static QStringList hexOfEachEnding(const QByteArray& prefix, const QList<QByteArray>& suffixes);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Result of hashing an open file to its end.
struct FileDigest {
    QString hex;           // lower-case, 64 characters
    std::int64_t size = 0; // bytes read
};

// Chunk size of every streamed read (1 MiB).
inline constexpr std::size_t kHashChunkSize = 1 << 20;

// Hashes what can be read from `fd` from its current offset to the end, in
// 1 MiB chunks. Stops early when `stop` is requested (throws Cancelled) and
// when more than `maxBytes` would be read (throws FileTooLarge); an I/O failure
// throws FileError. The descriptor stays open.
FileDigest sha256Fd(int fd, std::stop_token stop = {}, std::int64_t maxBytes = -1);

// Opens `path` without following a final symbolic link and hashes it.
FileDigest sha256File(const QString& path, std::stop_token stop = {}, std::int64_t maxBytes = -1);

}  // namespace quillstone
