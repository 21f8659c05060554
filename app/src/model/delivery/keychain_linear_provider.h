#pragma once

#include "delivery/linear_remote_provider.h"
#include "linear/linear_credential_store.h"
#include "linear/linear_curl_transport.h"
#include "linear/linear_hosts.h"

#include <memory>

namespace glimmerpad {

// The application's way to the tracker: for every call it reads the
// connection's API key from the credential store and builds a LinearClient
// over a new curl transport. Runs on whatever thread asks (the delivery
// worker's, or a background task's). The credential store's errors (a key
// never saved: LinearError::authentication; the keyring unreachable:
// LinearCredentialError::unavailable) and the client's refusal of a malformed
// key reach the caller unchanged; nothing is sent before the key is read.
class KeychainLinearProvider final : public quillstone::LinearRemoteProvider {
public:
    // `transport` and `hosts` are production by default; tests point them at
    // a local server.
    explicit KeychainLinearProvider(std::shared_ptr<quillstone::LinearCredentialStore> credentials,
                                    quillstone::LinearCurlOptions transport = {}, quillstone::LinearHosts hosts = {});

    std::shared_ptr<const quillstone::LinearRemote> remote(const QString& connectionID, std::stop_token stop) override;

private:
    std::shared_ptr<quillstone::LinearCredentialStore> credentials_;
    quillstone::LinearCurlOptions transport_;
    quillstone::LinearHosts hosts_;
};

}  // namespace glimmerpad
