#include "views/common/composition_handover.h"

#include "views/common/capture_note_text_view.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QTextBlock>
#include <QTextLayout>

namespace glimmerpad {

QString detachComposition(CaptureNoteTextView& from)
{
    if (!from.hasFocus() || !from.isComposing())
        return QString();
    // What the view shows of the composition: the preedit area of the
    // caret's paragraph.
    const QTextBlock block = from.textCursor().block();
    const QString preedit = block.layout() ? block.layout()->preeditAreaText() : QString();
    if (preedit.isEmpty())
        return QString();
    // An event with neither preedit nor commit takes the composition off the
    // display and ends the view's (and the watcher's) record of it.
    QInputMethodEvent cleared;
    QCoreApplication::sendEvent(&from, &cleared);
    return preedit;
}

void continueComposition(CaptureNoteTextView& to, const QString& preedit)
{
    if (preedit.isEmpty()) {
        to.setFocus(Qt::OtherFocusReason);
        return;
    }
    // A widget taking the keyboard focus from another that takes input
    // methods makes Qt commit the composition into the one it leaves and
    // reset the input method, unless the focus moves as for a popup: moved
    // so, the engine keeps its syllable.
    to.setFocus(Qt::PopupFocusReason);
    QInputMethodEvent shown(preedit, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor,
                                                                   static_cast<int>(preedit.size()), 1)});
    QCoreApplication::sendEvent(&to, &shown);
}

}  // namespace glimmerpad
