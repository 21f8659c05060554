#pragma once

#include <QVariantMap>

namespace glimmerpad {

// The application's information dictionary, fixed at build time: version,
// build, update feed URL and the update signing key (base64 Ed25519; both
// empty unless the build sets them).
QVariantMap applicationInfo();

}  // namespace glimmerpad
