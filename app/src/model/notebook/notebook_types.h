#pragma once

#include "store/records.h"

#include <QString>

#include <array>
#include <optional>
#include <variant>

namespace glimmerpad {

// The orders of the work list; the raw value is the menu label.
enum class WorkSort { manual, modified, created, title };
inline constexpr std::array<WorkSort, 4> allWorkSorts{WorkSort::manual, WorkSort::modified, WorkSort::created,
                                                      WorkSort::title};

// The extent of a search.
enum class SearchScope { currentProject, allProjects };
inline constexpr std::array<SearchScope, 2> allSearchScopes{SearchScope::currentProject, SearchScope::allProjects};

// The source-kind filter of a search.
enum class SearchSource { all, capture, imported, note };
inline constexpr std::array<SearchSource, 4> allSearchSources{SearchSource::all, SearchSource::capture,
                                                              SearchSource::imported, SearchSource::note};

// The finalised filter of a search.
enum class SearchCompletion { all, draft, finalized };
inline constexpr std::array<SearchCompletion, 3> allSearchCompletions{SearchCompletion::all, SearchCompletion::draft,
                                                                      SearchCompletion::finalized};

// Where the delivery queue and draft are presented.
enum class DeliveryPresentation { library, sidebar };

// The window a workflow's sheet (annotation editor, image import, shared-note
// review) is presented in: the one whose control asked for it, so that one
// request opens one sheet.
enum class SheetHost { library, sidebar };

// Korean labels ("직접 정한 순서", "현재 프로젝트", "모든 항목", "모든 작성 상태", ...).
QString rawValue(WorkSort value);
QString rawValue(SearchScope value);
QString rawValue(SearchSource value);
QString rawValue(SearchCompletion value);
// Exactly one of the labels, else nothing.
std::optional<WorkSort> workSortFromRaw(const QString& text);
std::optional<SearchScope> searchScopeFromRaw(const QString& text);
std::optional<SearchSource> searchSourceFromRaw(const QString& text);
std::optional<SearchCompletion> searchCompletionFromRaw(const QString& text);

// The store's source filter: none for all.
std::optional<quillstone::SourceKind> sourceKind(SearchSource value);
// The store's finalised filter: none for all.
std::optional<bool> finalizedFilter(SearchCompletion value);

// The state of the copy buttons.
class CopyFeedback {
public:
    enum class Kind { copied, failed, idle, preparing, cancelled };

    CopyFeedback() = default;
    static CopyFeedback copied(QString text) { return {Kind::copied, std::move(text)}; }
    static CopyFeedback failed(QString text) { return {Kind::failed, std::move(text)}; }
    static CopyFeedback idle() { return {}; }
    static CopyFeedback preparing() { return {Kind::preparing, {}}; }
    static CopyFeedback cancelled() { return {Kind::cancelled, {}}; }

    Kind kind() const { return kind_; }
    QString buttonTitle() const;
    std::optional<QString> message() const;
    bool isFailure() const { return kind_ == Kind::failed; }
    bool isCopied() const { return kind_ == Kind::copied; }

    bool operator==(const CopyFeedback&) const = default;

private:
    CopyFeedback(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_ = Kind::idle;
    QString text_;
};

}  // namespace glimmerpad
