#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace glimmerpad {

// The two command-line options, read from the whole argument list (the
// program path first).
struct LaunchOptions {
    // The folder after the first argument that is exactly "--data-dir", made
    // absolute against the current folder; none when that argument is the
    // last or the folder is empty. "--data-dir=x" is not recognised.
    std::optional<QString> dataDirectory;
    // An argument is exactly "--qa" (case-sensitive, anywhere).
    bool qa = false;

    static LaunchOptions parse(const QStringList& arguments);
};

}  // namespace glimmerpad
