#pragma once

#include "delivery/delivery_records.h"
#include "linear/linear_hosts.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace quillstone {

// The text the engine writes to the tracker: one Markdown section per entry,
// a rule, and two marker lines naming the job that owns the remote object and
// the job that wrote this version.
namespace DeliveryBody {

// The largest body in UTF-8 bytes.
inline constexpr qsizetype kMaxBodyBytes = 250'000;

QString ownerMarker(const QString& jobID);
QString attemptMarker(const QString& jobID);

// Lower-case hexadecimal SHA-256 of `bytes`.
QString hash(const QByteArray& bytes);

// The body job `jobID` sends for `plan`. Each entry with an image uses the
// first upload of its item and revision, whose address must be an https URL
// on the tracker's upload host without user information, ">" or line feed;
// otherwise StoreError::missingImage. A body over kMaxBodyBytes throws
// DocumentError::tooLarge. A note's line breaks of every kind become line
// feeds, a backslash goes before what would open a block at the start of one
// of its lines (a list item, a rule, a heading underline, a fence) and before
// the colon of a marker's words: whatever a note holds, the body keeps its
// sections and ends in the one marker block.
QString markdown(const QString& jobID, const DeliveryPlan& plan, const std::vector<DeliveryUpload>& uploads,
                 const LinearHosts& hosts = {});

// A note with the backslash doubled and the ten Markdown characters
// ` * _ [ ] < > # ! | escaped.
QString escapeNote(const QString& note);

// Whether `text` read back from the tracker carries the owner marker of
// `ownerJobID` and the attempt marker of `jobID`, anywhere, compared in
// their canonical composed forms.
bool carriesMarkers(const QString& text, const QString& ownerJobID, const QString& jobID);

// Plans and upload lists as stored JSON.
inline QString encode(const DeliveryPlan& plan) { return plan.toJson(); }
inline QString encode(const std::vector<DeliveryUpload>& uploads) { return encodeDeliveryUploads(uploads); }

}  // namespace DeliveryBody

}  // namespace quillstone
