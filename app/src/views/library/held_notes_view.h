#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;

namespace glimmerpad {

class CaptureNoteEditor;
class NotebookModel;

// Text typed in a row of the items list for an item that another writer of
// the library removed meanwhile: the row went with its item, the text stays
// here. A notice says that it cannot be saved; the editor keeps the text
// (and takes more) for the person to copy, telling the model what it holds
// so that a quit asks before it is lost (NotebookModel::keepUnsavedNote).
// "닫기" lets the text go, as leaving such a page of the sidebar does; so
// does destroying the panel. GUI thread.
class HeldNotePanel : public QFrame {
    Q_OBJECT

public:
    HeldNotePanel(NotebookModel& model, const QString& itemID, qint64 number, QWidget* parent = nullptr);
    ~HeldNotePanel() override;

    const QString& itemID() const { return itemID_; }
    QLabel* notice() const { return notice_; }
    CaptureNoteEditor* editor() const { return editor_; }
    QPushButton* closeButton() const { return close_; }

    // Shows `text` with the caret at `cursor`.
    void setText(const QString& text, int cursor);

signals:
    // The person let the text go ("닫기").
    void closed();

private:
    QPointer<NotebookModel> model_;
    QString itemID_;
    QLabel* notice_;
    CaptureNoteEditor* editor_;
    QPushButton* close_;
    // The text is being handed to the model from here.
    bool keeping_ = false;
};

// The texts held for rows gone, one HeldNotePanel each, above the items;
// hidden while it holds none.
class HeldNotesView : public QWidget {
    Q_OBJECT

public:
    HeldNotesView(NotebookModel& model, QWidget* parent = nullptr);

    // Holds `text` typed for the item of the row numbered `number` (the
    // text an editor still shows replaces a panel's for the same item); with
    // `focus` the caret goes into it, for what the person goes on typing,
    // and `preedit` (the composition under way where the text was typed)
    // goes on there; without, `preedit` is held as typed.
    void hold(const QString& itemID, qint64 number, const QString& text, int cursor, bool focus,
              const QString& preedit = QString());
    QList<HeldNotePanel*> panels() const;
    // Gives the keyboard focus to the newest panel's editor; false without one.
    bool focusNewest();

private:
    NotebookModel& model_;
};

}  // namespace glimmerpad
