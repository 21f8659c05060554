#pragma once

#include "annotation/annotation_scene.h"

#include <QByteArray>
#include <QImage>

namespace quillstone {

// The one compositor of annotations onto a capture. Stateless; every call
// validates the scene itself and works on its own buffers, so calls may run
// on any thread at once.
class AnnotationRenderer {
public:
    AnnotationRenderer() = delete;

    // Largest original file accepted (256 MiB).
    static constexpr qint64 kMaxInputBytes = 268'435'456;

    // Draws the scene onto the decoded original and returns the scene's
    // output rectangle of the result, opaque, in Format_ARGB32_Premultiplied
    // at 72 dots per inch. Throws AnnotationError (invalidScene, imageMismatch
    // for an image of another size, renderingFailed).
    static QImage image(const QImage& original, const AnnotationScene& scene);

    // Decodes the original file's bytes (any format Qt reads; an orientation
    // tag is not applied), checks its size against the scene from the header
    // before decoding, renders and encodes the result as PNG. Throws
    // AnnotationError or ImageStorageError::invalidImage.
    static QByteArray png(const QByteArray& original, const AnnotationScene& scene);

    // The decoding step of png(): the size limit, the header check against
    // the scene and the decode. Throws ImageStorageError::invalidImage.
    static QImage decodeOriginal(const QByteArray& original, const AnnotationScene& scene);

    // Whether a text mark shows anything: at least one line of its text fits
    // its box whole (a line that does not is never drawn).
    static bool textShows(const AnnotationObject& mark);
    // Whether every line of a text mark's text fits its box whole: nothing
    // of the text is left undrawn.
    static bool textFitsWhole(const AnnotationObject& mark);
    // The height of the first line of a text mark's text at its box's width
    // (0 for no line).
    static double firstTextLineHeight(const AnnotationObject& mark);
    // The width of the widest line of a text mark's text laid out with no
    // wrapping (lines end only at its line breaks); 0 for no text.
    static double textWidth(const AnnotationObject& mark);
    // The height of all lines of a text mark's text wrapped at its box's
    // width (0 for no text).
    static double textHeight(const AnnotationObject& mark);
    // Where a text mark's drawn glyphs put ink: the coverage (Format_Alpha8,
    // 0 where nothing is drawn) of its box grown to whole pixels and clipped
    // to the scene's image, whose top-left pixel is `origin` in the scene's
    // pixels. Null when the box holds no pixel of the image.
    static QImage textInk(const AnnotationObject& mark, const AnnotationScene& scene, QPoint& origin);
};

}  // namespace quillstone
