#pragma once

#include <QString>
#include <exception>

namespace glimmerpad {

// The Korean text shown for a failure: the description of the core's errors,
// a fixed text for anything else (the platform's own message is never shown).
QString errorText(const std::exception& error);

}  // namespace glimmerpad
