/*
 * Runs a small HTTPS server on a background thread, with keys and certificates generated anew for
 * each instance. The constructor issues a certificate authority and a server certificate, writes
 * the authority's PEM to a temporary folder, binds a loopback port and starts the thread last.
 * That thread takes connections one after another, looks the path up in a table and answers. The
 * table is shared with the test's thread under a mutex, while the request count and stop flag are
 * atomic.
 */
#include "test_https_server.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace glimmerpad::testing {

namespace {

EVP_PKEY* newKey() { return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); }

// The context tells OpenSSL which certificates are subject and issuer while it parses the textual
// value. X509_add_ext stores a copy, so the extension is freed here.
void extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, ext, -1);
    X509_EXTENSION_free(ext);
}

// Without an issuer the certificate names itself as issuer and is signed with its own key, which
// is how the authority is made. The signature covers everything set before it, so X509_sign has to
// stay last.
X509* newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool authority) {
    X509* certificate = X509_new();
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate, 2);
    // Both certificates carry the authority's name as issuer, so their serial numbers must differ.
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), authority ? 1 : 2);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24 * 365);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : certificate;
    if (authority) {
        extension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        extension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // Clients connect by address, so the address must appear as an IP entry here; the common
        // name does not serve for that check.
        extension(certificate, signer, NID_subject_alt_name, "IP:127.0.0.1");
        extension(certificate, signer, NID_ext_key_usage, "serverAuth");
    }
    X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256());
    return certificate;
}

}  // namespace

TestHttpsServer::TestHttpsServer() {
    // A client that closes as soon as it has the body (the answer says
    // "Connection: close") leaves the closing alert written to a closed
    // socket: an error for this connection, not the end of the test program.
    std::signal(SIGPIPE, SIG_IGN);
    folder_ = QDir::tempPath() + QStringLiteral("/glimmerpad-https-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(folder_);
    EVP_PKEY* caKey = newKey();
    X509* ca = newCertificate(caKey, "Glimmerpad Test CA", nullptr, nullptr, true);
    EVP_PKEY* serverKey = newKey();
    X509* server = newCertificate(serverKey, "127.0.0.1", ca, caKey, false);
    caFile_ = folder_ + QStringLiteral("/ca.pem");
    FILE* file = std::fopen(QFile::encodeName(caFile_).constData(), "w");
    PEM_write_X509(file, ca);
    std::fclose(file);

    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context_, server);
    SSL_CTX_use_PrivateKey(context_, serverKey);
    // The context holds its own references to the certificate and key, so the local ones can go.
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(serverKey);
    EVP_PKEY_free(caKey);

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    // The port was left at 0, which lets the system pick a free one; getsockname reports which.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last because serve() uses the context and the listener at once.
    thread_ = std::thread([this] { serve(); });
}

// The thread is joined before the listener is closed and the context freed, since serve() may be
// using either until it returns. Shutting the listener down first wakes a waiting poll.
TestHttpsServer::~TestHttpsServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(context_);
    QDir(folder_).removeRecursively();
}

QString TestHttpsServer::url(const QString& path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port_).arg(path);
}

// Can be called while the server runs; a second call for the same path replaces the first answer.
void TestHttpsServer::set(const QString& path, Response response) {
    std::lock_guard lock(mutex_);
    routes_.insert(path, std::move(response));
}

void TestHttpsServer::serve() {
    while (!stopping_) {
        pollfd wait{listener_, POLLIN, 0};
        // The 100 ms limit brings the loop back to check stopping_ even when no client connects.
        if (::poll(&wait, 1, 100) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, client);
        if (SSL_accept(ssl) == 1) {
            QByteArray request;
            char buffer[4096];
            // Headers may arrive in several pieces, so reading goes on until the blank line that
            // ends them, or until the client stops sending.
            while (!request.contains("\r\n\r\n")) {
                const int read = SSL_read(ssl, buffer, sizeof buffer);
                if (read <= 0) break;
                request.append(buffer, read);
            }
            // Counts each connection that completed its handshake, including those answered with
            // 404; a failed handshake is not counted.
            ++requests_;
            // "GET /feed.json HTTP/1.1" splits into three parts, and the second is the table key.
            // The method is not looked at, and a query string would count as part of the key.
            const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
            const QString path = line.size() > 1 ? QString::fromUtf8(line[1]) : QString();
            Response response{404, "not found", {}};
            {
                // The response is copied out under the lock, so a slow client does not hold up
                // set().
                std::lock_guard lock(mutex_);
                if (routes_.contains(path)) response = routes_.value(path);
            }
            QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
            if (!response.location.isEmpty()) answer += "Location: " + response.location + "\r\n";
            answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
            answer += response.body;
            for (qsizetype sent = 0; sent < answer.size();) {
                const int written = SSL_write(ssl, answer.constData() + sent, static_cast<int>(answer.size() - sent));
                if (written <= 0) break;
                sent += written;
            }
            SSL_shutdown(ssl);
        }
        // SSL_set_fd leaves the socket with the caller, so it is closed separately after this.
        SSL_free(ssl);
        ::close(client);
    }
}

}  // namespace glimmerpad::testing
