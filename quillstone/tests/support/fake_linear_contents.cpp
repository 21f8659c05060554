// The fake tracker's contents as tests set, edit and read them.
#include "fake_linear_state.h"

namespace quillstone::testing {
namespace {

// Lower-cases the ID asked for but not the stored one, so it relies on entries being stored in
// lower case, as the add methods do. Returns a copy, which stays valid after the caller's lock is
// released.
template <class T>
std::optional<T> findById(const std::vector<T>& list, const QString& id) {
    for (const T& entry : list)
        if (entry.id == id.toLower()) return entry;
    return std::nullopt;
}

}  // namespace

void FakeLinearServer::setAccount(const LinearAccount& account) {
    std::lock_guard lock(state_->mutex);
    state_->account = account;
}

LinearAccount FakeLinearServer::account() const {
    std::lock_guard lock(state_->mutex);
    return state_->account;
}

void FakeLinearServer::addTeam(const Team& team) {
    std::lock_guard lock(state_->mutex);
    state_->teams.push_back(team);
}

// Compares team IDs exactly as given, unlike the issue and comment methods. An unknown ID removes
// nothing.
void FakeLinearServer::removeTeam(const QString& teamID) {
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->teams, [&](const Team& t) { return t.id == teamID; });
}

void FakeLinearServer::addProject(const Project& project) {
    std::lock_guard lock(state_->mutex);
    state_->projects.push_back(project);
}

void FakeLinearServer::addRefusedKey(const QString& key) {
    std::lock_guard lock(state_->mutex);
    state_->refusedKeys.insert(key);
}

void FakeLinearServer::setUploadHost(const QString& host) {
    std::lock_guard lock(state_->mutex);
    state_->uploadHost = host;
}

void FakeLinearServer::setUploadHeaders(const std::optional<QList<QPair<QString, QString>>>& headers) {
    std::lock_guard lock(state_->mutex);
    state_->uploadHeaders = headers;
}

// Stores a copy with its ID in lower case, which later lookups depend on. Duplicates are not
// checked; with two equal IDs, `issue` returns the one added first.
void FakeLinearServer::addIssue(const Issue& issue) {
    std::lock_guard lock(state_->mutex);
    Issue stored = issue;
    stored.id = issue.id.toLower();
    state_->issues.push_back(stored);
}

// The ID matches in any letter case, but the identifier must match exactly.
std::optional<FakeLinearServer::Issue> FakeLinearServer::issue(const QString& idOrIdentifier) const {
    std::lock_guard lock(state_->mutex);
    for (const Issue& issue : state_->issues)
        if (issue.id == idOrIdentifier.toLower() || issue.identifier == idOrIdentifier) return issue;
    return std::nullopt;
}

// Copies the list under the lock, so a test can walk through it while the server goes on changing
// its own.
std::vector<FakeLinearServer::Issue> FakeLinearServer::issues() const {
    std::lock_guard lock(state_->mutex);
    return state_->issues;
}

// Runs `edit` on the stored issue itself while the mutex is held, so the function should not call
// back into this server, whose methods take the same mutex. It must also keep the ID in lower
// case, or later lookups miss the issue. Nothing happens for an unknown ID.
void FakeLinearServer::editIssue(const QString& id, const std::function<void(Issue&)>& edit) {
    std::lock_guard lock(state_->mutex);
    for (Issue& issue : state_->issues)
        if (issue.id == id.toLower()) edit(issue);
}

void FakeLinearServer::deleteIssue(const QString& id) {
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->issues, [&](const Issue& issue) { return issue.id == id.toLower(); });
}

// Lower-cases the ID as `addIssue` does, for the sake of `findById`.
void FakeLinearServer::addComment(const Comment& comment) {
    std::lock_guard lock(state_->mutex);
    Comment stored = comment;
    stored.id = comment.id.toLower();
    state_->comments.push_back(stored);
}

std::optional<FakeLinearServer::Comment> FakeLinearServer::comment(const QString& id) const {
    std::lock_guard lock(state_->mutex);
    return findById(state_->comments, id);
}

std::vector<FakeLinearServer::Comment> FakeLinearServer::comments() const {
    std::lock_guard lock(state_->mutex);
    return state_->comments;
}

// Follows the rules of `editIssue`: the change is made in place under the lock, and an unknown ID
// is ignored without an error.
void FakeLinearServer::editComment(const QString& id, const std::function<void(Comment&)>& edit) {
    std::lock_guard lock(state_->mutex);
    for (Comment& comment : state_->comments)
        if (comment.id == id.toLower()) edit(comment);
}

void FakeLinearServer::deleteComment(const QString& id) {
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->comments, [&](const Comment& comment) { return comment.id == id.toLower(); });
}

// Returns a snapshot; uploads that arrive later need another call.
std::vector<FakeLinearServer::Upload> FakeLinearServer::uploads() const {
    std::lock_guard lock(state_->mutex);
    return state_->uploads;
}

}  // namespace quillstone::testing
