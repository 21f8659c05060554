#pragma once

#include "linear/linear_hosts.h"
#include "linear/linear_http_transport.h"
#include "linear/linear_remote.h"

#include <QJsonObject>
#include <memory>
#include <vector>

namespace quillstone {

// The GraphQL client of the tracker: an immutable value of a checked API key,
// a transport and the hosts. Copies share the transport. Each call sends its
// requests one after another on the calling thread; calls may run at once.
class LinearClient : public LinearRemote {
public:
    // Keeps `apiKey` trimmed of blanks and line breaks at both ends. Throws
    // LinearError::authentication when the trimmed key is empty, holds a
    // carriage return or line feed, or is longer than 4096 UTF-8 bytes. Sends nothing.
    LinearClient(const QString& apiKey, std::shared_ptr<LinearHTTPTransport> transport,
                 LinearHosts hosts = LinearHosts());

    // Throws like the constructor; returns the key as the client would keep it.
    static QString checkedKey(const QString& apiKey);

    LinearAccount account(std::stop_token stop) const override;
    void verifyDestination(const Destination& destination, std::stop_token stop) const override;
    LinearIssue issue(const QString& idOrIdentifier, std::stop_token stop) const override;
    LinearComment comment(const QString& id, std::stop_token stop) const override;
    QString uploadPNG(const QByteArray& png, const QString& filename, std::stop_token stop) const override;
    LinearIssue createIssue(const QString& id, const QString& title, const QString& description,
                            const Destination& destination, std::stop_token stop) const override;
    LinearIssue updateIssue(const QString& id, const QString& title, const QString& description,
                            std::stop_token stop) const override;
    LinearComment createComment(const QString& id, const QString& issueID, const QString& body,
                                std::stop_token stop) const override;
    LinearComment updateComment(const QString& id, const QString& body, std::stop_token stop) const override;

    // Every team the key sees, in the tracker's order, page after page (at most
    // 501 pages; a repeated, missing or 501st distinct cursor is invalidResponse).
    std::vector<LinearTeam> teams(std::stop_token stop) const;
    // Every project of one team, paged like teams().
    std::vector<LinearProject> projects(const QString& teamID, std::stop_token stop) const;

    // Turns one answer into its "data" object or the one LinearError it means
    // (status, size, JSON shape and GraphQL error codes; see the .cpp).
    static QJsonObject evaluate(const LinearHTTPResponse& response);

private:
    // One POST of `document` with `variables`; returns the answer's "data".
    QJsonObject query(const char* document, const QJsonObject& variables, std::stop_token stop) const;
    template <class Node>
    std::vector<Node> listAll(const char* document, QJsonObject variables, std::stop_token stop) const;

    QString apiKey_;
    std::shared_ptr<LinearHTTPTransport> transport_;
    LinearHosts hosts_;
};

}  // namespace quillstone
