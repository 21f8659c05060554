#pragma once

#include <QString>
#include <stop_token>

namespace quillstone {

// Archives `folder` as a new ZIP file at `output` (which must not exist), with
// the folder itself as the one top-level entry ("name/", "name/images/",
// "name/images/001.png", ...). Names are stored as UTF-8; PNG files are stored
// as they are (they are compressed already), everything else deflated. A stop
// request is noticed while the archive is written and ends it with Cancelled;
// a failed or cancelled archive leaves no file at `output`.
void writeZipArchive(const QString& folder, const QString& output, std::stop_token stop = {});

}  // namespace quillstone
