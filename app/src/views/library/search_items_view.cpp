#include "views/library/search_items_view.h"

#include "model/notebook/notebook_model.h"
#include "store/notebook_store.h"
#include "views/common/bounded_text_layout.h"
#include "views/common/spoken_text.h"
#include "util/text.h"

#include <QHash>
#include <QKeyEvent>
#include <algorithm>
#include <QStyledItemDelegate>

namespace glimmerpad {

namespace {

// A row's text, and the same read aloud: the isolates that keep names apart
// and the line breaks between a hit's lines are not spoken.
void setRowText(QStandardItem& item, const QString& text)
{
    item.setText(text);
    item.setData(spokenText(text), Qt::AccessibleTextRole);
}

QStandardItem* row(const QString& text, SearchItemsView::Kind kind, const QString& id = {})
{
    auto* item = new QStandardItem;
    setRowText(*item, text);
    item->setData(static_cast<int>(kind), SearchItemsView::KindRole);
    item->setData(id, SearchItemsView::IdRole);
    item->setEditable(false);
    if (kind == SearchItemsView::Kind::header) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
        item->setSelectable(false);
    }
    return item;
}

constexpr qsizetype kExcerptLength = 90;
// What a hit shows of its note, at most.
constexpr int kNoteLines = 3;
constexpr qsizetype kNoteCharacters = 1000;

// The recognised text as the line around the match: the first line holding
// the query (folded for search as the store matches it), else the first line;
// a long line is cut to the part around the match, marked with "…".
QString ocrExcerpt(const QString& text, const QString& query)
{
    const QString term = quillstone::NotebookStore::searchable(query.trimmed());
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString line = lines.isEmpty() ? QString() : lines.front().simplified();
    for (const QString& candidate : lines)
        if (!term.isEmpty() && quillstone::NotebookStore::searchable(candidate).contains(term)) {
            line = candidate.simplified();
            break;
        }
    if (line.size() <= kExcerptLength)
        return line;
    const qsizetype at = std::max<qsizetype>(0, line.indexOf(query.trimmed(), 0, Qt::CaseInsensitive));
    const qsizetype start = std::clamp<qsizetype>(at - kExcerptLength / 3, 0, line.size() - kExcerptLength);
    QString cut = line.mid(start, kExcerptLength);
    if (start > 0)
        cut.prepend(QStringLiteral("…"));
    if (start + kExcerptLength < line.size())
        cut.append(QStringLiteral("…"));
    return cut;
}

// `note` is the hit's note as the model shows it (a draft not yet written
// included).
QString hitText(const quillstone::SearchHit& hit, const QString& note, const QString& query)
{
    // A hit shows the start of its note (the style wraps the whole row text,
    // so a note of a megabyte would be laid out whole on every paint).
    QString description = BoundedTextLayout::excerpt(note.trimmed(), kNoteLines, kNoteCharacters);
    // The note in its own isolate too: the lines of a hit are one paragraph,
    // and an override in the note would reverse the line after it.
    if (description.isEmpty())
        description = hit.item.source == quillstone::SourceKind::note ? QStringLiteral("빈 메모")
                                                                      : QStringLiteral("설명 없는 이미지");
    else
        description = quillstone::isolatedName(description);
    QString text = quillstone::isolatedName(hit.projectName) + QStringLiteral(" · ") +
                   quillstone::isolatedName(hit.workTitle) + QStringLiteral("\n") + description;
    if (hit.ocrText)
        text += QStringLiteral("\n이미지 속 글자 · ") + ocrExcerpt(*hit.ocrText, query);
    return text;
}

// Each row is as wide as the list and as tall as its lines wrapped at that
// width, so that the whole painted hit (its note and recognised-text lines
// too) answers a click. Rows of several lines mixing Hangul and Latin text are
// measured a little short by the style, which then cuts the last line to an
// ellipsis; each line gets a few pixels more.
class HitRowDelegate : public QStyledItemDelegate {
public:
    HitRowDelegate(QListView* list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The list asks every row again whenever one row comes or goes:
        // a row's text is wrapped once for each width and font.
        const int width = list_->viewport()->width();
        QStyleOptionViewItem wrapped = option;
        initStyleOption(&wrapped, index);
        const QString& text = wrapped.text;
        if (width != measuredWidth_ || measured_.size() > kMeasuredRows) {
            measured_.clear();
            measuredWidth_ = width;
        }
        const QString key = wrapped.font.key() + QLatin1Char('\x1f') + text;
        if (const auto known = measured_.constFind(key); known != measured_.constEnd())
            return *known;
        // The style wraps only inside a valid rectangle; the height is not used.
        if (width > 0)
            wrapped.rect = QRect(0, 0, width, 10000);
        QSize size = QStyledItemDelegate::sizeHint(wrapped, index);
        if (width > 0)
            size.setWidth(width);
        size.rheight() += 4 * static_cast<int>(text.count(QLatin1Char('\n')) + 1);
        measured_.insert(key, size);
        return size;
    }

private:
    static constexpr qsizetype kMeasuredRows = 4096;

