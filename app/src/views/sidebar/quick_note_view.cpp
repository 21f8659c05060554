/*
 * Keeps the quick notes in line with the model and with a few wishes of its own: setters, buttons
 * and model signals change state and call refresh(), which updates everything shown. Each pass
 * starts with react(), which settles detailID_ and focusedItem_, because the later steps read
 * them. refreshMiddle() then shows either the list or one CaptureDetailPage, and refreshSheets()
 * opens and closes the dialogs through present(), which remembers them by name and key. A refresh
 * asked for during a pass is run after it, not inside it.
 */
#include "views/sidebar/quick_note_view.h"

#include "model/settings/capture_preferences.h"
#include "model/notebook/notebook_model.h"
#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/common/empty_state_widget.h"

#include <QScrollArea>
#include "views/common/item_image_view.h"
#include "views/common/name_rule_line.h"
#include "views/common/plain_text.h"
#include "views/sidebar/capture_detail_page.h"
#include "views/sidebar/sidebar_footer.h"
#include "views/sidebar/sidebar_header.h"
#include "views/sidebar/sidebar_item_stack.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace glimmerpad {

namespace {

// In list order, so that comparing with seenItemIDs_ notices a reordering as well as an item added
// or removed.
QStringList itemIDs(const NotebookModel& model)
{
    QStringList ids;
    for (const quillstone::CaptureItem& item : model.items())
        ids.append(item.id);
    return ids;
}

// Keys a sheet by the address of the object it works on, so that an object at another address
// replaces the sheet. Null gives "0", which is harmless because the callers do not want a sheet
// then.
QString identity(const void* pointer)
{
    return QString::number(reinterpret_cast<quintptr>(pointer), 16);
}

}  // namespace

