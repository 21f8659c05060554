// The Linear settings model over the session's keyring: the key a connect
// stores is the keyring item a disconnect removes.
#include "fake_linear_server.h"
#include "linear/linear_error.h"
#include "model/delivery/linear_settings_model.h"
#include "platform/keychain/linear_keychain.h"
#include "settings_test_support.h"
#include "store/notebook_store.h"
#include "util/identifiers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace glimmerpad;
using namespace quillstone;

TEST(LinearSettingsKeyring, ConnectStoresAndDisconnectRemovesTheKeyringItem) {
    QTemporaryDir directory;
    NotebookStore store(directory.filePath("notebook.sqlite"));
    quillstone::testing::FakeLinearServer server;
    server.setAccount({"org-1", "Acme", "user-1", "Kim"});
    auto keychain = std::make_shared<LinearKeychain>(LinearKeychain::kDefaultService + ".test-" + newIdentifier());
    LinearSettingsModel model(store, keychain, std::make_shared<LinearCurlTransport>(server.transportOptions()),
                              LinearHosts::forTests());

    model.connect(server.options().apiKey);
    // The connect finishes while waitFor runs, so its results may be read only after the count
    // reaches 1. The assertions stop the test before at(0) could be called on an empty list.
    ASSERT_TRUE(settingstest::waitFor([&] { return model.finishedOperations() == 1; }));
    ASSERT_EQ(model.error(), std::nullopt);
    const QString id = model.connections().at(0).id;
    // The connection's id doubles as the keyring identifier, which is how a disconnect finds the
    // item to remove.
    EXPECT_EQ(keychain->read(id), server.options().apiKey);

    model.disconnect(id);
    EXPECT_EQ(model.error(), std::nullopt);
    // Disconnecting keeps the connection in the list and just turns it off; the key alone is gone.
    EXPECT_FALSE(model.connections().at(0).enabled);
    // ADD_FAILURE is reached only if read() returns a key. A removed item must give the
    // authentication error, the same as one never saved.
    try {
        keychain->read(id);
        ADD_FAILURE() << "the key is still in the keyring";
    } catch (const LinearError& error) {
        EXPECT_EQ(error, LinearError(LinearError::Code::authentication));
    }
}
