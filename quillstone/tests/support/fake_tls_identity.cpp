/*
 * Builds a two-certificate chain in memory and returns it as PEM text. create() makes a
 * self-signed CA, then a server certificate signed with the CA's key. The order matters, because
 * the server's issuer name and authority key identifier are read from the finished CA. Keys and
 * certificates sit in owning pointers, so a throw from require() frees them.
 */
#include "fake_tls_identity.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace quillstone::testing {
namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;

void require(bool ok) {
    if (!ok) throw std::runtime_error("cannot make the fake tracker's TLS identity");
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr);
    return key;
}

// Here `value` is OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context supplies
// the certificate and issuer that "hash" and "keyid" read, so the public key must already be set.
void addExtension(X509* certificate, X509* issuer, int nid, const QByteArray& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    require(extension != nullptr);
    require(X509_add_ext(certificate, extension, -1) == 1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

Certificate newCertificate(EVP_PKEY* key, const char* commonName, long serial) {
    Certificate certificate(X509_new());
    require(certificate != nullptr);
    // Versions count from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Validity starts an hour ago and ends in seven days.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7 * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return certificate;
}

QByteArray pem(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied before it is freed.
    QByteArray text(data, size);
    BIO_free(bio);
    return text;
}

QByteArray pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // With no cipher given, the key is written unencrypted.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    QByteArray text(data, size);
    BIO_free(bio);
    return text;
}

}  // namespace

FakeTlsIdentity FakeTlsIdentity::create(const QStringList& dnsNames) {
    Key caKey = newKey();
    Certificate ca = newCertificate(caKey.get(), "Glimmerpad fake tracker CA", 1);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server's "keyid:always" copies this identifier and fails without it.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // Signing comes last, since it covers the extensions; it returns the signature's size, or 0 on
    // failure.
    require(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0);

    Key serverKey = newKey();
    Certificate server = newCertificate(serverKey.get(), "fake tracker", 2);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    QByteArray names;
    // Two names a and b give "DNS:a,DNS:b".
    for (const QString& dns : dnsNames) names += (names.isEmpty() ? "DNS:" : ",DNS:") + dns.toUtf8();
    addExtension(server.get(), ca.get(), NID_subject_alt_name, names);
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    require(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0);

    return {pem(ca.get()), pem(server.get()), pem(serverKey.get())};
}

}  // namespace quillstone::testing
