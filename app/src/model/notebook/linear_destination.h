#pragma once

#include "store/records.h"

#include <QString>
#include <optional>

namespace glimmerpad {

class NotebookModel;

// Where the selected project's works go in Linear; none without a Linear
// connection chosen for it (no account, or no team and project picked).
std::optional<quillstone::Destination> selectedDestination(const NotebookModel& model);

// What a request to send to Linear says without that: that no connection is
// set up and where, in the settings, it is made.
QString noLinearConnectionText();

}  // namespace glimmerpad
