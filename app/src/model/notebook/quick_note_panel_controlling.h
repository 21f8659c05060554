#pragma once

#include <functional>
#include <memory>

namespace glimmerpad {

class ShellModel;

// The floating sidebar panel as the notebook model drives it. The model makes
// it on first use through a QuickNotePanelFactory and keeps it for its own
// life; the panel holds the model weakly. GUI thread only.
class QuickNotePanelControlling {
public:
    virtual ~QuickNotePanelControlling() = default;

    // Shows the panel beside the pointer; with `focusEditor` its note editor
    // gets the keyboard focus. Writes the model's note-focus fields.
    virtual void show(bool focusEditor) = 0;
    virtual void hide() = 0;
    // Shows the panel again as the last hide() put it away: in the same place,
    // on the same page (the note-focus fields are left alone), and, when it
    // had the keyboard focus then, with that focus back on the control that
    // had it. Returns whether it takes the focus. Without an earlier hide of
    // the shown panel it shows as show(false) does.
    virtual bool showAgain() = 0;
    virtual bool isVisible() const = 0;
};

using QuickNotePanelFactory = std::function<std::unique_ptr<QuickNotePanelControlling>(ShellModel& model)>;

}  // namespace glimmerpad
