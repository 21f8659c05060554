/*
 * Connects Linear accounts and chooses where a local project's deliveries go. Connecting checks
 * the key against the account, reads the teams and only then stores key and row; afterwards
 * chooseConnection, chooseTeam and saveDestination each build on the selection before them.
 * Network calls run in the background on copies of a client, and their results come back to the
 * model's methods. busy_ keeps a second such operation from starting, and each chain must end in
 * fail or finish to release it. connections_ is a cached copy of the registry, refreshed by
 * reload.
 */
#include "model/delivery/linear_settings_model.h"

#include "linear/linear_error.h"
#include "model/common/background_task.h"
#include "model/common/error_text.h"
#include "store/notebook_store.h"
#include "util/identifiers.h"

#include <algorithm>
#include <stop_token>
#include <utility>

namespace glimmerpad {

using quillstone::LinearAccount;
using quillstone::LinearClient;
using quillstone::LinearError;
using quillstone::LinearProject;
using quillstone::LinearTeam;

LinearSettingsModel::LinearSettingsModel(quillstone::NotebookStore& store,
                                         std::shared_ptr<quillstone::LinearCredentialStore> credentials,
                                         std::shared_ptr<quillstone::LinearHTTPTransport> transport,
                                         quillstone::LinearHosts hosts, std::function<QDateTime()> now,
                                         QObject* parent)
    : LinearSettingsControlling(parent),
      registry_(store, std::move(now)),
      credentials_(std::move(credentials)),
      transport_(std::move(transport)),
      hosts_(std::move(hosts)) {
    reload();
}

LinearSettingsModel::~LinearSettingsModel() = default;

void LinearSettingsModel::setSelectedLocalProjectID(const std::optional<QString>& id) {
    // Setting an equal value emits nothing, so a view that writes back what it was just shown does
    // not start another round of updates. The two setters below do the same.
    if (selectedLocalProjectID_ == id) return;
    selectedLocalProjectID_ = id;
    emit changed();
}

void LinearSettingsModel::setSelectedRemoteProjectID(const std::optional<QString>& id) {
    if (selectedRemoteProjectID_ == id) return;
    selectedRemoteProjectID_ = id;
    emit changed();
}

void LinearSettingsModel::setPolicy(quillstone::DeliveryPolicy policy) {
    if (policy_ == policy) return;
    policy_ = policy;
    emit changed();
}

void LinearSettingsModel::reload() {
    try {
        // The list is assigned only after the read succeeds, so a failure keeps the previous
        // connections and adds an error.
        connections_ = registry_.linearConnections();
    } catch (...) {
        error_ = currentErrorText();
    }
    emit changed();
}

// The pointer refers into connections_ and is valid only until reload replaces that list; do not
// keep it across a background call.
const quillstone::LinearConnection* LinearSettingsModel::connection(const QString& id) const {
    for (const auto& candidate : connections_)
        if (candidate.id == id) return &candidate;
    return nullptr;
}

LinearClient LinearSettingsModel::client(const QString& connectionID) const {
    const auto* found = connection(connectionID);
    // An unknown and a disabled connection are refused alike, before the credential store is read.
    if (found == nullptr || !found->enabled) throw LinearError(LinearError::Code::authentication);
    return LinearClient(credentials_->read(connectionID), transport_, hosts_);
}

// For use after beginBusy. An empty result means fail has already shown the error and ended the
// operation, so the caller just returns.
std::optional<LinearClient> LinearSettingsModel::clientOrFail(const QString& connectionID) {
    try {
        return client(connectionID);
    } catch (...) {
        fail(currentErrorText());
        return std::nullopt;
    }
}

// Does not emit changed; callers do so once their other fields are set.
void LinearSettingsModel::beginBusy() {
    busy_ = true;
    error_.reset();
}

void LinearSettingsModel::fail(const QString& text) {
    // The tracker out of reach (no network) or failing (its server down)
    // while connecting or reading teams: nothing was sent that the person
    // should look for; the network is what to check, and a later try may do.
    error_ = text == LinearError(LinearError::Code::transport).description() ? unreachableText() : text;
    finish();
}

QString LinearSettingsModel::unreachableText() {
    return QStringLiteral("Linear 서버에 연결하지 못했습니다. 네트워크 연결을 확인하고 잠시 뒤 다시 시도해 주세요.");
}

void LinearSettingsModel::finish() {
    busy_ = false;
    // Grows by one on success and on failure, so an observer can notice the end of an operation
    // even when the visible result is the same.
    ++finished_;
    emit changed();
}

void LinearSettingsModel::connect(const QString& apiKey, const std::optional<QString>& replacing) {
    if (busy_) return;
    beginBusy();
    emit changed();
    std::optional<LinearClient> client;
    try {
        // Construction refuses a malformed key, which ends the attempt before any request is made.
        client.emplace(apiKey, transport_, hosts_);
    } catch (...) {
        fail(currentErrorText());
        return;
    }
    // The same client is handed on to the team request, so the teams are read with the very key
    // whose account was checked.
    runInBackground(
        this, [client = *client] { return client.account(std::stop_token()); },
        [this, apiKey, replacing, client = *client](TaskOutcome<LinearAccount> outcome) {
            if (!outcome.value) return fail(outcome.error.value_or(QString()));
            connectVerified(apiKey, replacing, client, *outcome.value);
        });
}

void LinearSettingsModel::connectVerified(const QString& apiKey, const std::optional<QString>& replacing,
                                          const LinearClient& client, const LinearAccount& account) {
    QString id;
    if (replacing) {
        id = *replacing;
    } else {
        // Connecting an account that is already listed reuses its identifier, so the new key
        // replaces the old one instead of creating a second row. Both organisation and user must
        // match; another user of the same organisation gets a new identifier.
        for (const auto& candidate : connections_)
            if (candidate.organizationID == account.organizationID && candidate.userID == account.userID) {
                id = candidate.id;
                break;
            }
        if (id.isEmpty()) id = quillstone::newIdentifier();
    }
    // This matters when replacing: a key of a different account must not take over the row, whose
    // saved destinations belong to the original organisation. A fresh identifier has no row and
    // passes.
    if (const auto* existing = connection(id);
        existing != nullptr &&
        (existing->organizationID != account.organizationID || existing->userID != account.userID))
        return fail(LinearError(LinearError::Code::destinationMismatch).description());
    runInBackground(
        this, [client] { return client.teams(std::stop_token()); },
        [this, apiKey, id, account](TaskOutcome<std::vector<LinearTeam>> outcome) {
            if (!outcome.value) return fail(outcome.error.value_or(QString()));
            connectStore(apiKey, id, account, std::move(*outcome.value));
        });
}

void LinearSettingsModel::connectStore(const QString& apiKey, const QString& id, const LinearAccount& account,
                                       std::vector<LinearTeam> teams) {
    // Whether the registry had a row for this identifier before the key was
    // written: for a new account a failed row write must not leave its key
    // behind, unreferenced, in the keyring.
    bool hadRow = false;
    try {
        // Asks the registry itself because the cached list may be out of date; the cache serves
        // only when this read fails.
        const auto rows = registry_.linearConnections();
        hadRow = std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.id == id; });
    } catch (...) {
        hadRow = connection(id) != nullptr;
    }
    try {
        // The key is saved before the row, so a failed save leaves no new row that lacks a key.
        credentials_->save(apiKey, id);
    } catch (...) {
        return fail(currentErrorText());
    }
    try {
        registry_.saveLinearConnection(id, account);
    } catch (...) {
        // The text is taken now, while the registry's exception is the current one; the removal
        // below may throw another.
        const QString text = currentErrorText();
        // With an existing row the new key stays, since that row still refers to it and the key
        // has been verified.
        if (!hadRow) {
            try {
                credentials_->remove(id);
            } catch (...) {
                // Best effort: the registry's failure is the one to show.
            }
        }
        return fail(text);
    }
    // Reloads before didChange, so listeners already find the new connection in the list.
    reload();
    selectedConnectionID_ = id;
    teams_ = std::move(teams);
    // The new connection starts with its teams loaded and nothing chosen below it; projects of an
    // earlier team would not belong to it.
    projects_.clear();
    selectedTeamID_.reset();
    selectedRemoteProjectID_.reset();
    // didChange reports that stored data was written, whereas changed also covers selection,
    // progress and errors.
    emit didChange();
    finish();
}

