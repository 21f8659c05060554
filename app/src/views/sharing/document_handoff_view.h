#pragma once

#include "model/notebook/notebook_types.h"
#include "views/sharing/document_destination.h"

#include <QDialog>
#include <QList>
#include <QUrl>
#include <functional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QWidget;

namespace glimmerpad {

class CapturePreferences;
class NotebookModel;

// The sheet "문서·에이전트로 전달": hands the selected work on as a document
// (copied or saved as a file) or as a folder an agent reads, with a prompt
// pointing at it. It does no work itself: every control calls one model
// operation and the sheet shows the model's status, errors and progress while
// it stays open. Only "닫기" (or Escape) closes it.
class DocumentHandoffView : public QDialog {
    Q_OBJECT

public:
    enum class Method { document, folder };
    using Close = std::function<void()>;
    // Shows files in the file manager (the application's reveal).
    using Reveal = std::function<void(const QList<QUrl>&)>;

    DocumentHandoffView(NotebookModel& model, CapturePreferences& preferences, Close close, Reveal reveal,
                        QWidget* parent = nullptr);

    DocumentDestination destination() const { return destination_; }
    Method method() const { return method_; }
    // Picks a destination as the picker does (the method follows it).
    void setDestination(DocumentDestination destination);
    void setMethod(Method method);
    // The work's title, or "선택한 작업 없음".
    QString title() const;
    // Output is possible for the selected work.
    bool canPrepare() const;
    // The window the sheet is shown over: a review an output needs opens there.
    void setHost(SheetHost host) { host_ = host; }

    void reject() override;

private:
    QWidget* makeDocumentSection();
    QWidget* makeFolderSection();
    void refresh();

    NotebookModel& model_;
    CapturePreferences& preferences_;
    Close close_;
    Reveal reveal_;
    DocumentDestination destination_ = DocumentDestination::pages;
    Method method_ = Method::document;
    SheetHost host_ = SheetHost::library;

    QLabel* workTitle_ = nullptr;
    QLabel* counts_ = nullptr;
    QComboBox* destinationPicker_ = nullptr;
    QLabel* destinationStatus_ = nullptr;
    QLabel* destinationDetail_ = nullptr;
    QButtonGroup* methods_ = nullptr;
    QStackedWidget* sections_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* saveAsFile_ = nullptr;
    QPushButton* saveFolder_ = nullptr;
    QWidget* savedCopy_ = nullptr;
    QLabel* savedCounts_ = nullptr;
    QLabel* savedPath_ = nullptr;
    QToolButton* promptToggle_ = nullptr;
    QLabel* prompt_ = nullptr;
    QPushButton* copyPrompt_ = nullptr;
    QPushButton* revealButton_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* copyFailure_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* stop_ = nullptr;
};

}  // namespace glimmerpad
