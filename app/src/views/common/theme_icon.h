#pragma once

// Icons from the desktop's theme for controls a refresh sets again and again.
// GUI thread.
#include <QString>

class QAbstractButton;
class QAction;

namespace glimmerpad {

// Gives `button` (or `action`) the theme's icon `name`, unless it has that one
// already: looking an icon up reads the theme's folders, and a new icon (an
// equal one too) lays the button out and paints it again.
void setThemeIcon(QAbstractButton& button, const QString& name);
void setThemeIcon(QAction& action, const QString& name);

}  // namespace glimmerpad
