/*
 * Turns launching at login on and off through one desktop entry in the user's autostart folder,
 * and reads that entry back to tell whether it works. Writing goes from environment_.executable
 * through execValue() to the file; reading goes through parseEntry() and execArguments() back to
 * the program, undoing the same quoting. Nothing of the entry is cached, so edits by other
 * programs show at the next call. Where versions sit side by side the entry names the current
 * link, and repinToCurrentVersion() moves an entry that names one version over to it.
 */
#include "platform/autostart/xdg_login_launch_service.h"

#include "model/common/user_folders.h"
#include "util/fs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerpad {

using quillstone::FileError;

namespace {

const QString kEntryName = QStringLiteral("org.glimmerpad.Glimmerpad.desktop");
// Readers ask for one byte more than this, so a file of exactly 65536 bytes is accepted and a
// longer one is noticed without being read whole.
constexpr qint64 kMaxEntryBytes = 64 * 1024;

// The keys of the [Desktop Entry] group, or nothing when the file is not a
// desktop entry we can read.
std::optional<QHash<QString, QString>> parseEntry(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder does its work when the result is turned into a QString, so hasError() tells
    // something only after this line. Being stateless, it counts a character cut off at the end as
    // an error.
    const QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    QHash<QString, QString> keys;
    QString group;
    bool sawMainGroup = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) return std::nullopt;
            group = line.mid(1, line.size() - 2);
            // The main group comes first and only once.
            if (!sawMainGroup && group != QLatin1String("Desktop Entry")) return std::nullopt;
            if (sawMainGroup && group == QLatin1String("Desktop Entry")) return std::nullopt;
            sawMainGroup = true;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // This covers a key before the first group, a line without an equals sign (-1) and an
        // empty key (0). One such line makes the whole entry unreadable.
        if (group.isEmpty() || equals <= 0) return std::nullopt;
        const QString key = line.left(equals).trimmed();
        // Brackets, underscore, "@" and "." are allowed because localized keys such as Name[ko] or
        // Name[sr_RS@latin] use them.
        for (const QChar c : key) {
            const bool plain = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                               (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                               c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('_') ||
                               c == QLatin1Char('@') || c == QLatin1Char('.');
            if (!plain) return std::nullopt;
        }
        // Lines of other groups have passed the same syntax tests, but their keys are not kept.
        if (group != QLatin1String("Desktop Entry")) continue;
        // A repeated key is refused, since either value could be the one that counts.
        if (keys.contains(key)) return std::nullopt;
        QString value = line.mid(equals + 1);
        while (value.startsWith(QLatin1Char(' ')) || value.startsWith(QLatin1Char('\t'))) value.remove(0, 1);
        keys.insert(key, value);
    }
    if (!sawMainGroup) return std::nullopt;
    return keys;
}

// The string escapes of a desktop entry value (\s \n \t \r \\).
QString unescapeString(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it stands.
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(value[i]);
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's': out.append(QLatin1Char(' ')); break;
        case 'n': out.append(QLatin1Char('\n')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        case '\\': out.append(QLatin1Char('\\')); break;
        // An unknown escape keeps both characters, so that execArguments() can judge the backslash
        // by its own quoting rules.
        default: out.append(QLatin1Char('\\')).append(next); break;
        }
    }
    return out;
}

// The letters that may follow a percent sign in an Exec line; the doubled percent sign is handled
// by the caller.
bool isFieldCode(QChar c) { return QStringLiteral("fFuUdDnNickvm").contains(c); }

bool isExecutableFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // stat follows links, so a link to a program counts. The regular-file test is needed because a
    // folder can pass X_OK too.
    return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native.constData(), X_OK) == 0;
}

}  // namespace

XdgLoginLaunchService::Environment XdgLoginLaunchService::processEnvironment() {
    Environment environment;
    environment.configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    environment.home = qEnvironmentVariable("HOME", QDir::homePath());
    environment.path = qEnvironmentVariable("PATH");
    // The stable path through the current link is stored where there is one, so an entry written
    // now still starts the application after an update.
    environment.executable = launchPath(QCoreApplication::applicationFilePath());
    return environment;
}

