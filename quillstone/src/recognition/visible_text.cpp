#include "recognition/visible_text.h"

#include "annotation/annotation_renderer.h"
#include "annotation/annotation_tool.h"
#include "annotation/privacy_effects.h"
#include "recognition/grey_png.h"
#include "recognition/text_recognition_error.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

namespace quillstone {

namespace {

// A word's ink may reach a pixel beyond the box the recogniser gives it.
constexpr int kWordMargin = 1;
// A pixel at least this many grey levels from its line's background is ink.
constexpr int kInkContrast = 8;

QRect toRect(const PixelRect& r) { return QRect(int(r.x), int(r.y), int(r.width), int(r.height)); }

QRect pixelsOf(const AnnotationObject& mark, const AnnotationScene& scene) {
    return toRect(privacy_effects::integralBox(*mark.rect, scene.width, scene.height));
}

bool touchesAny(const QRect& box, const std::vector<QRect>& areas) {
    return std::any_of(areas.begin(), areas.end(), [&](const QRect& area) { return area.intersects(box); });
}

// Whether any pixel of `area` (scene pixels) is inked in `ink`, whose
// top-left pixel is `origin`.
bool inkedWithin(const QImage& ink, const QPoint& origin, const QRect& area) {
    const QRect within = area.translated(-origin).intersected(ink.rect());
    for (int y = within.top(); y <= within.bottom(); ++y) {
        const uchar* row = ink.constScanLine(y);
        for (int x = within.left(); x <= within.right(); ++x)
            if (row[x] != 0) return true;
    }
    return false;
}

// The image that was read, in grey, decoded the first time a word needs it.
// Null when the bytes cannot be decoded.
class ReadImage {
public:
    explicit ReadImage(const QByteArray& png) : png_(png) {}

    const QImage& grey() {
        if (!decoded_) {
            decoded_ = true;
            try {
                grey_ = readGreyPng(png_);
            } catch (const TextRecognitionError&) {
                grey_ = QImage();
            }
        }
        return grey_;
    }

private:
    const QByteArray& png_;
    bool decoded_ = false;
    QImage grey_;
};

// The commonest grey level of `area`: the background the line is written on.
int backgroundOf(const QImage& grey, const QRect& area) {
    std::array<int, 256> histogram{};
    const QRect within = area.intersected(grey.rect());
    for (int y = within.top(); y <= within.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = within.left(); x <= within.right(); ++x) ++histogram[row[x]];
    }
    return int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
}

// The rows where a line's own glyphs lie.
std::pair<int, int> bandOf(const RecognizedLine& line) {
    const QRect band = line.ink.isEmpty() ? line.area : line.ink;
    return {band.top(), band.bottom()};
}

// How well rows top..bottom sit in a band: the rows they share with it, or
// less than nothing by how far apart they are.
int fit(int top, int bottom, std::pair<int, int> band) {
    return std::min(bottom, band.second) - std::max(top, band.first) + 1;
}

// A word's box with the margin its ink may reach.
QRect reachOf(const RecognizedWord& word) {
    return word.box.adjusted(-kWordMargin, -kWordMargin, kWordMargin, kWordMargin);
}

// The own ink of the line's word `index` within its reach: the coverage of
// the pixels that differ from the line's background, as
// AnnotationRenderer::textInk gives a label's (Format_Alpha8, 0 where there is
// none), whose top-left pixel is `origin`. Recognisers' boxes overlap: a
// word's box may take in glyphs of a neighbouring line, or of the word beside
// it. A connected piece of ink is the word's unless it sits better in the rows
// of another line beside it, or its middle is nearer the middle of another
// word of the line whose box it meets.
QImage ownInk(const QImage& grey, int background, const RecognizedLine& line, std::size_t index,
              const std::vector<RecognizedLine>& lines, QPoint& origin) {
    const QRect box = reachOf(line.words[index]).intersected(grey.rect());
    origin = box.topLeft();
    if (box.isEmpty()) return {};
    const int w = box.width(), h = box.height();
    QImage ink(w, h, QImage::Format_Alpha8);
    ink.fill(0);
    for (int y = 0; y < h; ++y) {
        const uchar* row = grey.constScanLine(box.top() + y) + box.left();
        uchar* out = ink.scanLine(y);
        for (int x = 0; x < w; ++x)
            if (std::abs(int(row[x]) - background) >= kInkContrast) out[x] = 255;
    }
    std::vector<std::pair<int, int>> otherBands;
    for (const RecognizedLine& other : lines) {
        if (&other == &line || other.area.right() < box.left() || other.area.left() > box.right()) continue;
        otherBands.push_back(bandOf(other));
    }
    std::vector<QRect> otherWords;
    for (std::size_t i = 0; i < line.words.size(); ++i)
        if (i != index && reachOf(line.words[i]).intersects(box)) otherWords.push_back(reachOf(line.words[i]));
    if (otherBands.empty() && otherWords.empty()) return ink;

    // Each piece in turn (8-connected), marked 128 while it is gathered, then
    // 1 when it is the word's and 0 when not.
    const std::pair<int, int> band = bandOf(line);
    const int middle = line.words[index].box.left() + line.words[index].box.right();  // twice the middle
    std::vector<QPoint> stack, piece;
    for (int y0 = 0; y0 < h; ++y0) {
        for (int x0 = 0; x0 < w; ++x0) {
            if (ink.constScanLine(y0)[x0] != 255) continue;
            piece.clear();
            stack.assign(1, QPoint(x0, y0));
            ink.scanLine(y0)[x0] = 128;
            QRect extent(x0, y0, 1, 1);
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                piece.push_back(p);
                extent |= QRect(p, p);
                for (int y = std::max(0, p.y() - 1); y <= std::min(h - 1, p.y() + 1); ++y) {
                    uchar* row = ink.scanLine(y);
                    for (int x = std::max(0, p.x() - 1); x <= std::min(w - 1, p.x() + 1); ++x) {
                        if (row[x] != 255) continue;
                        row[x] = 128;
                        stack.emplace_back(x, y);
                    }
                }
            }
            extent.translate(origin);
            const int mine = fit(extent.top(), extent.bottom(), band);
            const int centre = extent.left() + extent.right();  // twice the middle
            const bool theirs =
                std::any_of(otherBands.begin(), otherBands.end(),
                            [&](std::pair<int, int> other) {
                                return fit(extent.top(), extent.bottom(), other) > mine;
                            }) ||
                std::any_of(otherWords.begin(), otherWords.end(), [&](const QRect& other) {
                    return other.intersects(extent) &&
                           std::abs(centre - (other.left() + other.right())) < std::abs(centre - middle);
                });
            for (const QPoint& p : piece) ink.scanLine(p.y())[p.x()] = theirs ? 0 : 1;
        }
    }
    for (int y = 0; y < h; ++y) {
        uchar* row = ink.scanLine(y);
        for (int x = 0; x < w; ++x) row[x] = row[x] ? 255 : 0;
    }
    return ink;
}

