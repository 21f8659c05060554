#pragma once

#include "delivery/linear_remote_provider.h"
#include "fake_linear_server.h"

#include <atomic>
#include <memory>

namespace quillstone::testing {

// Gives clients of the fake tracker for any connection; counts how often it
// was asked, so a test can tell that nothing reached for the tracker.
class FakeLinearProvider : public LinearRemoteProvider {
public:
    explicit FakeLinearProvider(const FakeLinearServer& server) : server_(server) {}
    std::shared_ptr<const LinearRemote> remote(const QString&, std::stop_token) override {
        ++asked;
        return std::make_shared<LinearClient>(server_.client());
    }
    std::atomic<int> asked{0};

private:
    const FakeLinearServer& server_;
};

}  // namespace quillstone::testing
