/*
 * Builds a separate client for each request from the key stored at that moment, so a replaced or
 * removed key takes effect on the next call.
 */
#include "model/delivery/keychain_linear_provider.h"

#include "linear/linear_client.h"
#include "util/fs.h"

namespace glimmerpad {

KeychainLinearProvider::KeychainLinearProvider(std::shared_ptr<quillstone::LinearCredentialStore> credentials,
                                               quillstone::LinearCurlOptions transport, quillstone::LinearHosts hosts)
    : credentials_(std::move(credentials)), transport_(std::move(transport)), hosts_(std::move(hosts)) {}

std::shared_ptr<const quillstone::LinearRemote> KeychainLinearProvider::remote(const QString& connectionID,
                                                                              std::stop_token stop) {
    // The stop check comes before the credential store is touched.
    quillstone::checkStop(stop);
    const QString key = credentials_->read(connectionID);
    // Each client gets its own transport made from the stored options, so callers on different
    // threads share no transport object.
    return std::make_shared<quillstone::LinearClient>(
        key, std::make_shared<quillstone::LinearCurlTransport>(transport_), hosts_);
}

}  // namespace glimmerpad
