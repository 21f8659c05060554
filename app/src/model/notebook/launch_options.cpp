/*
 * Turns the argument list into launch options, ignoring arguments it does not recognise.
 */
#include "model/notebook/launch_options.h"

#include <QDir>

namespace glimmerpad {

LaunchOptions LaunchOptions::parse(const QStringList& arguments)
{
    LaunchOptions options;
    const qsizetype flag = arguments.indexOf(QStringLiteral("--data-dir"));
    // The size check precedes the indexing. Started in /home/a, `--data-dir ../b` gives /home/b.
    if (flag >= 0 && flag + 1 < arguments.size() && !arguments[flag + 1].isEmpty())
        options.dataDirectory = QDir::cleanPath(QDir::current().absoluteFilePath(arguments[flag + 1]));
    options.qa = arguments.contains(QStringLiteral("--qa"));
    return options;
}

}  // namespace glimmerpad