void LinearSettingsModel::chooseConnection(const QString& connectionID) {
    if (busy_) return;
    selectedConnectionID_ = connectionID;
    // Cleared before the request starts, so the old connection's teams cannot be chosen under the
    // new one. If the request fails, the connection stays selected with empty lists.
    teams_.clear();
    projects_.clear();
    selectedTeamID_.reset();
    selectedRemoteProjectID_.reset();
    beginBusy();
    emit changed();
    const auto client = clientOrFail(connectionID);
    if (!client) return;
    runInBackground(
        this, [client = *client] { return client.account(std::stop_token()); },
        [this, connectionID, client = *client](TaskOutcome<LinearAccount> outcome) {
            if (!outcome.value) return fail(outcome.error.value_or(QString()));
            // Looked up again, since the list may have changed while the request ran. The key must
            // still belong to the stored account; otherwise its teams would be offered under the
            // wrong connection.
            const auto* stored = connection(connectionID);
            if (stored == nullptr || stored->organizationID != outcome.value->organizationID ||
                stored->userID != outcome.value->userID)
                return fail(LinearError(LinearError::Code::destinationMismatch).description());
            runInBackground(
                this, [client] { return client.teams(std::stop_token()); },
                [this, connectionID](TaskOutcome<std::vector<LinearTeam>> teams) {
                    if (!teams.value) return fail(teams.error.value_or(QString()));
                    // Only for the connection still selected.
                    if (selectedConnectionID_ == connectionID) teams_ = std::move(*teams.value);
                    finish();
                });
        });
}

