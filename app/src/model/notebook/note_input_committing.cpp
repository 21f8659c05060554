/*
 * Commits through Qt's input method after checking the application's type, since a plain
 * QCoreApplication, or none, has no composition.
 */
#include "model/notebook/note_input_committing.h"

#include <QGuiApplication>
#include <QInputMethod>

namespace glimmerpad {

void InputMethodCommit::commitComposition()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    if (QInputMethod* method = QGuiApplication::inputMethod())
        method->commit();
}

}  // namespace glimmerpad