    QListView* list_;
    mutable int measuredWidth_ = -1;
    mutable QHash<QString, QSize> measured_;
};

QString itemsHeader(const NotebookModel& model)
{
    return QStringLiteral("항목 · ") + rawValue(model.searchSource()) + QStringLiteral(" · ") +
           rawValue(model.searchCompletion());
}

}  // namespace

SearchItemsView::SearchItemsView(NotebookModel& model, QWidget* parent) : QListView(parent), model_(model)
{
    setModel(&rows_);
    setAccessibleName(QStringLiteral("검색 결과"));
    setItemDelegate(new HitRowDelegate(this));
    setWordWrap(true);
    // Rows follow the list's width (see HitRowDelegate).
    setResizeMode(QListView::Adjust);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click, or Return on the current row; never both for one gesture.
    connect(this, &QListView::clicked, this, &SearchItemsView::activated);
    connect(&model_, &NotebookModel::noteChanged, this, &SearchItemsView::showNote);
}

bool SearchItemsView::moreRowShown() const
{
    const int last = rows_.rowCount() - 1;
    return last >= 0 && rows_.item(last)->data(KindRole).toInt() == static_cast<int>(Kind::more);
}

int SearchItemsView::firstHitRow() const
{
    return rows_.rowCount() - static_cast<int>(shownIDs_.size()) - (moreRowShown() ? 1 : 0);
}

void SearchItemsView::showHitNote(std::size_t i)
{
    const quillstone::SearchHit& hit = model_.searchResults()[i];
    const QString note = model_.editorDrafts().value(hit.item.id, hit.item.note);
    if (note == shownNotes_[i])
        return;
    shownNotes_[i] = note;
    if (QStandardItem* shown = rows_.item(firstHitRow() + static_cast<int>(i)))
        setRowText(*shown, hitText(hit, note, model_.searchQuery()));
}

void SearchItemsView::showNote(const QString& itemID)
{
    const auto& hits = model_.searchResults();
    for (std::size_t i = 0; i < shownIDs_.size() && i < hits.size(); ++i) {
        if (shownIDs_[i] == itemID && hits[i].item.id == itemID)
            showHitNote(i);
    }
}

