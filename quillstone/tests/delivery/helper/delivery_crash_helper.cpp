// Runs delivery passes on a library folder against the fake tracker until
// nothing is due, then exits; the crash test kills it while the tracker holds
// one of its requests.
//   quillstone_delivery_crash_helper <library folder> <port> <CA PEM file>
#include "delivery/delivery_store.h"
#include "delivery/delivery_worker.h"
#include "delivery/linear_remote_provider.h"
#include "fake_linear_server.h"
#include "linear/linear_client.h"
#include "linear/linear_curl_transport.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"

#include <QDir>
#include <QFile>
#include <cstdio>

using namespace quillstone;

namespace {

class Provider : public LinearRemoteProvider {
public:
    explicit Provider(LinearCurlOptions options) : options_(std::move(options)) {}
    std::shared_ptr<const LinearRemote> remote(const QString&, std::stop_token) override {
        return std::make_shared<LinearClient>(testing::FakeLinearServer::Options().apiKey,
                                              std::make_shared<LinearCurlTransport>(options_),
                                              LinearHosts::forTests());
    }

private:
    LinearCurlOptions options_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: quillstone_delivery_crash_helper <library folder> <port> <CA PEM file>\n", stderr);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QFile ca(QString::fromLocal8Bit(argv[3]));
    if (!ca.open(QIODevice::ReadOnly)) return 2;
    const quint16 port = static_cast<quint16>(QByteArray(argv[2]).toUInt());

    NotebookStore store(folder.filePath(QStringLiteral("notebook.sqlite")));
    CaptureStorage storage(folder.filePath(QStringLiteral("assets")), store);
    DeliveryStore delivery(store);
    Provider provider(testing::FakeLinearServer::transportOptions(port, ca.readAll()));
    DeliveryWorker worker(delivery, storage, provider, LinearHosts::forTests());
    worker.runDue(QDateTime::currentDateTimeUtc(), {}).waitForFinished();
    return 0;
}
