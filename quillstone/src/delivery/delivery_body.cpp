#include "delivery/delivery_body.h"

#include "linear/linear_url.h"
#include "store/store_error.h"
#include "util/document_error.h"
#include "util/markdown_lines.h"
#include "util/sha256.h"
#include "util/text.h"

#include <algorithm>

namespace quillstone {

namespace DeliveryBody {

namespace {

bool safeAssetURL(const QString& text, const LinearHosts& hosts) {
    const auto url = LinearUrl::parse(text);
    if (!url) return false;
    if (url->scheme != QLatin1String("https")) return false;
    if (!url->hasAuthority || url->host.isEmpty() || url->host != hosts.upload) return false;
    if (url->hasUserName() || url->hasPassword()) return false;
    return !text.contains(QLatin1Char('>')) && !text.contains(QLatin1Char('\n'));
}

// The words before the colon of the two marker lines.
const QStringList& markerWords() {
    static const QStringList words{QStringLiteral("글리머패드 전송 ID"), QStringLiteral("글리머패드 반영 ID")};
    return words;
}

// `escaped` (an escaped note) with a backslash before every colon that would
// complete a marker's words, in any canonically equivalent form: the note
// reads the same, but can never carry a marker of some job.
QString withoutMarkers(const QString& escaped) {
    constexpr qsizetype kWindow = 64;  // covers the words even fully decomposed
    QString out;
    qsizetype done = 0;
    for (qsizetype colon = escaped.indexOf(QLatin1Char(':')); colon >= 0;
         colon = escaped.indexOf(QLatin1Char(':'), colon + 1)) {
        const qsizetype from = std::max<qsizetype>(0, colon - kWindow);
        const QString before = canonicalComposition(escaped.mid(from, colon - from));
        if (!std::any_of(markerWords().begin(), markerWords().end(),
                         [&](const QString& words) { return before.endsWith(words); }))
            continue;
        out += QStringView(escaped).mid(done, colon - done);
        out += QLatin1Char('\\');
        done = colon;
    }
    if (done == 0) return escaped;
    out += QStringView(escaped).mid(done);
    return out;
}

// The note as it stands in a body: escaped, with every line break a line
// feed, no line opening a block (a list, a rule, a heading underline, a
// fence) that would reshape the body, and no marker of its own.
QString noteText(const QString& note) { return withoutMarkers(escapeBlockStarts(escapeNote(withLineFeeds(note)))); }

}  // namespace

QString ownerMarker(const QString& jobID) { return QStringLiteral("글리머패드 전송 ID: ") + jobID; }
QString attemptMarker(const QString& jobID) { return QStringLiteral("글리머패드 반영 ID: ") + jobID; }

QString hash(const QByteArray& bytes) { return Sha256::hex(bytes); }

QString escapeNote(const QString& note) {
    static const QString kEscaped = QStringLiteral("`*_[]<>#!|");
    QString out;
    out.reserve(note.size() + note.size() / 8 + 8);
    // One pass gives the same text as doubling every backslash first and then
    // escaping each character of the table in turn: an added backslash is
    // never doubled again.
    for (const QChar c : note) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else {
            if (kEscaped.contains(c)) out += QLatin1Char('\\');
            out += c;
        }
    }
    return out;
}

QString markdown(const QString& jobID, const DeliveryPlan& plan, const std::vector<DeliveryUpload>& uploads,
                 const LinearHosts& hosts) {
    QString body;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const DeliveryEntry& entry = plan.entries[i];
        const QString number = QString::number(i + 1);
        if (i) body += QLatin1String("\n\n");
        body += QLatin1String("### ") + number + QLatin1String(".\n\n");
        if (entry.assetID) {
            const DeliveryUpload* found = nullptr;
            for (const DeliveryUpload& upload : uploads)
                if (upload.itemID == entry.itemID && upload.revision == entry.revision) {
                    found = &upload;
                    break;
                }
            if (!found || !safeAssetURL(found->assetURL, hosts)) throw StoreError(StoreError::Code::missingImage);
            body += QStringLiteral("![이미지 ") + number + QLatin1String("](<") + found->assetURL +
                    QLatin1String(">)\n\n");
        }
        body += noteText(entry.note);
    }
    body += QLatin1String("\n\n---\n");
    body += ownerMarker(plan.ownerJobID.value_or(jobID));
    body += QLatin1Char('\n');
    body += attemptMarker(jobID);
    if (body.toUtf8().size() > kMaxBodyBytes) throw DocumentError(DocumentError::Code::tooLarge);
    return body;
}

bool carriesMarkers(const QString& text, const QString& ownerJobID, const QString& jobID) {
    const QString composed = canonicalComposition(text);
    return composed.contains(canonicalComposition(ownerMarker(ownerJobID))) &&
           composed.contains(canonicalComposition(attemptMarker(jobID)));
}

}  // namespace DeliveryBody

}  // namespace quillstone
