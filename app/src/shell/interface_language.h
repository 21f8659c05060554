#pragma once

class QCoreApplication;
class QTranslator;

namespace glimmerpad {

// Makes the whole interface Korean whatever the system's locale: loads Qt's
// own Korean texts (file dialogs, standard buttons, text-field menus) from
// Qt's translations folder and makes Korean the default locale, so that
// dates, times, numbers and sizes are formatted as the rest of the texts
// read. Call once on the GUI thread after the application object exists.
// Returns the installed translator (owned by `application`; deleting it takes
// Qt's texts back out), or null when Qt's Korean texts are not installed:
// the interface then keeps Qt's English for its own dialogs.
QTranslator* installKoreanInterface(QCoreApplication& application);

}  // namespace glimmerpad