// Whether a privacy mark covers any of the own ink of the line's word
// `index`, whose reach touches a hidden area. Without the image, or with no
// ink found in the box, the box stands for the word.
bool inkHidden(ReadImage& image, std::optional<int>& background, const RecognizedLine& line, std::size_t index,
               const std::vector<RecognizedLine>& lines, const std::vector<QRect>& hidden) {
    const QImage& grey = image.grey();
    if (grey.isNull()) return true;
    if (!background) background = backgroundOf(grey, line.area);
    QPoint origin;
    const QImage ink = ownInk(grey, *background, line, index, lines, origin);
    if (ink.isNull() || !inkedWithin(ink, origin, ink.rect().translated(origin))) return true;
    return std::any_of(hidden.begin(), hidden.end(),
                       [&](const QRect& area) { return inkedWithin(ink, origin, area); });
}

// Where each word stands in its line's text, as [start, end) ranges; empty
// when the words do not make up the text (a character no word accounts for,
// a word not where the text has it).
std::vector<std::pair<qsizetype, qsizetype>> placeWords(const RecognizedLine& line) {
    std::vector<std::pair<qsizetype, qsizetype>> places;
    const QString& text = line.text;
    auto blankBetween = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            if (!text.at(i).isSpace()) return false;
        return true;
    };
    qsizetype cursor = 0;
    for (const RecognizedWord& word : line.words) {
        const qsizetype at = word.text.isEmpty() ? cursor : text.indexOf(word.text, cursor);
        if (at < 0 || !blankBetween(cursor, at)) return {};
        places.emplace_back(at, at + word.text.size());
        cursor = at + word.text.size();
    }
    if (!blankBetween(cursor, text.size())) return {};
    return places;
}

