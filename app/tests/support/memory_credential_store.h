/*
 * Keeps keys in a map by connection identifier and throws the Linear error types on failure. Each
 * operation first checks that the identifier is a canonical UUID; tests read or fill `keys`
 * directly and switch on failures with the two flags.
 */
#pragma once

// An in-memory stand-in for the keyring that keeps Linear API keys.
#include "linear/linear_client.h"
#include "linear/linear_credential_store.h"
#include "linear/linear_error.h"
#include "util/identifiers.h"

#include <QMap>

namespace apptest {

class MemoryCredentialStore : public quillstone::LinearCredentialStore {
public:
    QString read(const QString& connectionID) override {
        check(connectionID);
        const QString key = keys.value(connectionID);
        // A missing entry and an empty key look the same here, and both throw.
        if (key.isEmpty()) throw quillstone::LinearError(quillstone::LinearError::Code::authentication);
        return key;
    }
    void save(const QString& key, const QString& connectionID) override {
        check(connectionID);
        quillstone::LinearClient::checkedKey(key);
        // Thrown before the insert, so a failed save leaves the earlier key in place.
        if (failSaves) throw quillstone::LinearCredentialError();
        keys.insert(connectionID, key);
    }
    void remove(const QString& connectionID) override {
        check(connectionID);
        if (failRemovals) throw quillstone::LinearCredentialError();
        keys.remove(connectionID);
    }

    QMap<QString, QString> keys;
    bool failSaves = false;
    bool failRemovals = false;

private:
    static void check(const QString& connectionID) {
        if (!quillstone::isCanonicalUuid(connectionID))
            throw quillstone::LinearError(quillstone::LinearError::Code::authentication);
    }
};

}  // namespace apptest
