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

// A confirmed output's refusal as the person reads it. One refused because
// what it was made from changed after it was asked for (the store's
// staleRevision, or a capture with a redaction edited meanwhile, which asks
// for its review again) first says `notDone`, what was not written, copied
// or handed on ("PNG를 저장하지 않았습니다."), then why; any other `error`,
// and any with an empty `notDone`, reads as it is.
QString outputRefusalText(const QString& error, const QString& notDone);

}  // namespace glimmerpad
