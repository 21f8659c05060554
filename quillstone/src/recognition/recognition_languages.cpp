/*
 * Matches preferred languages to supported ones, by full identifier first and then by language
 * part, with case-sensitive comparison throughout.
 */
#include "recognition/recognition_languages.h"

namespace quillstone {

QString languagePart(const QString& identifier) {
    const QStringList pieces = identifier.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    // An empty identifier, or one of hyphens only, has no pieces and comes back unchanged.
    return pieces.isEmpty() ? identifier : pieces.first();
}

QStringList chooseRecognitionLanguages(const QStringList& preferred, const QStringList& supported) {
    QStringList chosen;
    for (const QString& wanted : preferred) {
        QString taken;
        if (supported.contains(wanted)) {
            taken = wanted;
        } else {
            const QString part = languagePart(wanted);
            for (const QString& candidate : supported) {
                if (languagePart(candidate) == part) {
                    taken = candidate;
                    break;
                }
            }
        }
        // With only "en-US" supported, "en-GB" and "en-US" both lead to it, and it is appended
        // once.
        if (!taken.isEmpty() && !chosen.contains(taken)) chosen.append(taken);
    }
    return chosen;
}

}  // namespace quillstone
