#pragma once

#include "model/settings/login_launch_model.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace glimmerpad {

// Starting at login through an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/org.glimmerpad.Glimmerpad.desktop:
// no entry, or one that is hidden or switched off → notRegistered; an entry
// whose program is missing or not executable → notFound; one that cannot be
// read → unknown; otherwise enabled. Desktops need no approval, so
// requiresApproval never occurs.
class XdgLoginLaunchService : public LoginLaunchService {
public:
    struct Environment {
        QString configHome;  // $XDG_CONFIG_HOME; empty or relative: $HOME/.config
        QString home;        // $HOME
        QString path;        // $PATH, for an entry naming its program without a folder
        QString executable;  // what register() writes; launchPath() of the running program by default
    };
    static Environment processEnvironment();

    // The program a login should start for the program at `executable`: for
    // an installed copy (<root>/versions/<v>/glimmerpad beside the link
    // <root>/current) the path through the link, <root>/current/glimmerpad,
    // so that the version the updater puts in place is the one started;
    // otherwise `executable` itself.
    static QString launchPath(const QString& executable);

    // `openFolder` shows a folder in the file manager (by default through the
    // desktop's URL handler).
    explicit XdgLoginLaunchService(Environment environment = processEnvironment(),
                                   std::function<void(const QString&)> openFolder = {});

    QString entryPath() const;
    QString autostartFolder() const;

    LoginLaunchStatus status() const override;
    // Writes the entry durably (replacing an earlier one). Throws FileError.
    void registerLaunch() override;
    // Removes the entry; none is fine. Throws FileError.
    void unregisterLaunch() override;
    void openSettings() override;

    // An entry that is on but names a version folder of the copy whose link
    // `executable` goes through (written before login launch went through
    // the link) is written again with `executable`. Returns whether it was.
    // Throws FileError.
    bool repinToCurrentVersion();

    // The Exec value that runs `program` with no arguments: quoted, with the
    // reserved characters escaped, "%" doubled, then the string escapes.
    static QString execValue(const QString& program);
    // The arguments of an Exec value (string escapes undone, quotes removed,
    // field codes dropped); nothing when it does not parse.
    static std::optional<QStringList> execArguments(const QString& value);

private:
    // The program of an entry that is on; nothing when there is none, it is
    // off or cannot be read.
    std::optional<QString> enabledProgram() const;

    Environment environment_;
    std::function<void(const QString&)> openFolder_;
};

}  // namespace glimmerpad
