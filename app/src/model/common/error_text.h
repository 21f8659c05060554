#pragma once

#include <QString>
#include <exception>

namespace glimmerpad {

// The Korean text of a failure for the user: an error of ours gives its own
// description; anything else a fixed text (a library's English message is
// never shown).
QString errorText(const std::exception& error);
// The same for the exception being handled; call it inside a catch block.
QString currentErrorText();

}  // namespace glimmerpad
