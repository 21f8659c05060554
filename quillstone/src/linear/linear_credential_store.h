#pragma once

#include <QString>

namespace quillstone {

// Where the API key of each connection is kept, named by the connection id.
// The key never enters the library database. The application's store is the
// system keyring (LinearKeychain); tests may keep keys in memory.
//
// Every operation throws LinearError::authentication when the connection id
// is not a canonical UUID (before the store is asked), and
// LinearCredentialError::unavailable when the store cannot be reached.
class LinearCredentialStore {
public:
    virtual ~LinearCredentialStore() = default;

    // The key exactly as saved. LinearError::authentication when none is
    // stored (or it is empty): the connection must be authenticated again.
    virtual QString read(const QString& connectionID) = 0;
    // Stores `key` unchanged (not trimmed), replacing any earlier one, after
    // the check of LinearClient::checkedKey (LinearError::authentication).
    virtual void save(const QString& key, const QString& connectionID) = 0;
    // Deletes the key; removing a key that is not there succeeds.
    virtual void remove(const QString& connectionID) = 0;
};

}  // namespace quillstone
