#pragma once

#include <QString>
#include <QStringList>

namespace quillstone {

// The language part of an identifier: its first non-empty piece between "-"
// ("ko" for "ko-KR"); an identifier without "-" is its own language part.
QString languagePart(const QString& identifier);

// Chooses the languages of a request from the preferred ones, in preferred
// order: an exact match in `supported` is taken; otherwise the first supported
// identifier with the same language part; otherwise nothing. Each identifier is
// taken once. An empty result means "use the engine's default languages".
QStringList chooseRecognitionLanguages(const QStringList& preferred, const QStringList& supported);

}  // namespace quillstone
