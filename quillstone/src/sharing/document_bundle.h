#pragma once

#include "sharing/document_body.h"
#include "sharing/sharing_document.h"
#include "sharing/publish_check.h"
#include "util/file_access.h"

#include <QUrl>
#include <stop_token>

namespace quillstone {

class CaptureStorage;
class NotebookStore;

// Writes a document as a folder bundle at `target`: "images/%03d.png" for every
// entry with a PNG, "notes.md", "document.html" and "manifest.json", nothing
// else. The target must not exist and its folder must. Everything is built in a
// hidden ".glimmerpad-export-<UUID>" folder (mode 0700) beside the target;
// every file, the "images" folder and the staging folder are synchronised, and
// then, under `check`, the staging folder becomes the bundle in one move that
// never replaces anything. Any failure or stop removes the staging folder and
// leaves the target as it was. The bundle's files and folders get the modes
// of `access` (a bundle kept inside the library is the user's alone).
void writeDocumentBundle(const DocumentBody& document, const QUrl& target, const PublishCheck& check,
                         std::stop_token stop = {}, FileAccess access = FileAccess::handedOn);

// Writes one rendered PNG at `target` (handed on: 0666 narrowed by the
// umask, as other programs save): staged as "image.png" in a
// hidden ".capture-shared-<UUID>" folder, synchronised, read back and compared
// with the bytes, then moved onto the target under `check`.
void writeSharedPng(const QByteArray& png, const QUrl& target, const PublishCheck& check, std::stop_token stop = {});

// The bundle of a prepared document, moved into place only while the work
// still reads as the document's snapshot (StoreError::staleRevision otherwise).
void writeDocumentBundle(const SharingDocument& document, const QUrl& target, NotebookStore& store,
                         std::stop_token stop = {}, FileAccess access = FileAccess::handedOn);

// The shareable PNG of one item as read in `source`: refused when its image
// changed since (StoreError::staleRevision; a changed note alone, which the
// image does not hold, is no change here), or has no image
// (StoreError::missingImage, before anything is created); rendered from the
// verified original and moved onto the target inside a read transaction that
// re-reads the item.
void exportSharedPNG(const CaptureStorage& storage, const SharingSource& source, const QUrl& target,
                     std::stop_token stop = {});

}  // namespace quillstone
