#pragma once

#include <QDialog>
#include <functional>

class QComboBox;
class QPushButton;

namespace glimmerpad {

// The small stay-on-top panel in which the user picks a window or a display
// from a list: "캡처" (Return) confirms the selected entry, "취소" (Escape) or
// closing the panel cancels.
class CaptureChoicePanel : public QDialog {
    Q_OBJECT
public:
    CaptureChoicePanel(const QString& title, const QStringList& labels, QWidget* parent = nullptr);

    std::function<void(int index)> onConfirm;
    std::function<void()> onCancel;

    QComboBox* list() const { return list_; }
    QPushButton* captureButton() const { return capture_; }
    QPushButton* cancelButton() const { return cancel_; }

    void confirm();
    void cancelChoice();

protected:
    void reject() override;

private:
    QComboBox* list_;
    QPushButton* capture_;
    QPushButton* cancel_;
};

}  // namespace glimmerpad
