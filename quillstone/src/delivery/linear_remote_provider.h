#pragma once

#include "linear/linear_remote.h"

#include <QString>
#include <memory>
#include <stop_token>

namespace quillstone {

// Gives a tracker client acting for one account connection. The application's
// provider reads the connection's key from the credential store and builds a
// LinearClient on it; the credential store's errors (LinearError::authentication
// for a missing key) reach the caller unchanged. Asked afresh for every job.
class LinearRemoteProvider {
public:
    virtual ~LinearRemoteProvider() = default;
    virtual std::shared_ptr<const LinearRemote> remote(const QString& connectionID, std::stop_token stop) = 0;
};

}  // namespace quillstone
