#pragma once

#include <QDialog>
#include <functional>

class QComboBox;
class QPushButton;
class QScreen;

namespace glimmerpad {

// The small stay-on-top panel in which the user picks a window or a display
// from a list: "캡처" (Return) confirms the selected entry, "취소" (Escape) or
// closing the panel cancels. One panel serves choice after choice: hidden
// between them, it is shown again with new entries without being made anew.
class CaptureChoicePanel : public QDialog {
    Q_OBJECT
public:
    CaptureChoicePanel(const QString& title, const QStringList& labels, QWidget* parent = nullptr);

    // The title and the entries of the next choice, the first selected.
    void setChoices(const QString& title, const QStringList& labels);

    std::function<void(int index)> onConfirm;
    std::function<void()> onCancel;

    QComboBox* list() const { return list_; }
    QPushButton* captureButton() const { return capture_; }
    QPushButton* cancelButton() const { return cancel_; }

    void confirm();
    void cancelChoice();

    // The screen a panel opens on: the one under the pointer, else the one of
    // our window that has the focus, else the primary screen.
    static QScreen* openingScreen();
    // Places the panel in the middle of `screen`'s available area.
    void centerOn(QScreen* screen);

protected:
    void reject() override;

private:
    QComboBox* list_;
    QPushButton* capture_;
    QPushButton* cancel_;
};

}  // namespace glimmerpad