void SearchItemsView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        activated(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

void SearchItemsView::appendHits(std::size_t from)
{
    const auto& hits = model_.searchResults();
    const QMap<QString, QString>& drafts = model_.editorDrafts();
    for (std::size_t i = from; i < hits.size(); ++i) {
        const QString note = drafts.value(hits[i].item.id, hits[i].item.note);
        rows_.appendRow(row(hitText(hits[i], note, model_.searchQuery()), Kind::hit, hits[i].item.id));
        shownIDs_.push_back(hits[i].item.id);
        shownNotes_.push_back(note);
    }
    if (model_.searchHasMore())
        rows_.appendRow(row(QStringLiteral("결과 더 보기"), Kind::more));
}

void SearchItemsView::refresh()
{
    const auto& hits = model_.searchResults();
    const QString key = model_.searchTerm() + QLatin1Char('\x1f') + rawValue(model_.searchScope()) +
                        rawValue(model_.searchSource()) + rawValue(model_.searchCompletion());
    bool samePrefix = key == shownKey_ && !shownIDs_.empty() && hits.size() >= shownIDs_.size();
    for (std::size_t i = 0; samePrefix && i < shownIDs_.size(); ++i)
        samePrefix = hits[i].item.id == shownIDs_[i];
    if (samePrefix) {
        // A shown hit whose note changed (typed, or written since) shows it
        // at once.
        for (std::size_t i = 0; i < shownIDs_.size(); ++i)
            showHitNote(i);
        const QMap<QString, QString>& drafts = model_.editorDrafts();
        // The new page follows the shown hits, in place of "결과 더 보기".
        const int last = rows_.rowCount() - 1;
        const bool moreShown = moreRowShown();
        if (hits.size() == shownIDs_.size() && moreShown == model_.searchHasMore())
            return;
        QList<QStandardItem*> page;
        for (std::size_t i = shownIDs_.size(); i < hits.size(); ++i) {
            const QString note = drafts.value(hits[i].item.id, hits[i].item.note);
            page.append(row(hitText(hits[i], note, model_.searchQuery()), Kind::hit, hits[i].item.id));
            shownIDs_.push_back(hits[i].item.id);
            shownNotes_.push_back(note);
        }
        if (!page.isEmpty()) {
            const int at = moreShown ? last : rows_.rowCount();
            rows_.insertRows(at, static_cast<int>(page.size()));
            for (int i = 0; i < page.size(); ++i)
                rows_.setItem(at + i, page[i]);
        }
        if (moreShown && !model_.searchHasMore())
            rows_.removeRow(rows_.rowCount() - 1);
        else if (!moreShown && model_.searchHasMore())
            rows_.appendRow(row(QStringLiteral("결과 더 보기"), Kind::more));
        return;
    }
    rows_.clear();
    shownIDs_.clear();
    shownNotes_.clear();
    shownKey_ = key;
    if (model_.searchSource() == SearchSource::all && model_.searchCompletion() == SearchCompletion::all) {
        const auto projects = model_.searchProjectMatches();
        if (!projects.empty()) {
            rows_.appendRow(row(QStringLiteral("프로젝트 이름 일치"), Kind::header));
            for (const quillstone::Project& project : projects)
                rows_.appendRow(row(project.name, Kind::project, project.id));
        }
        const auto works = model_.searchWorkMatches();
        if (!works.empty()) {
            rows_.appendRow(row(QStringLiteral("작업 이름 일치"), Kind::header));
            for (const MoveTarget& target : works)
                rows_.appendRow(row(quillstone::isolatedName(target.projectName) + QStringLiteral(" · ") +
                                        quillstone::isolatedName(target.work.title),
                                    Kind::work,
                                    target.id()));
        }
    }
    rows_.appendRow(row(itemsHeader(model_), Kind::header));
    appendHits(0);
    hasResults_ = rows_.rowCount() > 1;
}

void SearchItemsView::activated(const QModelIndex& index)
{
    const auto kind = static_cast<Kind>(index.data(KindRole).toInt());
    const QString id = index.data(IdRole).toString();
    if (kind == Kind::more) {
        model_.loadMoreSearch();
    } else if (kind == Kind::project) {
        model_.revealProject(id);
    } else if (kind == Kind::work) {
        model_.openRecentWork(id);
    } else if (kind == Kind::hit) {
        for (const quillstone::SearchHit& hit : model_.searchResults())
            if (hit.item.id == id) {
                const quillstone::SearchHit chosen = hit;  // revealing replaces the results
                model_.reveal(chosen);
                return;
            }
    }
}

}  // namespace glimmerpad