// The seen values start from the model as it is now, so the first react() does not mistake older
// events for changes. A focus request made before this view existed is picked up by showEvent()
// instead.
QuickNoteView::QuickNoteView(NotebookModel& model, CapturePreferences& preferences, PreviewImageCache& cache,
                             SheetFactories sheets, QWidget* parent)
    : QWidget(parent),
      model_(model),
      preferences_(preferences),
      cache_(cache),
      sheets_(std::move(sheets)),
      seenFocusSequence_(model.noteFocusSequence()),
      seenWorkID_(model.selectedWorkID()),
      seenItemIDs_(itemIDs(model))
{
    setObjectName(QStringLiteral("quickNoteView"));
    QFont body = font();
    body.setPixelSize(13);
    setFont(body);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new SidebarHeader(*this, this);
    column->addWidget(header_);

    middle_ = new QStackedWidget(this);
    listBand_ = new QWidget(middle_);
    auto* list = new QVBoxLayout(listBand_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    empty_ = new EmptyStateWidget(QStringLiteral("view-list-details"),
                                  QStringLiteral("보고 있는 화면을\n메모와 함께 모으세요."),
                                  QStringLiteral("캡처할 때마다 여기 쌓입니다.\n다 모았으면 MD나 Linear로 전달하세요."),
                                  listBand_);
    empty_->setAction(QStringLiteral("메모부터 쓰기"), QStringLiteral("document-edit"), [this] { addNote(); });
    empty_->setContentsMargins(16, 20, 16, 20);
    // The panel is short: the explanation scrolls rather than being squeezed
    // into overlapping lines.
    auto* emptyScroll = new QScrollArea(listBand_);
    emptyScroll->setFrameShape(QFrame::NoFrame);
    emptyScroll->setWidgetResizable(true);
    emptyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    emptyScroll->viewport()->setAutoFillBackground(false);
    emptyScroll->setWidget(empty_);
    // In the panel's usual height the view drops its picture and action
    // (the footer has "메모 추가"), so that its texts show whole.
    emptyScroll->viewport()->installEventFilter(this);
    emptyScroll_ = emptyScroll;
    list->addWidget(emptyScroll_, 1);
    stack_ = new SidebarItemStack(model_, cache_, listBand_);
    stack_->onOpen = [this](const QString& id) { openDetail(id); };
    list->addWidget(stack_, 1);
    middle_->addWidget(listBand_);
    column->addWidget(middle_, 1);

    footer_ = new SidebarFooter(*this, this);
    column->addWidget(footer_);

    connect(&model_, &NotebookModel::changed, this, &QuickNoteView::refresh);
    connect(&preferences_, &CapturePreferences::changed, this, &QuickNoteView::refresh);
    refresh();
}

QuickNoteView::~QuickNoteView()
{
    // The page may still save a composition: nothing is rebuilt from here on.
    refreshing_ = true;
    // The model may announce what the page saves while it is destroyed; with refreshing_ set, any
    // refresh() that still arrives returns at once.
    disconnect(&model_, nullptr, this, nullptr);
    // Deleted here rather than with the other children: its destructor commits the editor's text,
    // and the callbacks for that go through this view, whose members must still exist.
    delete page_;
    page_ = nullptr;
    for (Presented& presented : presented_) {
        // Marked first, so that a finished signal raised by the deletion stops before its
        // write-back and refresh. The dialog pointer may already be null, which delete accepts.
        presented.dismissedByView = true;
        delete presented.dialog.data();
    }
}

bool QuickNoteView::eventFilter(QObject* watched, QEvent* event)
{
    // Only watches: the base class returns false, so the viewport still handles its own resize.
    if (event->type() == QEvent::Resize && watched == static_cast<QScrollArea*>(emptyScroll_)->viewport())
        empty_->fitInto(static_cast<QResizeEvent*>(event)->size());
    return QWidget::eventFilter(watched, event);
}

const quillstone::CaptureItem* QuickNoteView::detailItem() const
{
    // A page whose item is gone stays that way even if the id is listed again. Null sends
    // refreshMiddle() to the branch that keeps such a page. Otherwise the result points into the
    // model's list, so use it before anything can change that list.
    if (!detailID_ || (page_ && page_->itemID() == *detailID_ && page_->isItemGone()))
        return nullptr;
    for (const quillstone::CaptureItem& item : model_.items()) {
        if (item.id == *detailID_)
            return &item;
    }
    return nullptr;
}

QDialog* QuickNoteView::sheet(const QString& name) const
{
    // Null has two meanings: no entry under this name, or an entry whose dialog was closed or
    // could not be made.
    const auto found = presented_.constFind(name);
    return found == presented_.constEnd() ? nullptr : found->dialog.data();
}

void QuickNoteView::addNote()
{
    model_.addNote();
    // The page follows the model's selection. With nothing selected after the call, the open page
    // and the focus stay as they were.
    if (model_.selectedItemID()) {
        detailID_ = model_.selectedItemID();
        focusedItem_ = model_.selectedItemID();
        if (sheets_.noteOpenedForTyping)
            sheets_.noteOpenedForTyping();
    }
    refresh();
    // The keys typed right after the click go to the new note: the editor
    // takes the keyboard now, before they are read, not on the next turn
    // (the button clicked would take them meanwhile; a space would add
    // another note).
    if (page_ && detailID_ && page_->isVisible() && page_->editor()->textView()->isVisible()) {
        // focusedItem_ already holds this id, so a focus callback from the editor ends at the
        // comparison in setFocusedItem() and causes no further refresh.
        CaptureNoteTextView* text = page_->editor()->textView();
        text->moveCursor(QTextCursor::End);
        text->setFocus(Qt::OtherFocusReason);
    }
}

void QuickNoteView::openDetail(const QString& itemID)
{
    // Set before the model is told of the selection: if that announces a change, the refresh it
    // sets off already finds the page to open.
    detailID_ = itemID;
    model_.setSelectedItemID(itemID);
    focusedItem_ = itemID;
    if (sheets_.noteOpenedForTyping)
        sheets_.noteOpenedForTyping();
    refresh();
}

void QuickNoteView::returnToList()
{
    // The commit comes while the page still exists; when it is refused, the page stays open with
    // its text.
    if (!model_.commitNoteEditor())
        return;
    focusedItem_.reset();
    // With detailID_ empty, react() no longer counts the page as shown and does not restore it.
    // That is how a page holding text for an item gone is finally let go.
    detailID_.reset();
    refresh();
}

void QuickNoteView::startCapture(const std::optional<QString>& attachingTo)
{
    // Without a check supplied, the capture goes ahead. With one that fails, the help sheet is
    // asked for and the focus and the page stay untouched.
    if (sheets_.screenCaptureAvailable && !sheets_.screenCaptureAvailable()) {
        model_.setShowingScreenPermissionHelp(true);
        return;
    }
    // The focus is given up and refreshed before the capture starts, so that the editor no longer
    // asks for the keyboard by then.
    focusedItem_.reset();
    refresh();
    if (attachingTo)
        model_.capture(quillstone::CaptureMode::unified, attachingTo);
    else
        model_.completeAndCapture();
}

void QuickNoteView::setFocusedItem(const std::optional<QString>& itemID)
{
    // A refresh passes the wanted focus to the editor, whose focus callback comes back here.
    // Without this check each pass could ask for another one.
    if (focusedItem_ == itemID)
        return;
    focusedItem_ = itemID;
    refresh();
}

void QuickNoteView::setShowingFullImage(bool showing)
{
    // Like the setters below, this only records a wish. present() turns it into a sheet, and the
    // sheet's write-back withdraws the wish when the sheet is closed by hand.
    showingFullImage_ = showing;
    refresh();
}

void QuickNoteView::setReviewingItem(const std::optional<QString>& itemID)
{
    reviewingItemID_ = itemID;
    refresh();
}

void QuickNoteView::setShowingHandoff(bool showing)
{
    showingHandoff_ = showing;
    refresh();
}

void QuickNoteView::setShowingNewProject(bool showing)
{
    showingNewProject_ = showing;
    refresh();
}

void QuickNoteView::followFocusRequest()
{
    // Separate from seenFocusSequence_, which counts what react() noticed. A view built at
    // sequence 3 has seen 3, so react() passes over it; if 3 is not yet followed, the first
    // showEvent() follows it and stores 3 here. Shown again at 3, the panel leaves its page alone.
    followedFocusSequence_ = model_.noteFocusSequence();
    detailID_ = model_.selectedItemID();
    focusedItem_ = model_.selectedItemID();
}

void QuickNoteView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A request this view has not followed yet (it was made before the view
    // was); the panel shown again as it was asks for nothing, and its page
    // stays.
    if (model_.noteFocusRequested() && followedFocusSequence_ != model_.noteFocusSequence()) {
        followFocusRequest();
        refresh();
    }
}

// Each check below stores the value it has seen, so a change is handled once. The checks may clear
// detailID_, which is why the page shown is noted first and can be put back at the end.
void QuickNoteView::react()
{
    // The page shown, unless the person is leaving it (returnToList).
    std::optional<QString> shown = page_ && detailID_ == page_->itemID() ? detailID_ : std::nullopt;
    if (model_.noteFocusSequence() != seenFocusSequence_) {
        // Asked to open another note or to leave the page: the person leaves
        // it, unless it holds text for an item gone (shown again after a
        // refused quit, say): that page goes only when the person leaves it.
        if (!page_ || !page_->isItemGone())
            shown.reset();
        seenFocusSequence_ = model_.noteFocusSequence();
        // The sequence moves for two reasons: with a request pending, the view goes to the
        // selected note; without one, it is to leave the page, which happens only if the editor's
        // text can be committed.
        if (model_.noteFocusRequested()) {
            followFocusRequest();
        } else if (model_.commitNoteEditor()) {
            detailID_.reset();
            focusedItem_.reset();
        }
    }
    // The open page belonged to the list of the work selected before, so it closes along with the
    // focus. The last check can still bring it back for text that could not be kept.
    if (model_.selectedWorkID() != seenWorkID_) {
        seenWorkID_ = model_.selectedWorkID();
        detailID_.reset();
        focusedItem_.reset();
    }
    const QStringList ids = itemIDs(model_);
    if (ids != seenItemIDs_) {
        seenItemIDs_ = ids;
        // Only a missing id closes the page; items added or moved around it do not.
        if (detailID_ && !ids.contains(*detailID_))
            detailID_.reset();
    }
    // The open page's item left the list with text typed for it that the
    // library could not take: the page stays, holding that text, until the
    // person leaves it.
    if (shown && !detailID_ && (page_->isItemGone() || model_.unwritableNotesOfItemsGone().contains(*shown)))
        detailID_ = shown;
}

void QuickNoteView::refresh()
{
    // Steps of a pass can cause model signals or close dialogs, which call back here. Running
    // nested, such a call could replace page_ or alter presented_ while the outer pass is using
    // them, so it only asks for another round.
    if (refreshing_) {
        pending_ = true;
        return;
    }
    refreshing_ = true;
    do {
        // Cleared before the steps, not after them: a request made during this round then survives
        // to the loop's test.
        pending_ = false;
        react();
        refreshMiddle();
        header_->refresh();
        footer_->refresh();
        refreshSheets();
    } while (pending_);
    refreshing_ = false;
}

// Ends in one of three states: the page of a listed item, the page of an item gone that react()
// kept open, or the list.
void QuickNoteView::refreshMiddle()
{
    const quillstone::CaptureItem* item = detailItem();
    if (item) {
        if (!page_ || page_->itemID() != item->id) {
            if (page_) {
                page_->hide();
                // Deleted once control is back in the event loop, since a signal from this very
                // page may have led here.
                page_->deleteLater();
            }
            page_ = new CaptureDetailPage(*this, item->id, middle_);
            middle_->addWidget(page_);
            // Shown before it is filled: the note is laid out once, at the
            // width it is shown at (a long one takes a while).
            middle_->setCurrentWidget(page_);
        }
        page_->refresh(*item);
        middle_->setCurrentWidget(page_);
        return;
    }
    if (page_ && detailID_ && page_->itemID() == *detailID_) {
        // Read before showItemGone(), which makes isItemGone() true from then on. Later passes get
        // false here, so room is asked for once.
        const bool goneNow = !page_->isItemGone();
        page_->showItemGone();
        middle_->setCurrentWidget(page_);
        // The page gains a notice while the person types: the panel makes
        // room as for a note opened for typing.
        if (goneNow && sheets_.noteOpenedForTyping)
            sheets_.noteOpenedForTyping();
        return;
    }
    if (page_) {
        CaptureDetailPage* leaving = page_;
        // Cleared before the widget is hidden, so that callbacks set off by the hiding find no
        // open page. The deletion waits because the page's own back button may be what is still
        // running.
        page_ = nullptr;
        middle_->setCurrentWidget(listBand_);
        leaving->hide();
        leaving->deleteLater();
    }
    // The list is not synced while a page covers it; it catches up here, when it comes back into
    // view.
    stack_->sync();
    const bool empty = model_.items().empty();
    empty_->setVisible(empty);
    emptyScroll_->setVisible(empty);
    stack_->setVisible(!empty);
    middle_->setCurrentWidget(listBand_);
}

// Brings one named sheet in line with what is wanted. An entry means that its key has been dealt
// with: the dialog is open, was closed by the user, or could not be made. No other is made until
// the wish ends or the key changes. For example, when a draft turns the delivery key from "queue"
// into "draft-" plus an address, the queue's dialog is closed and the draft's is made in the same
// call.
void QuickNoteView::present(const QString& name, bool wanted, const QString& key,
                            const std::function<QDialog*()>& make, const std::function<void()>& writeBack)
{
    auto found = presented_.find(name);
    if (found != presented_.end() && (!wanted || found->key != key)) {
        if (found->dialog) {
            // Set before done(), which emits finished at once: the handler then skips the
            // write-back. Otherwise replacing one key by another would withdraw the wish that the
            // new sheet is about to serve.
            found->dismissedByView = true;
            found->dialog->done(QDialog::Rejected);
        }
        if (!wanted || found->key != key)
            presented_.erase(found);
        found = presented_.end();
    }
    if (!wanted || found != presented_.end())
        return;  // not wanted, or shown (or closed by the user) for this key
    // Stored before make() runs and left in place when it gives no dialog, so that a missing
    // factory is not tried again on every refresh.
    Presented& entry = presented_[name];
    entry.key = key;
    QDialog* dialog = make ? make() : nullptr;
    if (!dialog)
        return;
    entry.dialog = dialog;
    dialog->setWindowModality(Qt::WindowModal);
    // The write-back is only for the dialog this entry still holds. One that was replaced, or
    // closed by present() itself, is just deleted.
    connect(dialog, &QDialog::finished, this, [this, name, dialog, writeBack] {
        dialog->deleteLater();
        const auto current = presented_.find(name);
        if (current == presented_.end() || current->dialog != dialog || current->dismissedByView)
            return;
        // The entry stays without its dialog, which keeps the sheet from reopening for the same
        // key. Once the write-back has withdrawn the wish, the next pass erases the entry, and the
        // sheet can be asked for again.
        current->dialog.clear();
        if (writeBack)
            writeBack();
        refresh();
    });
    // Returns without waiting for an answer, so the pass goes on to the other sheets; the result
    // arrives through finished.
    dialog->open();
}

void QuickNoteView::refreshSheets()
{
    // Looks the dialog up by name when called, because the factory receives this action before its
    // dialog exists. With the sheet already closed it does nothing.
    const auto closer = [this](const QString& name) {
        return [this, name] {
            if (QDialog* dialog = sheet(name))
                dialog->done(QDialog::Rejected);
        };
    };
    // The key is constant, so model changes while a name is being typed leave the alert and its
    // text in place.
    present(QStringLiteral("newProject"), showingNewProject_, QStringLiteral("alert"),
            [this] { return makeNewProjectAlert(); }, [this] { showingNewProject_ = false; });

    // A review the model offers for the sidebar (an output that needs one)
    // shows here like one asked for from the detail page.
    const std::optional<quillstone::CaptureItem>& offered = model_.sharedNoteReviewItem();
    const bool offeredHere = offered.has_value() && model_.sharedNoteReviewHost() == SheetHost::sidebar;
    const quillstone::CaptureItem* reviewing = offeredHere ? &*offered : nullptr;
    // An item asked for from the detail page takes precedence over the model's offer, provided it
    // is still listed; otherwise the offer, if there is one, remains.
    if (reviewingItemID_) {
        for (const quillstone::CaptureItem& item : model_.items())
            if (item.id == *reviewingItemID_)
                reviewing = &item;
    }
    // The factory runs, if at all, within this call, while the pointer is still good. The
    // write-back runs later and therefore does not capture it.
    present(QStringLiteral("review"), reviewing != nullptr, reviewing ? reviewing->id : QString(),
            [this, reviewing, closer] {
                return sheets_.sharedNoteReview ? sheets_.sharedNoteReview(this, *reviewing, closer("review")) : nullptr;
            },
            [this] {
                // Both sources are cleared, as either one left behind would keep the sheet wanted.
                // An offer addressed to another host is not touched.
                reviewingItemID_.reset();
                if (model_.sharedNoteReviewItem() && model_.sharedNoteReviewHost() == SheetHost::sidebar)
                    model_.setSharedNoteReviewItem(std::nullopt);
            });

    present(QStringLiteral("handoff"), showingHandoff_, QStringLiteral("handoff"),
            [this, closer] { return sheets_.handoff ? sheets_.handoff(this, closer("handoff")) : nullptr; },
            [this] { showingHandoff_ = false; });

    const bool deliveryWanted =
        model_.showingDeliveryQueue() && model_.deliveryPresentation() == DeliveryPresentation::sidebar;
    const bool draft = model_.workflows().deliveryDraft != nullptr;
    // A draft goes before the queue. Its address is part of the key, so moving to another draft
    // replaces the sheet, while changes within the same one leave it open.
    const QString deliveryKey = draft ? QStringLiteral("draft-") + identity(model_.workflows().deliveryDraft.get())
                                      : QStringLiteral("queue");
    present(QStringLiteral("delivery"), deliveryWanted && (draft || model_.delivery() != nullptr), deliveryKey,
            [this, draft, closer] {
                const auto& factory = draft ? sheets_.deliveryDraft : sheets_.deliveryQueue;
                return factory ? factory(this, closer(QStringLiteral("delivery"))) : nullptr;
            },
            [this] {
                // Checked again on closing: if the delivery has moved to another presentation
                // meanwhile, it stays open there.
                if (model_.deliveryPresentation() == DeliveryPresentation::sidebar)
                    model_.setShowingDeliveryQueue(false);
            });

    // Neither this sheet nor the import below has a write-back: closing one leaves the model's
    // object as it is, and the entry in presented_ prevents a second sheet for it until that
    // object goes or changes.
    const auto& editor = model_.workflows().annotationEditor;
    present(QStringLiteral("annotation"), editor != nullptr && model_.annotationEditorHost() == SheetHost::sidebar,
            identity(editor.get()),
            [this, closer] {
                return sheets_.annotationEditor ? sheets_.annotationEditor(this, closer("annotation")) : nullptr;
            },
            {});
    const auto& import = model_.workflows().importDraft;
    present(QStringLiteral("import"), import != nullptr && model_.importDraftHost() == SheetHost::sidebar,
            identity(import.get()),
            [this, closer] { return sheets_.imageImport ? sheets_.imageImport(this, closer("import")) : nullptr; }, {});

    present(QStringLiteral("permission"), model_.showingScreenPermissionHelp(), QStringLiteral("permission"),
            [this, closer] {
                return sheets_.permissionHelp ? sheets_.permissionHelp(this, closer("permission")) : nullptr;
            },
            [this] { model_.setShowingScreenPermissionHelp(false); });

    const quillstone::CaptureItem* shown = detailItem();
    // Wanted only while the open item has an image, so leaving the page takes the sheet down too.
    // The id as key replaces it when another item is opened.
    present(QStringLiteral("fullImage"), showingFullImage_ && shown && shown->assetID,
            shown ? shown->id : QString(), [this] { return makeFullImageSheet(); },
            [this] { showingFullImage_ = false; });
}

// Returned without being opened; present() does that and handles the closing.
QDialog* QuickNoteView::makeNewProjectAlert()
{
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("프로젝트 추가"));
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("프로젝트 추가"), dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* name = new QLineEdit(dialog);
    name->setObjectName(QStringLiteral("newProjectName"));
    name->setPlaceholderText(QStringLiteral("프로젝트 이름"));
    layout->addWidget(name);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("취소"), QDialogButtonBox::RejectRole);
    QPushButton* add = buttons->addButton(QStringLiteral("추가"), QDialogButtonBox::AcceptRole);
    add->setObjectName(QStringLiteral("addProject"));
    add->setDefault(true);
    auto* rule = new NameRuleLine(name, add, dialog);
    layout->addWidget(rule);
    QLabel* error = plainLabel(QString(), dialog);
    error->setObjectName(QStringLiteral("newProjectError"));
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: #d70015;"));
    error->hide();
    layout->addWidget(error);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, name, rule, error] {
        // A name the rule line does not accept ends here, before the model is called, and the
        // alert stays open.
        if (!rule->acceptable())
            return;
        // The alert stays open with the typed name when the model refuses it.
        model_.createProject(name->text());
        // The model's error, read right after the call, decides the outcome: none closes the
        // alert, and the finished handler then clears showingNewProject_. Cancelling reaches the
        // same handler without creating anything.
        const std::optional<QString> refused = model_.errorMessage();
        error->setText(refused.value_or(QString()));
        error->setVisible(refused.has_value());
        if (!refused)
            dialog->accept();
    });
    return dialog;
}

QDialog* QuickNoteView::makeFullImageSheet()
{
    // Looked up afresh instead of being captured by the caller; without an item, present() keeps
    // an entry that has no dialog.
    const quillstone::CaptureItem* item = detailItem();
    if (!item)
        return nullptr;
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("이미지 크게 보기"));
    dialog->setMinimumSize(420, 300);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    auto* image = new ItemImageView(cache_, 640, dialog);
    image->setMinimumHeight(240);
    image->setItem(model_, *item);
    layout->addWidget(image, 1);
    auto* close = new QPushButton(QStringLiteral("닫기"), dialog);
    close->setDefault(true);
    // Closing by button or by Escape both end in reject(), whose finished signal clears
    // showingFullImage_.
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addWidget(close, 0, Qt::AlignCenter);
    dialog->resize(720, 560);
    return dialog;
}

}  // namespace glimmerpad
