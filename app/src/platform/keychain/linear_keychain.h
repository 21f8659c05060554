#pragma once

#include "linear/linear_credential_store.h"

#include <QString>
#include <chrono>

namespace glimmerpad {

// The API keys of Linear connections in the system keyring (Secret Service
// through QtKeychain): one item per connection under `service`, keyed by the
// connection id exactly as given. Never falls back to a plain file.
//
// Synchronous and usable from any thread: each operation runs as a job on
// one shared keyring thread while the caller waits (at most `timeout`, then
// LinearCredentialError::unavailable); no event loop runs on the caller's
// thread meanwhile. A missing item is LinearError::authentication; every
// other keyring failure (locked, denied, no Secret Service) is
// LinearCredentialError::unavailable.
class LinearKeychain : public quillstone::LinearCredentialStore {
public:
    static inline const QString kDefaultService = QStringLiteral("org.glimmerpad.Glimmerpad.Linear");

    explicit LinearKeychain(QString service = kDefaultService,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30));

    const QString& service() const { return service_; }

    QString read(const QString& connectionID) override;
    void save(const QString& key, const QString& connectionID) override;
    void remove(const QString& connectionID) override;

private:
    QString service_;
    std::chrono::milliseconds timeout_;
};

}  // namespace glimmerpad
