#pragma once

#include "linear/linear_client.h"
#include "linear/linear_connections.h"
#include "linear/linear_credential_store.h"
#include "linear/linear_hosts.h"
#include "linear/linear_http_transport.h"
#include "linear/linear_records.h"
#include "model/notebook/linear_settings_controlling.h"
#include "store/records.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillstone {
class NotebookStore;
}

namespace glimmerpad {

// The view model of the "Linear" settings page of one open library: its
// tracker connections, the teams and projects of the chosen connection, and
// the delivery destination of a local project. Connections live in the
// registry, keys in the credential store, destinations in the projects; the
// tracker is reached only through LinearClient, whose calls run on the thread
// pool while the model waits on the GUI thread. A model destroyed meanwhile
// drops the result. Operations report failures only through error().
//
// changed() follows every change of a published member; didChange() follows
// every write to the registry or to a project's destination.
class LinearSettingsModel final : public LinearSettingsControlling {
    Q_OBJECT

public:
    // Reads the connections once. `store` must outlive the model; the
    // credential store and the transport are used on the GUI thread and the
    // pool respectively. `now` stamps the verification time (default: now).
    LinearSettingsModel(quillstone::NotebookStore& store,
                        std::shared_ptr<quillstone::LinearCredentialStore> credentials,
                        std::shared_ptr<quillstone::LinearHTTPTransport> transport,
                        quillstone::LinearHosts hosts = {}, std::function<QDateTime()> now = {},
                        QObject* parent = nullptr);
    ~LinearSettingsModel() override;

    const std::vector<quillstone::LinearConnection>& connections() const { return connections_; }
    const std::vector<quillstone::LinearTeam>& teams() const { return teams_; }
    const std::vector<quillstone::LinearProject>& projects() const { return projects_; }
    bool isBusy() const override { return busy_; }
    // The text of the last operation's failure; a tracker that could not be
    // reached reads as unreachableText().
    const std::optional<QString>& error() const { return error_; }
    static QString unreachableText();
    const std::optional<QString>& selectedConnectionID() const { return selectedConnectionID_; }
    const std::optional<QString>& selectedTeamID() const { return selectedTeamID_; }
    const std::optional<QString>& selectedRemoteProjectID() const { return selectedRemoteProjectID_; }
    const std::optional<QString>& selectedLocalProjectID() const { return selectedLocalProjectID_; }
    quillstone::DeliveryPolicy policy() const { return policy_; }

    // Written by the page's pickers; never by the model itself.
    void setSelectedLocalProjectID(const std::optional<QString>& id);
    void setSelectedRemoteProjectID(const std::optional<QString>& id);
    void setPolicy(quillstone::DeliveryPolicy policy);

    // Re-reads the connections; on failure keeps them and sets error().
    void reload();
    // Verifies `apiKey` (exactly as typed) against the tracker and stores or
    // renews the connection of its account; with `replacing`, renews that one.
    void connect(const QString& apiKey, const std::optional<QString>& replacing = std::nullopt);
    // Selects a connection, checks that its key still reaches the same account
    // and loads its teams.
    void chooseConnection(const QString& connectionID);
    // Selects a team of the loaded list and loads its projects.
    void chooseTeam(const QString& teamID);
    // Verifies and stores the selected destination with the current policy on
    // the selected local project.
    void saveDestination();
    // Removes a local project's destination (synchronous).
    void clearDestination(const QString& localProjectID);
    // Disables the connection and removes its key (synchronous).
    void disconnect(const QString& connectionID);
    // A client for an enabled connection with its stored key. Throws
    // LinearError::authentication for an unknown or disabled connection and
    // the credential store's errors.
    quillstone::LinearClient client(const QString& connectionID) const;

    // Finished background operations so far (tests wait on it).
    int finishedOperations() const { return finished_; }

private:
    void fail(const QString& text);
    void finish();
    void beginBusy();
    // client(), or none after publishing its failure and ending the operation.
    std::optional<quillstone::LinearClient> clientOrFail(const QString& connectionID);
    const quillstone::LinearConnection* connection(const QString& id) const;

    void connectVerified(const QString& apiKey, const std::optional<QString>& replacing,
                         const quillstone::LinearClient& client, const quillstone::LinearAccount& account);
    void connectStore(const QString& apiKey, const QString& id, const quillstone::LinearAccount& account,
                      std::vector<quillstone::LinearTeam> teams);

    quillstone::LinearConnections registry_;
    std::shared_ptr<quillstone::LinearCredentialStore> credentials_;
    std::shared_ptr<quillstone::LinearHTTPTransport> transport_;
    quillstone::LinearHosts hosts_;

    std::vector<quillstone::LinearConnection> connections_;
    std::vector<quillstone::LinearTeam> teams_;
    std::vector<quillstone::LinearProject> projects_;
    bool busy_ = false;
    std::optional<QString> error_;
    std::optional<QString> selectedConnectionID_;
    std::optional<QString> selectedTeamID_;
    std::optional<QString> selectedRemoteProjectID_;
    std::optional<QString> selectedLocalProjectID_;
    quillstone::DeliveryPolicy policy_ = quillstone::DeliveryPolicy::manual;
    int finished_ = 0;
};

}  // namespace glimmerpad
