// Publishing a saved selection and re-reading the lists of the open library.
#include "model/notebook/notebook_model.h"
#include "store/notebook_store.h"

namespace glimmerpad {

namespace {

// Targets follow the order of `projects`, and within a project the order the store returned.
// Projects A and B with works a1, b1, a2 give a1, a2, b1. A project without works adds nothing,
// and a work whose project is not in the list is left out.
std::vector<MoveTarget> readMoveTargets(quillstone::NotebookStore& store,
                                        const std::vector<quillstone::Project>& projects)
{
    // One read for every project: the works come grouped by project.
    QHash<QString, std::vector<quillstone::Work>> byProject;
    for (quillstone::Work& work : store.activeWorks())
        byProject[work.projectID].push_back(std::move(work));
    std::vector<MoveTarget> targets;
    for (const quillstone::Project& project : projects) {
        for (quillstone::Work& work : byProject[project.id])
            targets.push_back(MoveTarget{std::move(work), project.name});
    }
    return targets;
}

}  // namespace

void NotebookModel::load(const quillstone::Selection& selection)
{
    quillstone::NotebookStore* const open = store();
    if (!open)
        return;
    writeNotesBeforeReading();
    invalidateCopyFeedback();
    // These three reads come before the first publish: if one throws, the projects, works and
    // items on show stay as they were.
    std::vector<quillstone::Project> projects = open->projects();
    std::vector<quillstone::Work> works = open->works(selection.projectID);
    std::vector<quillstone::CaptureItem> items = open->items(selection.workID);
    publish(projects_, std::move(projects));
    publish(works_, std::move(works));
    setItems(std::move(items));
    publish(trashedProjects_, open->trashedProjects());
    // Must precede refreshWorkDetails, which reads the details of the selected project from this
    // member.
    publish(selectedProjectID_, selection.projectID);
    setSelectedWorkID(selection.workID);
    refreshWorkDetails();
    // The first item is only a default: moveCapture and splitItem select their own item after load
    // returns.
    setSelectedItemID(items_.empty() ? std::nullopt : std::optional<QString>(items_.front().id));
    // Takes the member, as the local list was moved from above.
    publish(moveTargets_, readMoveTargets(*open, projects_));
    libraryRead_ = true;
    // moveCapture sets this flag while it loads and then chooses itself how the search is
    // refreshed.
    if (!loadKeepsSearch_)
        refreshSearch();
    refreshTrash();
}

void NotebookModel::reloadItems()
{
    quillstone::NotebookStore* const open = store();
    if (!open || !selectedWorkID_)
        return;
    writeNotesBeforeReading();
    setItems(open->items(*selectedWorkID_));
    refreshWorkDetails();
    // A selection still in the list is kept. With a, b, c listed and b selected, trashing b
    // selects a; an emptied list clears the selection.
    for (const quillstone::CaptureItem& item : items_) {
        if (selectedItemID_ && item.id == *selectedItemID_)
            return;
    }
    setSelectedItemID(items_.empty() ? std::nullopt : std::optional<QString>(items_.front().id));
}

void NotebookModel::refreshWorkDetails()
{
    quillstone::NotebookStore* const open = store();
    if (!open || !selectedProjectID_) {
        publish(workDetails_, {});
        return;
    }
    QHash<QString, quillstone::WorkDetails> details;
    for (quillstone::WorkDetails& row : open->workDetails(*selectedProjectID_)) {
        // Copied first, because the row is moved from in the same call that needs its identifier
        // as the key.
        const QString workID = row.workID;
        details.insert(workID, std::move(row));
    }
    publish(workDetails_, std::move(details));
}

void NotebookModel::refreshWorkLists()
{
    quillstone::NotebookStore* const open = store();
    if (!open)
        return;
    if (selectedProjectID_)
        publish(works_, open->works(*selectedProjectID_));
    // Runs even with no project selected, since the targets span all of projects_. That list is
    // not re-read here, so project names are those last published.
    refreshMoveTargets();
}

void NotebookModel::refreshMoveTargets()
{
    if (quillstone::NotebookStore* const open = store())
        publish(moveTargets_, readMoveTargets(*open, projects_));
}

}  // namespace glimmerpad
