// The delivery engine's way to the tracker over the session's keyring.
#include "fake_linear_server.h"
#include "linear/linear_error.h"
#include "model/delivery/keychain_linear_provider.h"
#include "platform/keychain/linear_keychain.h"
#include "util/identifiers.h"

#include <gtest/gtest.h>

using namespace glimmerpad;
using namespace quillstone;

// A key never saved fails with the authentication error before any request;
// a saved key gives a client of that account, read afresh for every call.
TEST(KeychainLinearProvider, ReadsTheKeyringForEveryCall) {
    quillstone::testing::FakeLinearServer server;
    auto keychain = std::make_shared<LinearKeychain>(LinearKeychain::kDefaultService + ".test-" + newIdentifier());
    KeychainLinearProvider provider(keychain, server.transportOptions(), LinearHosts::forTests());
    const QString id = newIdentifier();
    try {
        provider.remote(id, {});
        ADD_FAILURE() << "a remote without a key";
    } catch (const LinearError& error) {
        EXPECT_EQ(error, LinearError(LinearError::Code::authentication));
        EXPECT_EQ(error.description(), QStringLiteral("Linear 연결을 다시 인증해 주세요."));
    }
    EXPECT_TRUE(server.requests().empty());

    keychain->save(server.options().apiKey, id);
    EXPECT_EQ(provider.remote(id, {})->account({}).organizationID, server.account().organizationID);
    server.addRefusedKey(QStringLiteral("lin_api_other"));
    keychain->save(QStringLiteral("lin_api_other"), id);
    EXPECT_THROW(provider.remote(id, {})->account({}), LinearError);  // the new key, refused by the tracker
    EXPECT_TRUE(server.unexpected().empty());
    keychain->remove(id);
}
