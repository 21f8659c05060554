#pragma once

// What an update feed serves, made by the tests themselves: ZIP archives of
// chosen entries, and an Ed25519 key pair that signs the feed.
#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace glimmerpad::testing {

struct ArchiveEntry {
    QString name;
    QByteArray content;
    mode_t mode = S_IFREG | 0755;
};

// The bytes of a ZIP of the entries, names in UTF-8 and Unix modes; `fast`
// deflates at the lowest level (for a large program).
QByteArray makeZip(const std::vector<ArchiveEntry>& entries, bool fast = false);

// A fresh Ed25519 key pair.
class KeyPair {
public:
    KeyPair();
    ~KeyPair();
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;
    // The signature of `message` in Base64, with the feed's final newline.
    QByteArray sign(const QByteArray& message) const;
    // The raw 32-byte public key.
    QByteArray publicKey;

private:
    EVP_PKEY* key_;
};

}  // namespace glimmerpad::testing
