/*
 * Hashes memory or an open file with SHA-256 and returns the digest as hexadecimal text. The file
 * functions feed one hasher chunk by chunk, so memory use stays at one buffer whatever the file
 * size.
 */
#include "util/sha256.h"

#include "util/fs.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace quillstone {

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->ctx); }

void Sha256::update(const void* data, std::size_t size) {
    // An empty input leaves the digest unchanged, and its pointer never reaches OpenSSL.
    if (size > 0) EVP_DigestUpdate(state_->ctx, data, size);
}

QString Sha256::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->ctx, digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex());
}

QString Sha256::hex(const QByteArray& data) {
    Sha256 h;
    h.update(data);
    return h.finishHex();
}

QStringList Sha256::hexOfEachEnding(const QByteArray& prefix, const QList<QByteArray>& suffixes) {
    Sha256 start;
    start.update(prefix);
    QStringList digests;
    digests.reserve(suffixes.size());
    Sha256 h;
    for (const QByteArray& suffix : suffixes) {
        // finishHex spends h, so each round overwrites it with the state saved after the prefix;
        // start itself is never finished.
        if (EVP_MD_CTX_copy_ex(h.state_->ctx, start.state_->ctx) != 1) throw std::runtime_error("SHA-256 unavailable");
        h.update(suffix);
        digests.append(h.finishHex());
    }
    return digests;
}

FileDigest sha256Fd(int fd, std::stop_token stop, std::int64_t maxBytes) {
    Sha256 hasher;
    std::vector<char> buffer(kHashChunkSize);
    FileDigest result;
    for (;;) {
        // Checked before every read, so a stop request waits for one chunk at most.
        checkStop(stop);
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the read before any data arrived; going round again also
            // rechecks the stop token.
            if (errno == EINTR) continue;
            throw FileError(FileError::Code::io, errno);
        }
        if (n == 0) break;
        result.size += n;
        // Tested before the chunk is hashed. A file of exactly maxBytes passes, one byte more
        // throws, and a negative maxBytes means no limit.
        if (maxBytes >= 0 && result.size > maxBytes) throw FileError(FileError::Code::tooLarge, 0);
        hasher.update(buffer.data(), static_cast<std::size_t>(n));
    }
    result.hex = hasher.finishHex();
    return result;
}

FileDigest sha256File(const QString& path, std::stop_token stop, std::int64_t maxBytes) {
    // The descriptor is closed on return and also when hashing throws.
    UniqueFd fd = openRegularForReading(path);
    return sha256Fd(fd.get(), stop, maxBytes);
}

}  // namespace quillstone
