#pragma once

#include "annotation/annotation_object.h"

#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace glimmerpad {

class AnnotationEditorModel;

// The inspector of the selected mark: its text, number and size as the user
// types them, written to the mark only by "선택한 표시에 적용". Whenever the
// mark itself changes (an undo, a move, an apply) the fields are loaded from
// it again and unapplied values are dropped. Rows show only where the mark
// carries the value.
class AnnotationInspector : public QWidget {
    Q_OBJECT

public:
    AnnotationInspector(AnnotationEditorModel& editor, QWidget* parent = nullptr);

    // The mark being inspected, if the selection names one.
    const std::optional<quillstone::AnnotationObject>& object() const { return object_; }

    QPlainTextEdit* textField() const { return text_; }
    QSpinBox* numberField() const { return number_; }
    QLineEdit* widthField() const { return width_; }
    QLineEdit* heightField() const { return height_; }
    QPushButton* applyButton() const { return apply_; }

private:
    void modelChanged();
    void load(const quillstone::AnnotationObject& object);
    void applyValues();

    AnnotationEditorModel& editor_;
    std::optional<quillstone::AnnotationObject> object_;
    QLabel* textLabel_;
    QPlainTextEdit* text_;
    QSpinBox* number_;
    QLabel* widthLabel_;
    QLineEdit* width_;
    QLabel* heightLabel_;
    QLineEdit* height_;
    QPushButton* apply_;
};

}  // namespace glimmerpad
