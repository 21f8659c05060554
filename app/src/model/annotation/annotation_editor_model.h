#pragma once

#include "annotation/annotation_scene.h"
#include "model/notebook/workflow_handles.h"
#include "store/records.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace quillstone {
class CaptureStorage;
class NotebookStore;
}  // namespace quillstone

namespace glimmerpad {

// What the next press-and-drag on the canvas does: draw a mark with a tool,
// set the crop, or select and move a mark.
class EditorTool {
public:
    enum class Kind { draw, crop, select };

    static EditorTool draw(quillstone::AnnotationTool tool) { return EditorTool(Kind::draw, tool); }
    static EditorTool crop() { return EditorTool(Kind::crop); }
    static EditorTool select() { return EditorTool(Kind::select); }

    Kind kind() const { return kind_; }
    bool isDraw(quillstone::AnnotationTool tool) const { return kind_ == Kind::draw && tool_ == tool; }
    // The drawing tool; meaningful only for Kind::draw.
    quillstone::AnnotationTool drawTool() const { return tool_; }

    // Two draw values are equal when their tools are.
    friend bool operator==(const EditorTool& a, const EditorTool& b) {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::draw || a.tool_ == b.tool_);
    }

private:
    explicit EditorTool(Kind kind, quillstone::AnnotationTool tool = quillstone::AnnotationTool::arrow)
        : kind_(kind), tool_(tool) {}
    Kind kind_;
    quillstone::AnnotationTool tool_;
};

// One annotation editing session of one capture item. Every accepted change
// of the scene is saved at once against the item revision the session saw
// last; undo and redo are saves too. After each save the preview is rendered
// again off the GUI thread; while that runs (`isBusy`) every edit, undo and
// redo is dropped. Everything but the render runs on the GUI thread.
//
// `changed()` announces a change of any published property.
class AnnotationEditorModel : public QObject, public WorkflowHandle {
    Q_OBJECT

public:
    using SaveCallback = std::function<void(const quillstone::CaptureItem&)>;
    // Renders the scene onto the decoded original; runs off the GUI thread.
    // Tests replace it to hold a render back.
    using Renderer = std::function<QImage(const QImage& original, const quillstone::AnnotationScene& scene)>;

    static constexpr double kDefaultLineWidth = 4;
    static constexpr double kDefaultFitWidth = 760;
    static constexpr double kHitMargin = 6;
    static constexpr double kMinDrag = 2;
    static constexpr double kTextBoxWidth = 240;
    static constexpr double kTextBoxHeight = 100;

    // Opens the session: the item's ready asset, its original verified and
    // decoded once, its saved scene (or the blank one of the image's size) and
    // the first preview, rendered synchronously. Throws StoreError::missingImage
    // for an item without a ready image, ImageStorageError when the original
    // cannot be located or verified, the file error of an unreadable file, the
    // decoding or validation error of the saved scene and the renderer's error.
    // `storage` is used only here; `store` is kept by reference.
    AnnotationEditorModel(const quillstone::CaptureItem& item, quillstone::NotebookStore& store,
                          const quillstone::CaptureStorage& storage, SaveCallback didSave, Renderer render = {},
                          QObject* parent = nullptr);
    ~AnnotationEditorModel() override;

    // Published state.
    const QString& id() const { return id_; }
    const quillstone::AnnotationScene& scene() const { return scene_; }
    // The annotated output rectangle of the last render; null when it failed.
    const QImage& preview() const { return preview_; }
    bool isBusy() const override { return busy_; }
    bool canUndo() const { return canUndo_; }
    bool canRedo() const { return canRedo_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const quillstone::CaptureItem& item() const { return item_; }
    // The names of the steps undo and redo would take (empty when none).
    QString undoName() const;
    QString redoName() const;

    // Editing settings, written by the views.
    const EditorTool& tool() const { return tool_; }
    void setTool(const EditorTool& tool);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    const quillstone::AnnotationColor& color() const { return color_; }
    void setColor(const quillstone::AnnotationColor& color);
    const QString& text() const { return text_; }
    void setText(const QString& text);
    double zoomChoice() const { return zoomChoice_; }
    void setZoomChoice(double choice);
    double fitWidth() const { return fitWidth_; }
    void setFitWidth(double width);
    const std::optional<QString>& selectedObjectID() const { return selectedObjectID_; }
    void setSelectedObjectID(const std::optional<QString>& id);

    // Image pixels per view point: the chosen zoom, or for 0 the fit of the
    // output rectangle into max(fitWidth, 100), never above 1.
    double zoom() const;

    // The selected mark, when the selection names one.
    const quillstone::AnnotationObject* selectedObject() const;

    // One finished press-drag-release (press point first, release point
    // last) becomes a mark of the current tool or the crop.
    void addGesture(const std::vector<quillstone::AnnotationPoint>& points);
    // Selects the topmost mark whose bounds, grown by 6 pixels, hold `p`.
    void select(quillstone::AnnotationPoint p);
    // Selects a mark by identifier (or nothing), switches to the select tool
    // and loads the mark's colour, line width and text.
    void selectObject(const std::optional<QString>& id);
    // Writes the inspector's values and the current colour and width into the
    // selected mark; the scene's validation decides what is acceptable.
    void updateSelected(const QString& text, std::int64_t number, double width, double height);
    void removeSelected();
    // Moves the selected mark, limited so that it stays inside the image.
    void moveSelected(double dx, double dy);
    void resetCrop();
    void undoEdit();
    void redoEdit();

    // A mark's rectangle, or the bounding box of its points.
    static quillstone::AnnotationRect objectBounds(const quillstone::AnnotationObject& object);

signals:
    void changed();

private:
    enum class Replay { none, undoing, redoing };
    struct Step {
        quillstone::AnnotationScene scene;
        QString name;
    };

    void commit(const quillstone::AnnotationScene& next, const QString& name, Replay replay = Replay::none);
    void render();
    void setError(const std::optional<QString>& message);
    void updateUndoState();

    QString id_;
    quillstone::AnnotationScene scene_;
    QImage preview_;
    bool busy_ = false;
    bool canUndo_ = false;
    bool canRedo_ = false;
    EditorTool tool_ = EditorTool::draw(quillstone::AnnotationTool::arrow);
    double lineWidth_ = kDefaultLineWidth;
    quillstone::AnnotationColor color_ = quillstone::AnnotationColor::accent();
    QString text_;
    double zoomChoice_ = 0;
    double fitWidth_ = kDefaultFitWidth;
    std::optional<QString> selectedObjectID_;
    std::optional<QString> errorMessage_;

    std::vector<Step> undoSteps_;
    std::vector<Step> redoSteps_;
    quillstone::NotebookStore& store_;
    QImage original_;
    quillstone::CaptureItem item_;
    SaveCallback didSave_;
    Renderer render_;
};

}  // namespace glimmerpad
