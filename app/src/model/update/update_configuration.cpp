/*
 * Judges from the information dictionary and the executable's path whether this copy can update
 * itself. unavailableReason() joins the parts: installedPath() builds the place this version
 * should run from, and publicKey() and the feed test tell whether the connection data is usable.
 * Dictionary values are read through text(), so a missing entry and one of the wrong type are
 * treated alike.
 */
#include "model/update/update_configuration.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace glimmerpad {

const QString UpdateConfiguration::versionKey = QStringLiteral("CFBundleShortVersionString");
const QString UpdateConfiguration::buildKey = QStringLiteral("CFBundleVersion");
const QString UpdateConfiguration::feedURLKey = QStringLiteral("GlimmerpadFeedURL");
const QString UpdateConfiguration::publicKeyKey = QStringLiteral("GlimmerpadPublicEDKey");

namespace {

std::optional<QString> text(const QVariantMap& info, const QString& key) {
    const auto found = info.constFind(key);
    // The type is compared, not converted, so a number stored under the key reads as absent.
    if (found == info.constEnd() || found->typeId() != QMetaType::QString) return std::nullopt;
    return found->toString();
}

bool isStrictBase64(const QString& value) {
    if (value.isEmpty() || value.size() % 4 != 0) return false;
    // Only one or two closing equals signs are exempt from the character test. "A===" has two
    // exempt, and the one left over fails the loop.
    const qsizetype padding = value.endsWith(QStringLiteral("==")) ? 2 : value.endsWith(u'=') ? 1 : 0;
    for (qsizetype i = 0; i < value.size() - padding; ++i) {
        const QChar c = value.at(i);
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                        c == u'+' || c == u'/';
        if (!ok) return false;
    }
    return true;
}

bool isUsableFeedURL(const QString& value) {
    // QUrl lowercases the scheme while parsing, so this test on the raw text is what refuses
    // "HTTPS:".
    if (!value.startsWith(QStringLiteral("https:"))) return false;
    const QUrl url(value, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty() &&
           url.userName().isEmpty() && url.password().isEmpty() && !url.hasFragment();
}

}  // namespace

QString UpdateConfiguration::defaultInstallRoot() {
    return QDir::homePath() + QStringLiteral("/.local/lib/glimmerpad");
}

QString UpdateConfiguration::installedPath() const {
    const auto version = text(info, versionKey);
    // The version becomes a single folder name; a slash, "." or ".." would lead to a different
    // folder than versions/<version>.
    if (!version || version->isEmpty() || version->contains(u'/') || *version == QStringLiteral(".") ||
        *version == QStringLiteral("..")) {
        return {};
    }
    return installRoot + QStringLiteral("/versions/") + *version + QStringLiteral("/glimmerpad");
}

std::optional<QByteArray> UpdateConfiguration::publicKey() const {
    const auto encoded = text(info, publicKeyKey);
    if (!encoded || !isStrictBase64(*encoded)) return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // 32 bytes take 44 base64 characters, the last one an equals sign.
    if (!decoded || decoded.decoded.size() != 32) return std::nullopt;
    return decoded.decoded;
}

std::optional<QString> UpdateConfiguration::unavailableReason() const {
    const QString installed = installedPath();
    // The executable's path comes with its links resolved; so must the root's
    // (a home folder reached through a link, a linked ~/.local/lib).
    const QString realRoot = QFileInfo(installRoot).canonicalFilePath();
    // Swaps the root prefix for its real path: with /home/u/app linked to /data/app,
    // /home/u/app/versions/1.5/glimmerpad becomes /data/app/versions/1.5/glimmerpad. A root that
    // does not exist has no canonical path, and then only the plain path is compared.
    const QString realInstalled =
        installed.isEmpty() || realRoot.isEmpty() ? installed : realRoot + installed.mid(installRoot.size());
    if (installed.isEmpty() || (executablePath != installed && executablePath != realInstalled)) {
        return QStringLiteral("사용자 설치 폴더의 Glimmerpad에서 업데이트해 주세요.");
    }
    const auto feed = text(info, feedURLKey);
    if (!feed || !isUsableFeedURL(*feed) || !publicKey()) {
        return QStringLiteral("업데이트 연결 정보가 없어 확인할 수 없습니다.");
    }
    return std::nullopt;
}

QString UpdateConfiguration::versionLabel() const {
    return text(info, versionKey).value_or(QStringLiteral("개발 버전")) + QStringLiteral(" (") +
           text(info, buildKey).value_or(QStringLiteral("—")) + QStringLiteral(")");
}

}  // namespace glimmerpad
