#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace quillstone {
class Pasteboard;
}

namespace glimmerpad {

class EmptyStateWidget;
class OCRController;

// "이미지 속 글자" for one item: the progress of a running recognition with
// "인식 중단", the recognised text (read-only) with "다시 읽기" and "글자
// 복사", or a placeholder with "다시 읽기"; the controller's error in red
// below. "닫기" and Escape clear the controller's inspected item. Without a
// pasteboard "글자 복사" stays disabled.
class OCRView : public QWidget {
    Q_OBJECT

public:
    enum class State { recognizing, text, noText, unread, cancelled };
    static constexpr QSize kSize{580, 480};

    OCRView(OCRController& controller, QString itemID, quillstone::Pasteboard* pasteboard, QWidget* parent = nullptr);

    State state() const { return state_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPlainTextEdit* text() const { return text_; }
    QLabel* placeholderTitle() const;
    QLabel* errorLabel() const { return error_; }
    void refresh();

private:
    OCRController& controller_;
    QString itemID_;
    quillstone::Pasteboard* pasteboard_;
    State state_ = State::unread;
    QStackedWidget* pages_;
    QPushButton* cancel_;
    QPlainTextEdit* text_;
    EmptyStateWidget* placeholder_;
    QPushButton* retry_;
    QPushButton* copy_;
    QLabel* error_;
};

// Presents OCRView in a window-modal sheet over `host` whenever the
// controller names an item to inspect; closing the sheet clears it.
class OCRSheetPresenter : public QObject {
    Q_OBJECT

public:
    OCRSheetPresenter(OCRController& controller, QWidget* host, quillstone::Pasteboard* pasteboard = nullptr);
    QDialog* sheet() const { return sheet_; }
    void refresh();

private:
    OCRController& controller_;
    QWidget* host_;
    quillstone::Pasteboard* pasteboard_;
    QPointer<QDialog> sheet_;
    QString shownItemID_;
};

}  // namespace glimmerpad
