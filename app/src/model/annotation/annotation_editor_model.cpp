/*
 * Edits the marks and crop of one captured image and stores each change as it is made. The editing
 * methods build a changed copy of scene_ and pass it to commit(), which saves it, replaces scene_
 * and item_, updates the undo and redo stacks and starts a render. Undo and redo send a stored
 * scene down the same path. The render works on copies in a background thread, and its result
 * comes back through a watcher that fills preview_ and clears busy_.
 */
#include "model/annotation/annotation_editor_model.h"

#include "annotation/annotation_renderer.h"
#include "annotation/annotation_store.h"
#include "model/common/background_task.h"
#include "model/common/error_text.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "storage/image_files.h"
#include "storage/image_storage_error.h"
#include "store/notebook_store.h"
#include "store/store_error.h"
#include "util/identifiers.h"
#include "util/sha256.h"

#include <QFutureWatcher>

#include <algorithm>
#include <cmath>

namespace glimmerpad {

using namespace quillstone;

namespace {

const QString kEmptyText = QStringLiteral("표시할 텍스트를 입력해 주세요.");
// These name the undo steps that undoName() and redoName() return; the step of a newly drawn mark
// is named by annotationToolTitle() instead.
const QString kCropName = QStringLiteral("자르기");
const QString kResetCropName = QStringLiteral("자르기 해제");
const QString kChangeName = QStringLiteral("표시 변경");
const QString kDeleteName = QStringLiteral("표시 삭제");
const QString kMoveName = QStringLiteral("표시 이동");

[[noreturn]] void missingImage() { throw StoreError(StoreError::Code::missingImage); }

// `r` clipped to the image; an empty overlap has zero size.
AnnotationRect clipped(const AnnotationRect& r, const AnnotationScene& scene) {
    const double x0 = std::max(r.minX(), 0.0);
    const double y0 = std::max(r.minY(), 0.0);
    const double x1 = std::min(r.maxX(), double(scene.width));
    const double y1 = std::min(r.maxY(), double(scene.height));
    // The lower bound of 0 keeps a box outside the image from getting a negative size: on an image
    // 100 wide, a box from 120 to 150 has x0 120 and x1 100, so its width is 0.
    return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

bool atLeastTwoByTwo(const AnnotationRect& r) { return r.width >= 2 && r.height >= 2; }

// The dragged box as it is; only a box with no room for one line (a flat
// drag) grows to one line, moving left or up only as far as the image's edge
// asks.
AnnotationRect draggedTextBox(const AnnotationObject& mark, const AnnotationRect& drag, const AnnotationScene& scene) {
    // Measured on a copy with a box of the default size, because the dragged box may be too flat
    // to hold the line being measured.
    AnnotationObject measured = mark;
    measured.rect = AnnotationRect{0, 0, std::min(AnnotationEditorModel::kTextBoxWidth, double(scene.width)),
                                   AnnotationEditorModel::kTextBoxHeight};
    const double line = std::ceil(AnnotationRenderer::firstTextLineHeight(measured));
    const double width = std::min(std::max(drag.width, line), double(scene.width));
    const double height = std::min(std::max(drag.height, line), double(scene.height));
    // With an image 100 high and a line of 20, a drag at y 95 that is 5 high becomes 20 high and
    // moves up to min(95, 80) = 80.
    return {std::min(drag.x, double(scene.width) - width), std::min(drag.y, double(scene.height) - height), width,
            height};
}

// After a click: a box with its top-left at the click, of the default size
// clipped to the image but never smaller than the text needs: as wide as its
// widest line (up to the default width) and as high as its lines at that
// width. Where that crosses the image's right or bottom edge the box moves
// left or up just as far as it must; an image narrower or lower than that
// gives its whole width or height.
AnnotationRect clickedTextBox(const AnnotationObject& mark, AnnotationPoint click, const AnnotationScene& scene) {
    const double imageWidth = scene.width;
    const double imageHeight = scene.height;
    const double clickX = std::clamp(click.x, 0.0, imageWidth);
    const double clickY = std::clamp(click.y, 0.0, imageHeight);
    const double needWidth = std::min(
        {std::ceil(AnnotationRenderer::textWidth(mark)), AnnotationEditorModel::kTextBoxWidth, imageWidth});
    // On an image 300 wide, a click at 280 with text 90 wide gives x = min(280, 210) = 210, and
    // the width is then min(240, 90) = 90.
    const double x = std::min(clickX, imageWidth - needWidth);
    const double width = std::min(AnnotationEditorModel::kTextBoxWidth, imageWidth - x);
    AnnotationObject measured = mark;
    // The width must be settled before the height is measured, since a narrower box breaks the
    // text into more lines.
    measured.rect = AnnotationRect{0, 0, width, AnnotationEditorModel::kTextBoxHeight};
    const double needHeight = std::min(std::ceil(AnnotationRenderer::textHeight(measured)), imageHeight);
    const double y = std::min(clickY, imageHeight - needHeight);
    // The default height is cut at the image's bottom edge, but not below the need: on an image
    // 200 high, a click at y 150 with text 30 high keeps y at 150 and gives a height of min(100,
    // 50) = 50.
    const double height = std::min(std::max(AnnotationEditorModel::kTextBoxHeight, needHeight), imageHeight - y);
    return {x, y, width, height};
}

// The original, read once and checked against its record: the bytes decoded
// are the bytes whose digest matched (a file swapped after the check is
// refused).
QByteArray readVerifiedOriginal(const CaptureStorage& storage, const ImageAsset& asset) {
    const QString path = storage.originalPath(asset.id);
    CaptureStorage::verify(path, asset);
    QByteArray bytes = imagefiles::readBounded(path);
    if (Sha256::hex(bytes) != asset.sha256) throw ImageStorageError(ImageStorageError::Code::hashMismatch);
    return bytes;
}

// Carries a render's outcome from the background thread. A failure travels as text, so the GUI
// side checks `error` and does not have to catch.
struct RenderResult {
    QImage image;
    std::optional<QString> error;
};

}  // namespace

// An empty `render` is replaced by AnnotationRenderer::image, so render_ can be called without a
// check. `item` is copied, and commit() later replaces the copy with the record each save returns.
AnnotationEditorModel::AnnotationEditorModel(const CaptureItem& item, NotebookStore& store,
                                             const CaptureStorage& storage, SaveCallback didSave, Renderer render,
                                             QObject* parent)
    : QObject(parent),
      id_(item.id),
      store_(store),
      item_(item),
      didSave_(std::move(didSave)),
      render_(render ? std::move(render) : Renderer(&AnnotationRenderer::image)) {
    if (!item.assetID) missingImage();
    const std::optional<ImageAsset> asset = CaptureJournal(store).asset(*item.assetID);
    if (!asset || asset->status != AssetStatus::ready) missingImage();
    const QByteArray bytes = readVerifiedOriginal(storage, *asset);
    const std::optional<AnnotationDocument> saved = annotations(store, item.id);
    // scene_ has to be set before the next two steps, as both decoding and rendering take it. This
    // first render is a direct call, so busy_ stays false and an exception leaves the constructor.
    scene_ = saved ? saved->scene() : AnnotationScene(asset->width, asset->height);
    original_ = AnnotationRenderer::decodeOriginal(bytes, scene_);
    preview_ = render_(original_, scene_);
}

AnnotationEditorModel::~AnnotationEditorModel() = default;

QString AnnotationEditorModel::undoName() const { return undoSteps_.empty() ? QString() : undoSteps_.back().name; }
QString AnnotationEditorModel::redoName() const { return redoSteps_.empty() ? QString() : redoSteps_.back().name; }

void AnnotationEditorModel::setTool(const EditorTool& tool) {
    // Setting the present value emits nothing, so a view that writes back what it just read in
    // answer to changed() starts no loop. The setters below do the same.
    if (tool_ == tool) return;
    tool_ = tool;
    emit changed();
}

void AnnotationEditorModel::setLineWidth(double width) {
    if (lineWidth_ == width) return;
    lineWidth_ = width;
    emit changed();
}

void AnnotationEditorModel::setColor(const AnnotationColor& color) {
    if (color_ == color) return;
    color_ = color;
    emit changed();
}

void AnnotationEditorModel::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    emit changed();
}

void AnnotationEditorModel::setZoomChoice(double choice) {
    if (zoomChoice_ == choice) return;
    zoomChoice_ = choice;
    emit changed();
}

void AnnotationEditorModel::setFitWidth(double width) {
    if (fitWidth_ == width) return;
    fitWidth_ = width;
    emit changed();
}

void AnnotationEditorModel::setSelectedObjectID(const std::optional<QString>& id) {
    if (selectedObjectID_ == id) return;
    selectedObjectID_ = id;
    emit changed();
}

double AnnotationEditorModel::zoom() const {
    if (zoomChoice_ != 0) return zoomChoice_;
    const double width = double(scene_.outputRect().width);
    // Guards the division below. With the default fit width of 760, an output 1520 wide gives 0.5
    // and one 400 wide gives 1.
    if (width <= 0) return 1;
    return std::min(1.0, std::max(fitWidth_, 100.0) / width);
}

// The pointer leads into scene_.objects and is valid only until scene_ is replaced, which a
// successful commit() does. The identifier may outlive its mark, for example when the mark's
// creation is undone, and the result is then null.
const AnnotationObject* AnnotationEditorModel::selectedObject() const {
    if (!selectedObjectID_) return nullptr;
    for (const AnnotationObject& object : scene_.objects)
        if (object.id == *selectedObjectID_) return &object;
    return nullptr;
}

AnnotationRect AnnotationEditorModel::objectBounds(const AnnotationObject& object) {
    if (object.rect) return *object.rect;
    if (object.points.empty()) return {};
    double minX = object.points.front().x, maxX = minX;
    double minY = object.points.front().y, maxY = minY;
    for (const AnnotationPoint& p : object.points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

void AnnotationEditorModel::addGesture(const std::vector<AnnotationPoint>& points) {
    if (points.empty()) return;
    const AnnotationPoint first = points.front();
    const AnnotationPoint last = points.back();
    // Only the two end points shape the box, and min and fabs make it the same for a drag in any
    // direction. A plain click gives zero size, which the checks below use to tell it from a drag.
    const AnnotationRect drag = clipped({std::min(first.x, last.x), std::min(first.y, last.y),
                                         std::fabs(last.x - first.x), std::fabs(last.y - first.y)},
                                        scene_);
    switch (tool_.kind()) {
    case EditorTool::Kind::select: return;
    case EditorTool::Kind::crop: {
        if (!atLeastTwoByTwo(drag)) return;
        // The crop is rounded outward to whole pixels so that no touched pixel is lost: x 10.4
        // with width 20.2 runs from 10 to ceil(30.6) = 31, a width of 21. It is clipped to the
        // whole image and replaces an earlier crop.
        const double x0 = std::floor(drag.x), y0 = std::floor(drag.y);
        const AnnotationRect whole = clipped(
            {x0, y0, std::ceil(drag.x + drag.width) - x0, std::ceil(drag.y + drag.height) - y0}, scene_);
        AnnotationScene next = scene_;
        next.crop = whole;
        commit(next, kCropName);
        return;
    }
    case EditorTool::Kind::draw: break;
    }

    AnnotationObject mark;
    mark.id = newIdentifier();
    mark.tool = tool_.drawTool();
    mark.color = color_;
    mark.lineWidth = lineWidth_;
    mark.number = 1;
    switch (mark.tool) {
    case AnnotationTool::arrow:
        // Tests the length and not the box, because a level or upright arrow has a flat box and is
        // still wanted. The end points are kept as given, without clipping.
        if (std::hypot(last.x - first.x, last.y - first.y) < kMinDrag) return;
        mark.points = {first, last};
        break;
    case AnnotationTool::pen:
        if (points.size() < 2) return;
        mark.points = points;
        break;
    case AnnotationTool::text:
        if (text_.trimmed().isEmpty()) {
            setError(kEmptyText);
            return;
        }
        // The text must be in the mark before either box function runs, since both measure the
        // mark.
        mark.text = text_;
        mark.rect = atLeastTwoByTwo(drag) ? draggedTextBox(mark, drag, scene_) : clickedTextBox(mark, first, scene_);
        // A mark that would show nothing (an image too small for one line)
        // is not made.
        if (!AnnotationRenderer::textShows(mark)) return;
        break;
    case AnnotationTool::number: {
        // The side grows with the line width but not below 28: width 4 gives 32, width 2 gives 28.
        // The badge is centred on the press and pushed back inside the image, so a press at x 5
        // with side 32 gives max(0, -11) = 0. An image smaller than the side cuts it in clipped().
        const double side = std::max(8 * lineWidth_, 28.0);
        const double x = std::max(0.0, std::min(double(scene_.width) - side, first.x - side / 2));
        const double y = std::max(0.0, std::min(double(scene_.height) - side, first.y - side / 2));
        mark.rect = clipped({x, y, side, side}, scene_);
        // Counts on from the highest number present and leaves gaps alone: after 1, 2 and 5 comes
        // 6. With no numbered mark the first is 1.
        std::int64_t highest = 0;
        for (const AnnotationObject& object : scene_.objects)
            if (object.tool == AnnotationTool::number) highest = std::max(highest, object.number);
        mark.number = highest + 1;
        break;
    }
    case AnnotationTool::rectangle:
    case AnnotationTool::ellipse:
    case AnnotationTool::highlight:
    case AnnotationTool::redact:
    case AnnotationTool::blur:
    case AnnotationTool::pixelate:
        if (!atLeastTwoByTwo(drag)) return;
        mark.rect = drag;
        break;
    }
    AnnotationScene next = scene_;
    next.objects.push_back(mark);
    setSelectedObjectID(mark.id);
    commit(next, annotationToolTitle(mark.tool));
}

void AnnotationEditorModel::select(AnnotationPoint p) {
    // New marks are appended, so walking backwards finds the latest one first where several
    // overlap.
    for (auto it = scene_.objects.rbegin(); it != scene_.objects.rend(); ++it) {
        const AnnotationRect b = objectBounds(*it);
        // The margin makes flat marks selectable: a level arrow has bounds of zero height but is
        // hit up to 6 pixels above or below. The test uses bounds only, so a click in the empty
        // middle of a rectangle selects it.
        if (p.x >= b.minX() - kHitMargin && p.x <= b.maxX() + kHitMargin && p.y >= b.minY() - kHitMargin &&
            p.y <= b.maxY() + kHitMargin) {
            selectObject(it->id);
            return;
        }
    }
    selectObject(std::nullopt);
}

void AnnotationEditorModel::selectObject(const std::optional<QString>& id) {
    // Set first because selectedObject() looks the mark up by this identifier. The fields are
    // written directly and not through their setters, so listeners get a single changed() with the
    // whole new state.
    selectedObjectID_ = id;
    tool_ = EditorTool::select();
    if (const AnnotationObject* object = selectedObject()) {
        color_ = object->color;
        lineWidth_ = object->lineWidth;
        text_ = object->text;
    }
    emit changed();
}

void AnnotationEditorModel::updateSelected(const QString& text, std::int64_t number, double width, double height) {
    const AnnotationObject* selected = selectedObject();
    if (!selected) return;
    AnnotationScene next = scene_;
    // `selected` points into scene_, so its counterpart in the copy has to be found by identifier.
    // Values that do not fit the mark are ignored: text and number go only to marks of those
    // tools, and the size only to marks with a rectangle, not to arrows or pen strokes.
    for (AnnotationObject& object : next.objects) {
        if (object.id != selected->id) continue;
        object.color = color_;
        object.lineWidth = lineWidth_;
        if (object.tool == AnnotationTool::text) object.text = text;
        if (object.tool == AnnotationTool::number) object.number = number;
        if (object.rect) {
            object.rect->width = width;
            object.rect->height = height;
        }
        break;
    }
    commit(next, kChangeName);
}

void AnnotationEditorModel::removeSelected() {
    if (!selectedObjectID_) return;
    AnnotationScene next = scene_;
    const QString id = *selectedObjectID_;
    std::erase_if(next.objects, [&](const AnnotationObject& object) { return object.id == id; });
    commit(next, kDeleteName);
    setSelectedObjectID(std::nullopt);
}

void AnnotationEditorModel::moveSelected(double dx, double dy) {
    const AnnotationObject* selected = selectedObject();
    if (!selected) return;
    const AnnotationRect b = objectBounds(*selected);
    // The wish is limited on the left first, then on the right: on an image 100 wide, a mark from
    // 70 to 90 moved by 30 goes only 10, and moved by -80 it goes -70. A move cut to zero leaves
    // the scene equal, so commit() saves nothing.
    const double mx = std::min(double(scene_.width) - b.maxX(), std::max(dx, -b.minX()));
    const double my = std::min(double(scene_.height) - b.maxY(), std::max(dy, -b.minY()));
    AnnotationScene next = scene_;
    for (AnnotationObject& object : next.objects) {
        if (object.id != selected->id) continue;
        if (object.rect) {
            object.rect->x += mx;
            object.rect->y += my;
        }
        for (AnnotationPoint& p : object.points) {
            p.x += mx;
            p.y += my;
        }
        break;
    }
    commit(next, kMoveName);
}

void AnnotationEditorModel::resetCrop() {
    // Without a crop the copy equals scene_ and commit() returns before saving, so no empty undo
    // step arises.
    AnnotationScene next = scene_;
    next.crop.reset();
    commit(next, kResetCropName);
}

void AnnotationEditorModel::undoEdit() {
    // Must come before the step is taken off the stack: commit() drops work while busy, and the
    // step would be lost.
    if (busy_) return;
    if (!undoSteps_.empty()) {
        // Moved out of the stack because commit() changes both stacks, and clears them when the
        // save fails.
        const Step step = std::move(undoSteps_.back());
        undoSteps_.pop_back();
        commit(step.scene, step.name, Replay::undoing);
    }
    updateUndoState();
}

void AnnotationEditorModel::redoEdit() {
    if (busy_) return;
    if (!redoSteps_.empty()) {
        const Step step = std::move(redoSteps_.back());
        redoSteps_.pop_back();
        commit(step.scene, step.name, Replay::redoing);
    }
    updateUndoState();
}

void AnnotationEditorModel::commit(const AnnotationScene& next, const QString& name, Replay replay) {
    if (busy_) return;
    // An unchanged scene costs no save, no undo step and no render.
    if (next == scene_) return;
    const AnnotationScene previous = scene_;
    CaptureItem saved;
    try {
        // The save comes before any change of the session's state, so a failed save leaves scene_
        // and item_ as they were. Ordinary edits also keep their undo history in that case.
        saved = saveAnnotations(store_, id_, item_.revision, next);
    } catch (const std::exception& error) {
        // The replayed step has already left its stack, so after a failure the remaining steps no
        // longer form an unbroken chain from the current scene. Both stacks are dropped.
        if (replay != Replay::none) {
            undoSteps_.clear();
            redoSteps_.clear();
            updateUndoState();
        }
        setError(errorText(error));
        return;
    }
    // Each step holds the scene to go back to. After an edit from A to B the undo stack holds A;
    // undoing commits A and puts B on the redo stack under the same name. A new edit clears redo,
    // whose scenes followed from the state just left.
    switch (replay) {
    case Replay::none:
        undoSteps_.push_back({previous, name});
        redoSteps_.clear();
        break;
    case Replay::undoing: redoSteps_.push_back({previous, name}); break;
    case Replay::redoing: undoSteps_.push_back({previous, name}); break;
    }
    // The next save is checked against this record's revision, so it must be replaced after each
    // save. It also has to be current before didSave_ receives it.
    item_ = saved;
    scene_ = next;
    errorMessage_.reset();
    if (didSave_) didSave_(item_);
    updateUndoState();
    render();
    emit changed();
}

void AnnotationEditorModel::render() {
    busy_ = true;
    emit changed();
    // The watcher goes with the model: a result that arrives after the
    // session ended is never applied.
    auto* watcher = new QFutureWatcher<RenderResult>(this);
    // Connected before setFuture(), so that even a render that ends at once is noticed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const RenderResult result = watcher->result();
        watcher->deleteLater();
        preview_ = result.error ? QImage() : result.image;
        // The change itself is already saved at this point; a failed render costs only the preview
        // and sets the message.
        if (result.error) errorMessage_ = result.error;
        busy_ = false;
        updateUndoState();
        emit changed();
    });
    // The task gets its own copies of the renderer, the original and the scene, so the background
    // thread reads no member of the model.
    watcher->setFuture(runOnBackgroundThread([render = render_, original = original_, scene = scene_] {
        RenderResult result;
        try {
            result.image = render(original, scene);
        } catch (const std::exception& error) {
            result.error = errorText(error);
        }
        return result;
    }));
}

// The message stays until another replaces it or a successful commit() clears it.
void AnnotationEditorModel::setError(const std::optional<QString>& message) {
    errorMessage_ = message;
    emit changed();
}

void AnnotationEditorModel::updateUndoState() {
    const bool undo = !undoSteps_.empty();
    const bool redo = !redoSteps_.empty();
    // Emits only when one of the two flags flips. A step name can change while the flags stay the
    // same, and commit() covers that with its own changed().
    if (undo == canUndo_ && redo == canRedo_) return;
    canUndo_ = undo;
    canRedo_ = redo;
    emit changed();
}

}  // namespace glimmerpad
