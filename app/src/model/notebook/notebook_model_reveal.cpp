// Jumping from a search hit, or a project found by search, into the library.
#include "model/notebook/notebook_model.h"
#include "store/notebook_store.h"

namespace glimmerpad {

void NotebookModel::reveal(const quillstone::SearchHit& hit)
{
    // The store decides the project and work from the item itself.
    const QString itemID = hit.item.id;
    perform([&](quillstone::NotebookStore& open) {
        load(open.selectItem(itemID));
        clearSearch();
        setShowingTrash(false);
        setSelectedItemID(itemID);
    });
}

void NotebookModel::revealProject(const QString& projectID)
{
    perform([&](quillstone::NotebookStore& open) {
        load(open.selectProject(projectID, std::nullopt, false));
        clearSearch();
        setShowingTrash(false);
    });
}

}  // namespace glimmerpad
