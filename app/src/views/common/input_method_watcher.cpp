/*
 * Watches input-method events across the application before their receivers get them, and keeps
 * the current preedit text of each receiver. eventFilter() is the one place that adds entries and
 * decides whether a commit is a repeat to swallow; the queries only read that state.
 */
#include "views/common/input_method_watcher.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QPointer>

namespace glimmerpad {

namespace {
// Becomes null by itself when the watcher is destroyed, so the static queries then report no
// composition.
QPointer<InputMethodWatcher> installed;
}

InputMethodWatcher::InputMethodWatcher(QObject* parent) : QObject(parent) {}

InputMethodWatcher::~InputMethodWatcher()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void InputMethodWatcher::install()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        installed = this;
    }
}

InputMethodWatcher* InputMethodWatcher::instance() { return installed.data(); }

bool InputMethodWatcher::receiverIsComposing(const QObject* receiver)
{
    return installed && installed->isComposing(receiver);
}

bool InputMethodWatcher::isComposing(const QObject* receiver) const { return preedits_.contains(receiver); }

QString InputMethodWatcher::preedit(const QObject* receiver) const { return preedits_.value(receiver); }

// Called from destroyed(), when the receiver is already being torn down; the pointer serves only
// as a key.
void InputMethodWatcher::forget(QObject* receiver) { preedits_.remove(receiver); }

bool InputMethodWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        if (event->type() == QEvent::KeyPress)
            echoText_.clear();
        return false;
    }
    if (event->type() != QEvent::InputMethod)
        return false;

    const auto* input = static_cast<const QInputMethodEvent*>(event);
    const QString commit = input->commitString();
    const QString preedit = input->preeditString();

    // If "가" replaced a preedit and "가" arrives again 200 ms later without one, it is swallowed.
    // The remembered text is cleared whether or not it matches, so one commit can cancel at most
    // one repeat.
    if (!commit.isEmpty() && preedit.isEmpty() && !echoText_.isEmpty()) {
        const bool echo = commit == echoText_ && echoClock_.isValid() && echoClock_.elapsed() <= kEchoWindowMs;
        echoText_.clear();
        if (echo)
            return true;
    }

    // Must be read before the entry is removed below, or no commit would count as replacing a
    // preedit.
    const bool replacedPreedit = !commit.isEmpty() && preedit.isEmpty() && preedits_.contains(watched);
    if (replacedPreedit) {
        echoText_ = commit;
        echoClock_.start();
    } else if (!preedit.isEmpty() || !commit.isEmpty()) {
        echoText_.clear();
    }

    if (preedit.isEmpty()) {
        preedits_.remove(watched);
    } else {
        // A receiver's entry goes at the end of a composition but its connection stays, so the
        // next composition must not add a second one.
        if (!preedits_.contains(watched))
            connect(watched, &QObject::destroyed, this, &InputMethodWatcher::forget, Qt::UniqueConnection);
        preedits_.insert(watched, preedit);
    }
    return false;
}

}  // namespace glimmerpad
