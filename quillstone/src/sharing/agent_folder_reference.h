#pragma once

#include "sharing/document_body.h"
#include "sharing/sharing_document.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <map>
#include <stop_token>

namespace quillstone {

// The program's memory of a folder bundle written for an agent: where it is,
// what it holds, the prompt that points the agent at its "notes.md", and a
// fingerprint of every file written into it.
struct AgentFolderReference {
    struct Fingerprint {
        std::int64_t bytes = 0;
        QByteArray sha256;  // 32 bytes

        Fingerprint() = default;
        explicit Fingerprint(const QByteArray& data);
        friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
    };

    QString folder;  // absolute, cleaned
    WorkSharingSnapshot snapshot;  // of the document written there
    int imageCount = 0;
    int entryCount = 0;
    QString prompt;
    // "notes.md", "document.html", "manifest.json" and every image name.
    std::map<QString, Fingerprint> files;

    // Computes the reference of `document` written at `folder` (a file URL,
    // else DocumentError::invalidTarget). Reads and writes no file; stops
    // between entries when asked.
    static AgentFolderReference make(const DocumentBody& document, const QUrl& folder, std::stop_token stop = {});

    // The same for a prepared document, remembering its snapshot.
    static AgentFolderReference make(const SharingDocument& document, const QUrl& folder, std::stop_token stop = {});

    QString markdownPath() const;

    // Proves that the folder still holds exactly the written bundle: the folder
    // and its "images" folder are real folders, every listed file is a regular
    // file (never a symbolic link) with its recorded size and SHA-256, and
    // nothing else stands in either folder. Any difference is
    // AgentReferenceError::changedFolder; a stop request is Cancelled. Hashes in
    // chunks of at most 1 MiB; writes nothing.
    void validateFiles(std::stop_token stop = {}) const;

    friend bool operator==(const AgentFolderReference&, const AgentFolderReference&) = default;
};

// The prompt handed to an agent for the checklist at `markdownPath`.
QString agentPrompt(const QString& markdownPath);

}  // namespace quillstone
