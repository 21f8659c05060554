#pragma once

#include "annotation/annotation_scene.h"
#include "recognition/ocr_recognition.h"

#include <QByteArray>
#include <QRect>
#include <QStringList>
#include <vector>

namespace quillstone {

// What of a capture's text a person can still see once it is annotated, for
// recognition to keep. The capture itself is read as taken (crop applied, no
// mark drawn), so that a mark never changes how the words beside it read; the
// words under a privacy mark are then left out here.

// The areas of the scene's output image (the crop, or the whole image) that
// a redaction, blur or pixelation hides, in its pixels, in drawing order.
std::vector<QRect> hiddenAreas(const AnnotationScene& scene);

// The text of a recognition of the scene's output image without the words a
// privacy mark hides. A word is hidden when a hidden area covers any pixel of
// its own ink (a word partly covered is covered): the pixels of its box that
// differ from its line's background, less the glyphs of a neighbouring line
// or word that reach into the box. A word whose ink no hidden area touches is
// kept, however close a mark comes. A hidden word is taken out of its line's
// text where it stands, with the rest of the run of text between spaces that
// it belongs to (a recogniser may read "금요일까지" as five words); the rest
// of the line keeps the spacing it was read with, and a line with no hidden
// word is kept exactly as read. (Only from a recogniser whose words do not
// make up its line's text are the kept words joined by single spaces.) With
// nothing hidden the text is the recognition's as it stands; with something
// hidden and no line placed (a recogniser that cannot tell where it read),
// nothing is kept.
//
// `png` is the image that was read; it is decoded only when the box of a word
// meets a hidden area. Where it cannot be decoded, or a word's box holds no
// ink, the word is judged by its box.
QString visibleText(const OCRRecognition& recognition, const AnnotationScene& scene, const QByteArray& png);

// The words the person wrote on the scene with the text tool, one label after
// another in drawing order, each as it was typed: what recognition adds to the
// text it reads, so that a label is found as written. A label is judged by the
// pixels its glyphs are drawn on, not by its box: it is left out when a
// privacy mark covers any of them (a redaction wherever it was drawn, a blur
// or pixelation drawn after the label) or when none of them lies inside the
// crop.
QStringList writtenText(const AnnotationScene& scene);

}  // namespace quillstone
