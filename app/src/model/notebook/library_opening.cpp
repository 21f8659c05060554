#include "model/notebook/library_opening.h"

#include "store/notebook_store.h"

namespace glimmerpad::library_opening {

bool lostImages(const quillstone::CaptureRecovery& recovery)
{
    return !recovery.missing.empty() || !recovery.failed.empty() || !recovery.missingImportedSources.empty();
}

void ensureProject(quillstone::NotebookStore& store)
{
    if (store.projects().empty())
        store.createProject(kPersonalProjectName);
}

std::optional<quillstone::Selection> storedOrFirstSelection(quillstone::NotebookStore& store)
{
    if (auto stored = store.selection())
        return stored;
    const std::vector<quillstone::Project> projects = store.projects();
    if (projects.empty())
        return std::nullopt;
    return store.selectProject(projects.front().id, std::nullopt, false);
}

}  // namespace glimmerpad::library_opening
