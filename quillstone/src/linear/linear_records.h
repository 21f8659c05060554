#pragma once

#include <QString>
#include <optional>

namespace quillstone {

// What the tracker returns. Texts are kept exactly as received (never trimmed
// or case-folded); an absent optional differs from empty text. These values
// live only as long as a request and its caller: nothing stores them as such.

// The account an API key authenticates.
struct LinearAccount {
    QString organizationID;
    QString organizationName;
    QString userID;    // the tracker's "viewer"
    QString userName;

    bool operator==(const LinearAccount&) const = default;
};

// One team the key can see. Decoded straight from a teams page node.
struct LinearTeam {
    QString id;
    QString name;
    QString key;  // short key; shown after the name in parentheses

    bool operator==(const LinearTeam&) const = default;
};

// One project of a team. Decoded straight from a projects page node.
struct LinearProject {
    QString id;
    QString name;

    bool operator==(const LinearProject&) const = default;
};

struct LinearIssue {
    QString id;
    QString identifier;  // readable identifier such as "ENG-12"; not checked
    QString url;
    QString title;
    std::optional<QString> description;
    QString teamID;
    std::optional<QString> projectID;

    bool operator==(const LinearIssue&) const = default;
};

struct LinearComment {
    QString id;
    QString body;  // empty when the tracker returned none
    QString url;
    LinearIssue issue;  // the whole issue the comment is attached to

    bool operator==(const LinearComment&) const = default;
};

}  // namespace quillstone
