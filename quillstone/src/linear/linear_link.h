#pragma once

#include "linear/linear_hosts.h"

#include <QString>
#include <optional>

namespace quillstone {

// The one check before a tracker address is opened in the browser.
struct LinearLink {
    // The text itself when it is an absolute https address (scheme and host
    // compared without regard to case) on exactly the web host, without user
    // information and with no port or port 443; none otherwise. Path, query
    // and fragment are not examined and nothing is normalised.
    static std::optional<QString> destination(const QString& text, const LinearHosts& hosts = LinearHosts());
};

}  // namespace quillstone