// Maps /x/versions/1.5/glimmerpad to /x/current/glimmerpad when /x/current is a symbolic link, and
// returns other paths unchanged. Where the link points is not compared with the running version.
QString XdgLoginLaunchService::launchPath(const QString& executable) {
    const QFileInfo program(executable);
    const QDir version = program.absoluteDir();
    QDir versions = version;
    if (program.fileName() != QLatin1String("glimmerpad") || !versions.cdUp() ||
        versions.dirName() != QLatin1String("versions")) {
        return executable;
    }
    QDir root = versions;
    if (!root.cdUp()) return executable;
    const QString link = root.absoluteFilePath(QStringLiteral("current"));
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the folder behind it.
    if (::lstat(QFile::encodeName(link).constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return executable;
    return link + QStringLiteral("/glimmerpad");
}

// Gives the program of an entry that is switched on, without testing that it exists. The cases
// status() tells apart, such as no file, a disabled entry or an unreadable one, all give nothing
// here.
std::optional<QString> XdgLoginLaunchService::enabledProgram() const {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.read(kMaxEntryBytes + 1);
    if (bytes.size() > kMaxEntryBytes) return std::nullopt;
    const std::optional<QHash<QString, QString>> keys = parseEntry(bytes);
    if (!keys || keys->value(QStringLiteral("Hidden")) == QLatin1String("true") ||
        keys->value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false")) {
        return std::nullopt;
    }
    // A missing Exec key reads as an empty value, which parses to no arguments and so gives
    // nothing.
    const std::optional<QStringList> arguments = execArguments(keys->value(QStringLiteral("Exec")));
    if (!arguments || arguments->isEmpty() || arguments->first().isEmpty()) return std::nullopt;
    return arguments->first();
}

// Rewrites an entry that names one version, such as /x/versions/1.4/glimmerpad, to
// /x/current/glimmerpad, and returns true when it did. It acts only if this process is itself
// known by the current path and the entry belongs to the same root. Entries that are disabled,
// unreadable or point elsewhere stay untouched. Errors from writing reach the caller.
bool XdgLoginLaunchService::repinToCurrentVersion() {
    const QString& current = environment_.executable;
    const QFileInfo currentProgram(current);
    if (currentProgram.fileName() != QLatin1String("glimmerpad") ||
        currentProgram.absoluteDir().dirName() != QLatin1String("current")) {
        return false;
    }
    const std::optional<QString> program = enabledProgram();
    if (!program || *program == current) return false;
    // <root>/versions/<v>/glimmerpad of the same root, reached by any path.
    const QFileInfo named(*program);
    // Going up works on the path's text and needs only the parent folders to exist, so an entry
    // whose version folder has been deleted is still recognised.
    QDir versions = named.absoluteDir();
    if (named.fileName() != QLatin1String("glimmerpad") || !versions.cdUp() ||
        versions.dirName() != QLatin1String("versions")) {
        return false;
    }
    QDir root = versions;
    QDir ownRoot = currentProgram.absoluteDir();
    if (!root.cdUp() || !ownRoot.cdUp()) return false;
    const QString realRoot = QFileInfo(root.absolutePath()).canonicalFilePath();
    // Canonical paths make two spellings of one root equal, for example one through a linked home
    // folder. An empty result means that the root does not exist.
    if (realRoot.isEmpty() || realRoot != QFileInfo(ownRoot.absolutePath()).canonicalFilePath()) return false;
    registerLaunch();
    return true;
}

XdgLoginLaunchService::XdgLoginLaunchService(Environment environment, std::function<void(const QString&)> openFolder)
    : environment_(std::move(environment)),
      openFolder_(openFolder ? std::move(openFolder) : std::function<void(const QString&)>([](const QString& path) {
          QDesktopServices::openUrl(QUrl::fromLocalFile(path));
      })) {}

QString XdgLoginLaunchService::autostartFolder() const {
    // The XDG base directory rules ignore a relative XDG_CONFIG_HOME; an unset one is empty and
    // falls back to .config in the same way.
    const QString config = environment_.configHome.startsWith(QLatin1Char('/'))
                               ? environment_.configHome
                               : environment_.home + QStringLiteral("/.config");
    return QDir::cleanPath(config + QStringLiteral("/autostart"));
}

QString XdgLoginLaunchService::entryPath() const { return autostartFolder() + QLatin1Char('/') + kEntryName; }

// Quotes a program path for the Exec key in two layers, which execArguments() undoes in reverse.
// The path /a$b is first quoted as "/a\$b"; the string escaping of desktop entry values then
// doubles the backslash, giving "/a\\$b" in the file.
QString XdgLoginLaunchService::execValue(const QString& program) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        quoted.append(c);
    }
    quoted.append(QLatin1Char('"'));
    // A single percent sign would start a field code, so 100% is written as 100%%.
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    QString value;
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\': value.append(QLatin1String("\\\\")); break;
        case '\n': value.append(QLatin1String("\\n")); break;
        case '\t': value.append(QLatin1String("\\t")); break;
        case '\r': value.append(QLatin1String("\\r")); break;
        default: value.append(c); break;
        }
    }
    return value;
}