// The line's text with the covered words taken out where they stand, each
// with the rest of the run of text it stands in between spaces (a recogniser
// may take a word that the line joins apart: "금요일까지" as 금, 요, 일, 까,
// 지), so that no part of a covered word stays. The spacing elsewhere stays as
// read; what is taken out and the spaces around it leave one space between the
// text on either side, none at either end of the line.
QString withoutWords(const RecognizedLine& line, const std::vector<bool>& covered) {
    if (std::none_of(covered.begin(), covered.end(), [](bool c) { return c; })) return line.text;
    const std::vector<std::pair<qsizetype, qsizetype>> places = placeWords(line);
    if (places.empty()) {
        // The words cannot be found in the text: what is kept is the words
        // themselves.
        QStringList words;
        for (std::size_t i = 0; i < line.words.size(); ++i)
            if (!covered[i] && !line.words[i].text.isEmpty()) words.append(line.words[i].text);
        return words.join(QLatin1Char(' '));
    }
    const QString& text = line.text;
    std::vector<bool> gone(std::size_t(text.size()), false);
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (!covered[i]) continue;
        qsizetype start = places[i].first, end = places[i].second;
        while (start > 0 && !text.at(start - 1).isSpace()) --start;
        while (end < text.size() && !text.at(end).isSpace()) ++end;
        std::fill(gone.begin() + start, gone.begin() + end, true);
    }
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (!gone[std::size_t(i)] && !text.at(i).isSpace()) {
            kept.append(text.at(i++));
            continue;
        }
        // A run of spaces and hidden words.
        qsizetype end = i;
        bool hides = false;
        while (end < text.size() && (gone[std::size_t(end)] || text.at(end).isSpace()))
            hides |= gone[std::size_t(end++)];
        if (!hides) kept.append(text.mid(i, end - i));
        else if (!kept.isEmpty() && end < text.size()) kept.append(QLatin1Char(' '));
        i = end;
    }
    return kept;
}

}  // namespace

std::vector<QRect> hiddenAreas(const AnnotationScene& scene) {
    const QRect output = toRect(scene.outputRect());
    std::vector<QRect> hidden;
    for (const AnnotationObject& mark : scene.objects) {
        if (!isPrivacyEffect(mark.tool) || !mark.rect) continue;
        const QRect area = pixelsOf(mark, scene).intersected(output);
        if (!area.isEmpty()) hidden.push_back(area.translated(-output.topLeft()));
    }
    return hidden;
}

QString visibleText(const OCRRecognition& recognition, const AnnotationScene& scene, const QByteArray& png) {
    const std::vector<QRect> hidden = hiddenAreas(scene);
    if (hidden.empty()) return recognition.text;
    ReadImage image(png);
    QStringList kept;
    for (const RecognizedLine& line : recognition.lines) {
        if (line.text.isEmpty()) continue;
        if (!touchesAny(line.area, hidden)) {
            kept.append(line.text);
            continue;
        }
        // Nothing tells where the glyphs of a line without words are.
        if (line.words.empty()) continue;
        std::vector<bool> covered(line.words.size(), false);
        std::optional<int> background;
        for (std::size_t i = 0; i < line.words.size(); ++i)
            covered[i] = touchesAny(reachOf(line.words[i]), hidden) &&
                         inkHidden(image, background, line, i, recognition.lines, hidden);
        if (const QString text = withoutWords(line, covered); !text.isEmpty()) kept.append(text);
    }
    return kept.join(QLatin1Char('\n'));
}

QStringList writtenText(const AnnotationScene& scene) {
    QStringList written;
    const QRect visible = toRect(scene.outputRect());
    const auto& marks = scene.objects;
    for (auto label = marks.begin(); label != marks.end(); ++label) {
        if (label->tool != AnnotationTool::text || !label->rect || label->text.trimmed().isEmpty()) continue;
        QPoint origin;
        QImage ink = AnnotationRenderer::textInk(*label, scene, origin);
        if (ink.isNull()) continue;
        // A label whose text fits no line of its box draws nothing; its box
        // stands for it.
        if (!inkedWithin(ink, origin, ink.rect().translated(origin))) ink.fill(255);
        if (!inkedWithin(ink, origin, visible)) continue;
        // Redactions cover every mark; a blur or pixelation only those drawn before it.
        const bool hidden = std::any_of(marks.begin(), marks.end(), [&](const AnnotationObject& mark) {
            if (!isPrivacyEffect(mark.tool) || !mark.rect) return false;
            const bool covers = mark.tool == AnnotationTool::redact || &mark > &*label;
            return covers && inkedWithin(ink, origin, pixelsOf(mark, scene));
        });
        if (!hidden) written.append(label->text);
    }
    return written;
}

}  // namespace quillstone
