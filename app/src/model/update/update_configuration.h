#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

namespace glimmerpad {

// What decides whether this copy of the application may update itself: its
// information dictionary (version, build, update feed URL, base64 Ed25519
// public key, set at build time) and where it runs from. Updates are offered
// only to the copy the updater installed itself: the executable whose real
// path is <install root>/versions/<own version>/glimmerpad.
struct UpdateConfiguration {
    QVariantMap info;
    // Real path of the running executable (symbolic links resolved).
    QString executablePath;
    // The per-user install root, by default ~/.local/lib/glimmerpad.
    QString installRoot;

    static const QString versionKey;    // "CFBundleShortVersionString"
    static const QString buildKey;      // "CFBundleVersion"
    static const QString feedURLKey;    // "GlimmerpadFeedURL"
    static const QString publicKeyKey;  // "GlimmerpadPublicEDKey"

    static QString defaultInstallRoot();

    // <install root>/versions/<version>/glimmerpad; empty without a version.
    QString installedPath() const;
    // None when updating is possible; otherwise the sentence saying why not.
    std::optional<QString> unavailableReason() const;
    // "1.4 (37)"; "개발 버전" without a version, "—" without a build.
    QString versionLabel() const;
    // The signing key (32 bytes) when the entry is strict base64 of 32 bytes.
    std::optional<QByteArray> publicKey() const;
};

}  // namespace glimmerpad
