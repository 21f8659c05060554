#pragma once

#include <QImage>
#include <QRect>

#include <stop_token>
#include <vector>

namespace quillstone {

// One visual line of text on a screen: the pieces of text that share a
// baseline band, left to right. A row of a table or a label with its value is
// one line; pieces far apart on the line are separate fragments.
struct TextLine {
    QRect box;                   // the union of the fragments
    std::vector<QRect> fragments; // left to right, none overlapping another horizontally
    int textHeight = 0;          // the typical height of the line's ink, in pixels
};

struct TextLayout {
    std::vector<TextLine> lines;
    // The image's size: 255 on and beside the edges that are surely not text
    // (rules, grid lines, the outlines of fields, buttons and bubbles), 0
    // elsewhere, so that a reader can leave them out of a line.
    QImage clutter;
};

// Finds the lines of text of a screen image (8-bit grey) in reading order:
// top to bottom, except that a panel set apart by a long vertical edge (a
// sidebar on its own background, a divider) whose lines do not line up with
// those beside it is read as a whole, left panel first.
//
// Text is found by its edges, so dark text on light, light text on dark and
// white text on coloured shapes are all found; rules, grid lines and the
// outlines of boxes and bubbles are not text. The work is proportional to the
// pixels and checks `stop` as it goes: a requested stop ends it with
// quillstone::Cancelled within a few milliseconds.
TextLayout findTextLines(const QImage& grey, const std::stop_token& stop = {});

}  // namespace quillstone
