// The ordered work lists: the displayed works, the recent works and the work
// matches of a search. Computed from the published state on every read.
#include "model/notebook/notebook_model.h"
#include "store/notebook_store.h"

#include <algorithm>
#include <numeric>

namespace glimmerpad {

namespace {

// The locale of title comparisons: the current one, except that the "C"
// locale (no LANG set) compares plain code points and ignores numbers inside
// titles, so English stands in for it.
QLocale titleLocale()
{
    const QLocale current;
    return current.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : current;
}

// Later creation first, then the smaller work identifier.
bool newerFirst(const MoveTarget& a, const MoveTarget& b)
{
    if (a.work.createdAt != b.work.createdAt)
        return a.work.createdAt > b.work.createdAt;
    return a.work.id < b.work.id;
}

}  // namespace

std::vector<quillstone::Work> NotebookModel::displayedWorks() const
{
    if (workSort_ == WorkSort::manual)
        return works_;

    // Look each work's details up once, not in every comparison.
    struct Key {
        bool pinned = false;
        QDateTime date;
    };
    std::vector<Key> keys(works_.size());
    for (std::size_t i = 0; i < works_.size(); ++i) {
        const auto found = workDetails_.constFind(works_[i].id);
        const bool hasDetails = found != workDetails_.constEnd();
        keys[i].pinned = hasDetails && found->isPinned;
        keys[i].date = workSort_ == WorkSort::modified && hasDetails ? found->modifiedAt : works_[i].createdAt;
    }
    if (workSort_ == WorkSort::title && !titleCollator_) {
        titleCollator_.emplace(titleLocale());
        titleCollator_->setNumericMode(true);
        titleCollator_->setCaseSensitivity(Qt::CaseInsensitive);
    }
    std::vector<std::size_t> order(works_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a].pinned != keys[b].pinned)
            return keys[a].pinned;
        if (workSort_ == WorkSort::title) {
            const int byTitle = titleCollator_->compare(works_[a].title, works_[b].title);
            if (byTitle != 0)
                return byTitle < 0;
        } else if (keys[a].date != keys[b].date) {
            return keys[a].date > keys[b].date;
        }
        return works_[a].id < works_[b].id;
    });
    std::vector<quillstone::Work> sorted;
    sorted.reserve(order.size());
    for (std::size_t index : order)
        sorted.push_back(works_[index]);
    return sorted;
}

std::vector<MoveTarget> NotebookModel::recentWorks() const
{
    std::vector<MoveTarget> recent;
    for (const MoveTarget& target : moveTargets_) {
        if (!target.work.isTrashed)
            recent.push_back(target);
    }
    const std::size_t kept = std::min<std::size_t>(recent.size(), kRecentWorkLimit);
    std::partial_sort(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(kept), recent.end(), newerFirst);
    recent.resize(kept);
    return recent;
}

std::vector<MoveTarget> NotebookModel::searchWorkMatches() const
{
    const QString term = searchTerm();
    if (term.isEmpty() || searchSource_ != SearchSource::all || searchCompletion_ != SearchCompletion::all)
        return {};
    std::vector<MoveTarget> matches;
    for (const MoveTarget& target : moveTargets_) {
        const bool inScope = searchScope_ == SearchScope::allProjects ||
                             (selectedProjectID_ && target.work.projectID == *selectedProjectID_);
        if (inScope && quillstone::NotebookStore::searchable(target.work.title).contains(term))
            matches.push_back(target);
    }
    std::sort(matches.begin(), matches.end(), newerFirst);
    return matches;
}

}  // namespace glimmerpad
