/*
 * Builds signed update material in memory with libzip and OpenSSL. Entries are collected into an
 * archive whose bytes come into being when it is closed, and are then read back from the buffer
 * behind it. A key pair is generated on construction, its raw public half is exposed, and its
 * private half signs messages until destruction.
 */
#include "signed_archive.h"

#include <openssl/evp.h>
#include <zip.h>

namespace glimmerpad::testing {

QByteArray makeZip(const std::vector<ArchiveEntry>& entries, bool fast) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The archive takes over one reference and drops it in zip_close; this second one keeps the
    // buffer readable afterwards, until zip_source_free below.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    // The entries' bytes stay where they are until zip_close has read them.
    for (const ArchiveEntry& entry : entries) {
        zip_source_t* data =
            zip_source_buffer(archive, entry.content.constData(), static_cast<zip_uint64_t>(entry.content.size()), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8);
        if (fast) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
        // Unix modes sit in the upper 16 bits: S_IFREG | 0755 is 0x81ED, stored as 0x81ED0000.
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(entry.mode) << 16);
    }
    zip_close(archive);
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

KeyPair::KeyPair() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    std::size_t length = 32;
    publicKey.resize(32);
    EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(publicKey.data()), &length);
}

KeyPair::~KeyPair() { EVP_PKEY_free(key_); }

QByteArray KeyPair::sign(const QByteArray& message) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so no digest is named and the message is signed in one call.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
    QByteArray signature(64, '\0');
    std::size_t length = 64;
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.constData()), static_cast<std::size_t>(message.size()));
    EVP_MD_CTX_free(context);
    // 64 signature bytes become 88 Base64 characters, 89 with the newline.
    return signature.toBase64() + "\n";
}

}  // namespace glimmerpad::testing
