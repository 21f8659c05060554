/*
 * Translates the work order, the search filters and the copy state into the texts shown to the
 * user, and the first two back again. Each rawValue overload gives one text per enumerator, and
 * fromRaw reverses it by comparing against those same texts, so there is no second table to keep
 * in step. sourceKind and finalizedFilter turn search choices into optional conditions, where no
 * value means no restriction.
 */
#include "model/notebook/notebook_types.h"

namespace glimmerpad {

namespace {

// Tries the values in array order and returns the first whose text matches exactly: "이름순" gives
// WorkSort::title, while an unknown text gives no value. An enumerator left out of the array can
// never be found, and two with the same text would both give the earlier one.
template <class Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<Enum, N>& all, const QString& text)
{
    for (Enum value : all) {
        if (rawValue(value) == text)
            return value;
    }
    return std::nullopt;
}

}  // namespace

// These texts are also what workSortFromRaw accepts, so rewording one means that the old wording
// is no longer recognised.
QString rawValue(WorkSort value)
{
    switch (value) {
    case WorkSort::manual:
        return QStringLiteral("직접 정한 순서");
    case WorkSort::modified:
        return QStringLiteral("최근 수정순");
    case WorkSort::created:
        return QStringLiteral("최근 생성순");
    case WorkSort::title:
        return QStringLiteral("이름순");
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return {};
}

QString rawValue(SearchScope value)
{
    // Any value other than currentProject reads as all projects.
    return value == SearchScope::currentProject ? QStringLiteral("현재 프로젝트") : QStringLiteral("전체 프로젝트");
}

QString rawValue(SearchSource value)
{
    switch (value) {
    case SearchSource::all:
        return QStringLiteral("모든 항목");
    case SearchSource::capture:
        return QStringLiteral("캡처");
    case SearchSource::imported:
        return QStringLiteral("추가한 이미지");
    case SearchSource::note:
        return QStringLiteral("메모");
    }
    return {};
}

QString rawValue(SearchCompletion value)
{
    switch (value) {
    case SearchCompletion::all:
        return QStringLiteral("모든 작성 상태");
    case SearchCompletion::draft:
        return QStringLiteral("작성 중");
    case SearchCompletion::finalized:
        return QStringLiteral("완료");
    }
    return {};
}

std::optional<WorkSort> workSortFromRaw(const QString& text) { return fromRaw(allWorkSorts, text); }
std::optional<SearchScope> searchScopeFromRaw(const QString& text) { return fromRaw(allSearchScopes, text); }
std::optional<SearchSource> searchSourceFromRaw(const QString& text) { return fromRaw(allSearchSources, text); }
std::optional<SearchCompletion> searchCompletionFromRaw(const QString& text)
{
    return fromRaw(allSearchCompletions, text);
}

// The choice of all sources has no counterpart in the store's kinds, so it gives no value.
std::optional<quillstone::SourceKind> sourceKind(SearchSource value)
{
    switch (value) {
    case SearchSource::all:
        return std::nullopt;
    case SearchSource::capture:
        return quillstone::SourceKind::capture;
    case SearchSource::imported:
        return quillstone::SourceKind::importedImage;
    case SearchSource::note:
        return quillstone::SourceKind::note;
    }
    return std::nullopt;
}

// Three outcomes: no value for either state, false for drafts, true for finished items. Callers
// must tell an empty optional from one that holds false, because the latter still tests as set.
std::optional<bool> finalizedFilter(SearchCompletion value)
{
    switch (value) {
    case SearchCompletion::all:
        return std::nullopt;
    case SearchCompletion::draft:
        return false;
    case SearchCompletion::finalized:
        return true;
    }
    return std::nullopt;
}

QString CopyFeedback::buttonTitle() const
{
    switch (kind_) {
    case Kind::copied:
        return QStringLiteral("복사됨");
    case Kind::failed:
        return QStringLiteral("다시 복사");
    case Kind::preparing:
        return QStringLiteral("복사 중");
    case Kind::idle:
    // A cancelled copy offers the same button as an idle one; only message() tells them apart.
    case Kind::cancelled:
        return QStringLiteral("전체 복사");
    }
    return {};
}

std::optional<QString> CopyFeedback::message() const
{
    switch (kind_) {
    // text_ is used just for these two outcomes; the other states have fixed wording or none.
    case Kind::copied:
    case Kind::failed:
        return text_;
    case Kind::idle:
        return std::nullopt;
    case Kind::preparing:
        return QStringLiteral("전달할 내용을 준비하고 있습니다.");
    case Kind::cancelled:
        return QStringLiteral("복사를 중단했습니다. 기존 클립보드는 그대로입니다.");
    }
    return std::nullopt;
}

}  // namespace glimmerpad
