#pragma once

#include "delivery/delivery_records.h"
#include "linear/linear_hosts.h"
#include "sharing/document_entry.h"
#include "sharing/sharing_source.h"

#include <QString>
#include <optional>
#include <stop_token>
#include <vector>

namespace quillstone {

class CaptureStorage;
class DeliveryStore;
class LinearRemoteProvider;

// What a lookup of an unsettled job's remote object found.
struct DeliveryExistingResult {
    QString jobID;
    QString planJSON;  // the plan text the lookup read; a link requires it unchanged
    QString remoteID;
    QString remoteURL;
    QString title;     // "<identifier> · <title>", or "댓글 · <identifier> · <title>"
    QString body;      // the issue's description (empty when none) or the comment's body
    bool verifiedOwnResult = false;  // the expected object carrying both of the job's markers

    bool operator==(const DeliveryExistingResult&) const = default;
};

// What sending an unsettled job anew would contain.
struct DeliveryReplacementPreview {
    QString jobID;
    QString planJSON;
    std::vector<SharingSource> sources;
    std::vector<DocumentEntry> entries;

    // The plan's title; "글리머패드" when the plan text does not decode.
    QString title() const;
};

// What the tracker holds now for a stopped update.
struct DeliveryRemoteContent {
    QString issueID;
    QString issueTitle;
    QString issueURL;
    std::optional<QString> body;  // none only when the comment no longer exists
    bool isComment = false;

    bool operator==(const DeliveryRemoteContent&) const = default;
};

// One prepared change review of a stopped update.
struct DeliveryChangePreview {
    QString jobID;
    QString planJSON;
    DeliveryRemoteContent remote;
    std::vector<SharingSource> sources;
    std::vector<DocumentEntry> entries;
};

// The local side of a replacement: the current sharing source of every plan
// entry, rendered (1 to 500 sources, at most 512 MiB of images and notes,
// else DocumentError::tooLarge). Reads in one transaction, renders outside it.
DeliveryReplacementPreview prepareDeliveryReplacement(const CaptureStorage& storage, DeliveryStore& store,
                                                      const QString& jobID, std::stop_token stop = {});
// The local side of a change review of `record`, which must still be the
// reviewable update's (else StoreError::staleRevision).
std::pair<std::vector<SharingSource>, std::vector<DocumentEntry>> renderDeliveryChange(
    const CaptureStorage& storage, DeliveryStore& store, const DeliveryRecord& record, std::stop_token stop = {});

// Looks up what an unsettled job may have created.
class DeliveryResolver {
public:
    DeliveryResolver(DeliveryStore& store, LinearRemoteProvider& provider, LinearHosts hosts = {});

    // Reads the job's expected object, or `reference` instead, and tells
    // whether it is provably the job's own.
    DeliveryExistingResult existingResult(const QString& jobID, const std::optional<QString>& reference,
                                          std::stop_token stop = {});

private:
    DeliveryStore& store_;
    LinearRemoteProvider& provider_;
    LinearHosts hosts_;
};

// Reviews a stopped update against the tracker's current text.
class DeliveryChangeReviewer {
public:
    DeliveryChangeReviewer(DeliveryStore& store, const CaptureStorage& storage, LinearRemoteProvider& provider,
                           LinearHosts hosts = {});

    DeliveryChangePreview prepare(const QString& jobID, std::stop_token stop = {});
    // Posts the reviewed local content as a new comment on the issue and
    // abandons the update; DeliveryError::remoteChanged when the tracker's
    // side differs from what the preview showed.
    TransferJob enqueueComment(const DeliveryChangePreview& preview, std::stop_token stop = {});

    DeliveryRemoteContent readRemote(const DeliveryRecord& record, std::stop_token stop);

private:
    DeliveryStore& store_;
    const CaptureStorage& storage_;
    LinearRemoteProvider& provider_;
    LinearHosts hosts_;
};

}  // namespace quillstone
