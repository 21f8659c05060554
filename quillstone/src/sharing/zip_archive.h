#pragma once

#include <QByteArray>
#include <QString>
#include <stop_token>
#include <vector>

namespace quillstone {

// One entry of a ZIP archive: a folder (name ending in "/") or a file.
struct ZipEntry {
    QString name;
    QByteArray data;
};

// Writes the entries, in order, as a new ZIP file at `output` (which must not
// exist). Names are stored as UTF-8. PNG images and files of 1 MiB or more are
// stored as they are (the images are compressed already, and a large page is
// mostly their Base64 text); smaller files are deflated. A stop request is
// noticed while the archive is written and ends it with Cancelled; a failed or
// stopped archive leaves no file at `output`.
void writeZipArchive(const std::vector<ZipEntry>& entries, const QString& output, std::stop_token stop = {});

}  // namespace quillstone
