// Entry points of outputs and workflows that the quick-note sidebar calls.
// They are the places where the document runs, the image copies, the
// annotation editor and the Linear delivery attach their bodies; until then
// they leave the model unchanged.
#include "model/notebook_model.h"

namespace glimmerpad {

void NotebookModel::prepareChecklist(bool) {}
void NotebookModel::archiveCurrentCollection() {}
void NotebookModel::openChecklist() {}
void NotebookModel::archiveDeliveredChecklist() {}
std::vector<quillstone::Work> NotebookModel::archivedCaptureWorks() const { return {}; }

}  // namespace glimmerpad