// Splits an Exec value into its arguments after undoing the string escapes. Nothing is returned
// for a malformed line; an empty value gives an empty list, so callers test for both.
std::optional<QStringList> XdgLoginLaunchService::execArguments(const QString& value) {
    const QString line = unescapeString(value);
    QStringList arguments;
    QString current;
    // Tells an empty quoted argument, which is kept, from the gap between two arguments, which is
    // not.
    bool inArgument = false;
    bool quoted = false;
    bool onlyFieldCode = false;  // the argument so far is one field code
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\')) {
                if (i + 1 == line.size()) return std::nullopt;
                const QChar next = line[++i];
                // Inside quotes a backslash may stand only before these four characters, the same
                // ones execValue() escapes.
                if (!QStringLiteral("\"`$\\").contains(next)) return std::nullopt;
                current.append(next);
            } else if (c == QLatin1Char('%')) {
                // Field codes are not accepted inside quotes; only the doubled percent sign is.
                if (i + 1 == line.size() || line[i + 1] != QLatin1Char('%')) return std::nullopt;
                current.append(QLatin1Char('%'));
                ++i;
            } else {
                current.append(c);
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // A launch at login passes no files, so an argument that is just a field code
            // disappears: glimmerpad %U --tray gives glimmerpad and --tray.
            if (inArgument && !onlyFieldCode) arguments.append(current);
            current.clear();
            inArgument = onlyFieldCode = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            inArgument = true;
            onlyFieldCode = false;
            continue;
        }
        if (c == QLatin1Char('%')) {
            if (i + 1 == line.size()) return std::nullopt;
            const QChar next = line[++i];
            if (next == QLatin1Char('%')) {
                current.append(next);
                onlyFieldCode = false;
            } else if (isFieldCode(next)) {
                // A field code within a longer argument adds no text, so --open=%f becomes --open=
                // and is kept.
                if (!inArgument) onlyFieldCode = true;
            } else {
                return std::nullopt;
            }
            inArgument = true;
            continue;
        }
        current.append(c);
        inArgument = true;
        onlyFieldCode = false;
    }
    // An opening quote without its partner makes the line unreadable.
    if (quoted) return std::nullopt;
    if (inArgument && !onlyFieldCode) arguments.append(current);
    return arguments;
}

LoginLaunchStatus XdgLoginLaunchService::status() const {
    QFile file(entryPath());
    // QFile::exists follows links, so an entry that is a dangling link counts as not registered.
    if (!file.exists()) return LoginLaunchStatus::notRegistered;
    if (!file.open(QIODevice::ReadOnly)) return LoginLaunchStatus::unknown;
    const QByteArray bytes = file.read(kMaxEntryBytes + 1);
    if (bytes.size() > kMaxEntryBytes) return LoginLaunchStatus::unknown;
    const std::optional<QHash<QString, QString>> keys = parseEntry(bytes);
    if (!keys) return LoginLaunchStatus::unknown;
    // Either switch turns the entry off without deleting it, and this is decided before Exec is
    // looked at: a disabled entry with a broken command is still just not registered.
    if (keys->value(QStringLiteral("Hidden")) == QLatin1String("true")) return LoginLaunchStatus::notRegistered;
    if (keys->value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false"))
        return LoginLaunchStatus::notRegistered;
    if (!keys->contains(QStringLiteral("Exec"))) return LoginLaunchStatus::unknown;
    const std::optional<QStringList> arguments = execArguments(keys->value(QStringLiteral("Exec")));
    if (!arguments || arguments->isEmpty() || arguments->first().isEmpty()) return LoginLaunchStatus::unknown;
    const QString program = arguments->first();
    // A name with a slash is tested as it stands; a bare name is looked up in the PATH held by
    // environment_, where empty parts are skipped.
    if (program.contains(QLatin1Char('/')))
        return isExecutableFile(program) ? LoginLaunchStatus::enabled : LoginLaunchStatus::notFound;
    for (const QString& folder : environment_.path.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (isExecutableFile(folder + QLatin1Char('/') + program)) return LoginLaunchStatus::enabled;
    return LoginLaunchStatus::notFound;
}

void XdgLoginLaunchService::registerLaunch() {
    createUserFolder(autostartFolder());
    // The entry is written anew as a whole, so a Hidden=true or other keys in an earlier one are
    // gone and registering also switches a disabled entry back on.
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Glimmerpad\nExec=") +
                          execValue(environment_.executable) + QLatin1Char('\n');
    quillstone::writeFileDurably(entryPath(), entry.toUtf8(), true);
}

void XdgLoginLaunchService::unregisterLaunch() {
    // An entry that is already missing counts as success, so unregistering twice does not throw.
    if (::unlink(QFile::encodeName(entryPath()).constData()) != 0 && errno != ENOENT)
        throw FileError(FileError::Code::io, errno);
}

void XdgLoginLaunchService::openSettings() {
    const QString folder = autostartFolder();
    try {
        // The folder may not exist before the first registration, so it is created to give the
        // file manager something to open.
        createUserFolder(folder);
    } catch (...) {
        // The file manager reports a folder it cannot show.
    }
    openFolder_(folder);
}

}  // namespace glimmerpad