void LinearSettingsModel::chooseTeam(const QString& teamID) {
    if (busy_ || !selectedConnectionID_) return;
    const QString connectionID = *selectedConnectionID_;
    // Only a team from the loaded list is accepted, so an unknown identifier changes nothing and
    // sends nothing.
    if (std::none_of(teams_.begin(), teams_.end(), [&](const LinearTeam& team) { return team.id == teamID; }))
        return;
    selectedTeamID_ = teamID;
    selectedRemoteProjectID_.reset();
    projects_.clear();
    beginBusy();
    emit changed();
    const auto client = clientOrFail(connectionID);
    if (!client) return;
    runInBackground(
        this, [client = *client, teamID] { return client.projects(teamID, std::stop_token()); },
        [this, connectionID, teamID](TaskOutcome<std::vector<LinearProject>> outcome) {
            if (!outcome.value) return fail(outcome.error.value_or(QString()));
            // Projects are kept only if connection and team are still the ones asked for. A late
            // answer is dropped, but finish still runs so that busy_ is released.
            if (selectedConnectionID_ == connectionID && selectedTeamID_ == teamID)
                projects_ = std::move(*outcome.value);
            finish();
        });
}

void LinearSettingsModel::saveDestination() {
    if (busy_) return;
    // All four selections are required; with one missing the call returns silently and the current
    // error text stays.
    if (!selectedLocalProjectID_ || !selectedConnectionID_ || !selectedTeamID_ || !selectedRemoteProjectID_) return;
    const auto* stored = connection(*selectedConnectionID_);
    if (stored == nullptr) return;
    beginBusy();
    emit changed();
    // Copied before the request because the project and policy setters still work while busy. What
    // was verified is exactly what gets saved, even if the selection has moved on.
    const QString localProjectID = *selectedLocalProjectID_;
    const quillstone::Destination destination{*selectedConnectionID_, stored->organizationID, *selectedTeamID_,
                                              *selectedRemoteProjectID_, policy_};
    const auto client = clientOrFail(destination.connectionID);
    if (!client) return;
    runInBackground(
        this, [client = *client, destination] { client.verifyDestination(destination, std::stop_token()); },
        [this, localProjectID, destination](TaskOutcome<std::monostate> outcome) {
            // The check returns no data, so a present value only means that it ended without an
            // error. Nothing is written to the registry before that.
            if (!outcome.value) return fail(outcome.error.value_or(QString()));
            try {
                registry_.setProjectDestination(localProjectID, destination);
            } catch (...) {
                return fail(currentErrorText());
            }
            emit didChange();
            finish();
        });
}

void LinearSettingsModel::clearDestination(const QString& localProjectID) {
    try {
        // An empty destination removes the assignment. This is a local write without a network
        // call, so it does not go through busy_.
        registry_.setProjectDestination(localProjectID, std::nullopt);
    } catch (...) {
        error_ = currentErrorText();
        emit changed();
        return;
    }
    emit didChange();
}

void LinearSettingsModel::disconnect(const QString& connectionID) {
    if (busy_) return;
    try {
        registry_.disableLinearConnection(connectionID);
        credentials_->remove(connectionID);
    } catch (...) {
        error_ = currentErrorText();
        emit changed();
        return;
    }
    // Reached only when both the registry and the credential store succeeded, so the refreshed
    // list shows the disconnected state.
    reload();
    teams_.clear();
    projects_.clear();
    // The selection and the loaded lists are dropped whichever connection was disconnected, so the
    // next choice starts from chooseConnection.
    selectedConnectionID_.reset();
    emit changed();
    emit didChange();
}

}  // namespace glimmerpad
