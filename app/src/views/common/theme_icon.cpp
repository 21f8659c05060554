/*
 * Remembers on each control, as a property, the icon name last set through here, and skips the
 * theme lookup when the same name comes again.
 */
#include "views/common/theme_icon.h"

#include <QAbstractButton>
#include <QAction>
#include <QIcon>

namespace glimmerpad {

namespace {

constexpr char kThemeIconName[] = "glimmerpadThemeIcon";

template <class Control>
void setIconNamed(Control& control, const QString& name)
{
    const QVariant shown = control.property(kThemeIconName);
    // An invalid variant means no name was set here yet, so the first call goes on.
    if (shown.isValid() && shown.toString() == name)
        return;
    control.setProperty(kThemeIconName, name);
    control.setIcon(QIcon::fromTheme(name));
}

}  // namespace

void setThemeIcon(QAbstractButton& button, const QString& name) { setIconNamed(button, name); }

void setThemeIcon(QAction& action, const QString& name) { setIconNamed(action, name); }

}  // namespace glimmerpad
