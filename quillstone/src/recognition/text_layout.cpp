#include "recognition/text_layout.h"

#include "util/fs.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <numeric>

namespace quillstone {

namespace {

// Neighbouring pixels that differ by more than this are an edge of text; the
// first of the two is marked, so that text a pixel or two inside a box does
// not touch the box's edge.
constexpr int kTextContrast = 24;
// A vertical edge this faint is enough to set a panel apart when it runs
// straight for at least kMinDividerLength pixels (a sidebar on a slightly
// darker background); text never draws such a long straight edge.
constexpr int kDividerContrast = 6;
constexpr int kMinDividerLength = 80;
// Edge pieces at least this long and this many times longer than thick are
// rules and grid lines.
constexpr int kRuleLength = 16;
constexpr int kRuleAspect = 8;
constexpr int kStrokeReach = 3;  // pixels between a stroke's edges, at least (closer: a double rule)
// Sparse edge pieces at least this large are outlines (boxes, bubbles, grids);
// so are pieces at least kOutlineSize large with kOutlineBorderShare of their
// pixels within kBorderBand of their box's sides, when they hold other pieces.
constexpr int kFrameSize = 40;
constexpr double kFrameDensity = 0.12;
constexpr int kOutlineSize = 24;
constexpr int kBorderBand = 4;
constexpr double kOutlineBorderShare = 0.9;
// Nothing taller than this is a line of text.
constexpr int kMaxTextHeight = 160;
// Pieces of one fragment are at most this many of their heights apart.
constexpr double kFragmentGap = 1.0;
// How often the long loops look at the stop token.
constexpr int kRowsPerStopCheck = 32;
constexpr int kItemsPerStopCheck = 4096;

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    double centreY() const { return (top + bottom) / 2.0; }
    void unite(const Box& other) {
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }
    QRect rect() const { return QRect(QPoint(left, top), QPoint(right, bottom)); }
};

int verticalOverlap(const Box& a, const Box& b) { return std::min(a.bottom, b.bottom) - std::max(a.top, b.top) + 1; }
int horizontalOverlap(const Box& a, const Box& b) { return std::min(a.right, b.right) - std::max(a.left, b.left) + 1; }

struct DisjointSets {
    std::vector<int> parent;
    int add() {
        parent.push_back(int(parent.size()));
        return parent.back();
    }
    int find(int i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    void unite(int a, int b) {
        a = find(a);
        b = find(b);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
    // Each element's set as a number from 0, in the order the sets first
    // appear; `count` is set to the number of sets.
    std::vector<int> groups(int& count) {
        std::vector<int> index(parent.size(), -1), group(parent.size());
        count = 0;
        for (std::size_t i = 0; i < parent.size(); ++i) {
            const int root = find(int(i));
            if (index[std::size_t(root)] < 0) index[std::size_t(root)] = count++;
            group[i] = index[std::size_t(root)];
        }
        return group;
    }
};

// A straight vertical edge: between columns x and x + 1, rows top to bottom.
struct Divider {
    int x, top, bottom;
};

struct Edges {
    int width = 0, height = 0;
    std::vector<std::uint8_t> mask;  // 1 where a text edge is
    std::vector<Divider> dividers;
};

Edges findEdges(const QImage& grey, const std::stop_token& stop) {
    Edges edges;
    const int w = edges.width = grey.width();
    const int h = edges.height = grey.height();
    edges.mask.assign(std::size_t(w) * std::size_t(h), 0);
    std::vector<int> runStart(std::size_t(std::max(w - 1, 0)), -1);
    auto endRun = [&](int x, int y) {
        if (runStart[x] >= 0 && y - runStart[x] >= kMinDividerLength) edges.dividers.push_back({x, runStart[x], y - 1});
        runStart[x] = -1;
    };
    for (int y = 0; y < h; ++y) {
        if (y % kRowsPerStopCheck == 0) checkStop(stop);
        const std::uint8_t* row = grey.constScanLine(y);
        const std::uint8_t* below = y + 1 < h ? grey.constScanLine(y + 1) : nullptr;
        std::uint8_t* mask = edges.mask.data() + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            if (x + 1 < w) {
                const int across = std::abs(int(row[x + 1]) - int(row[x]));
                if (across > kTextContrast) mask[x] = 1;
                if (across >= kDividerContrast) {
                    if (runStart[x] < 0) runStart[x] = y;
                } else {
                    endRun(x, y);
                }
            }
            if (below && std::abs(int(below[x]) - int(row[x])) > kTextContrast) mask[x] = 1;
        }
    }
    for (int x = 0; x + 1 < w; ++x) endRun(x, h);
    return edges;
}

struct Component {
    Box box;
    int pixels = 0;
    int nearBorder = 0;  // pixels within kBorderBand of the box's sides
};

// A row's run of edge pixels and the piece it belongs to.
struct Run {
    int y, x0, x1, piece;
};

// The 8-connected pieces of the edge mask, labelled run by run; `runs` gets
// every run of the mask.
std::vector<Component> connectedPieces(const Edges& edges, std::vector<Run>& runs, const std::stop_token& stop) {
    struct Labelled {
        int x0, x1, label;
    };
    DisjointSets sets;
    std::vector<Labelled> previous, current;
    std::vector<Box> boxes;
    std::vector<int> pixels;
    for (int y = 0; y < edges.height; ++y) {
        if (y % kRowsPerStopCheck == 0) checkStop(stop);
        const std::uint8_t* mask = edges.mask.data() + std::size_t(y) * std::size_t(edges.width);
        current.clear();
        std::size_t p = 0;
        for (int x = 0; x < edges.width;) {
            if (!mask[x]) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < edges.width && mask[x]) ++x;
            const int x1 = x - 1;
            const int label = sets.add();
            boxes.push_back(Box{x0, y, x1, y});
            pixels.push_back(x1 - x0 + 1);
            while (p < previous.size() && previous[p].x1 < x0 - 1) ++p;
            for (std::size_t q = p; q < previous.size() && previous[q].x0 <= x1 + 1; ++q)
                sets.unite(label, previous[q].label);
            current.push_back({x0, x1, label});
        }
        std::swap(previous, current);
    }
    checkStop(stop);
    int count = 0;
    const std::vector<int> group = sets.groups(count);
    std::vector<Component> pieces(std::size_t(count), Component{Box{INT_MAX, INT_MAX, -1, -1}, 0, 0});
    runs.clear();
    runs.reserve(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        Component& piece = pieces[std::size_t(group[i])];
        piece.box.unite(boxes[i]);
        piece.pixels += pixels[i];
        runs.push_back({boxes[i].top, boxes[i].left, boxes[i].right, group[i]});
    }
    for (const Run& run : runs) {
        Component& piece = pieces[std::size_t(run.piece)];
        const Box& b = piece.box;
        if (run.y < b.top + kBorderBand || run.y > b.bottom - kBorderBand) {
            piece.nearBorder += run.x1 - run.x0 + 1;
            continue;
        }
        piece.nearBorder += std::max(0, std::min(run.x1, b.left + kBorderBand - 1) - run.x0 + 1);
        piece.nearBorder += std::max(0, run.x1 - std::max(run.x0, b.right - kBorderBand + 1) + 1);
    }
    return pieces;
}

// A coarse grid over the image for finding boxes near a box.
class BoxGrid {
public:
    BoxGrid(int width, int height, int cell) : cell_(cell), columns_(width / cell + 1), rows_(height / cell + 1) {
        cells_.resize(std::size_t(columns_) * std::size_t(rows_));
    }
    void insert(int id, const Box& box) {
        forCells(box, [&](std::vector<int>& cell) { cell.push_back(id); });
    }
    // Every id whose box shares a cell with `area`; an id may come more than once.
    template <class Fn>
    void visit(const Box& area, Fn&& fn) {
        forCells(area, [&](std::vector<int>& cell) {
            for (int id : cell) fn(id);
        });
    }

private:
    template <class Fn>
    void forCells(const Box& box, Fn&& fn) {
        const int c0 = std::clamp(box.left / cell_, 0, columns_ - 1), c1 = std::clamp(box.right / cell_, 0, columns_ - 1);
        const int r0 = std::clamp(box.top / cell_, 0, rows_ - 1), r1 = std::clamp(box.bottom / cell_, 0, rows_ - 1);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) fn(cells_[std::size_t(r) * std::size_t(columns_) + std::size_t(c)]);
    }
    int cell_, columns_, rows_;
    std::vector<std::vector<int>> cells_;
};

constexpr int kGridCell = 48;

// The pieces that can be text: not specks, rules, grid lines or outlines.
// `clutter` is set for the pieces that are surely not text (rules, outlines,
// pictures too tall for text).
//
// An outline is a large sparse piece (a bubble, a field, a grid), or a piece
// at least kOutlineSize large whose edges run along its box's sides around
// other pieces (a button, a field). Glyphs with holes ("O", "ㅇ", "B") look
// alike, an outer ring of edges around one or two inner rings, but are not
// elongated and hold at most two pieces.
std::vector<Box> textPieces(const std::vector<Component>& pieces, int width, int height, std::vector<bool>& clutter,
                            const std::stop_token& stop) {
    struct Candidate {
        Box box;
        double density;
        double alongSides;  // share of its pixels near its box's sides
        std::size_t index;
    };
    clutter.assign(pieces.size(), false);
    auto vertical = [](const Box& b) {
        return b.height() >= kRuleLength && b.height() >= b.width() * kRuleAspect;
    };
    auto horizontal = [](const Box& b) {
        return b.width() >= kRuleLength && b.width() >= b.height() * kRuleAspect;
    };
    // A thick stroke of a large glyph ("l", "ㅣ", "ㅡ") has an edge on either
    // side, two thin pieces side by side, no longer than a glyph; a rule is
    // one piece, or longer.
    BoxGrid lines(width, height, kGridCell);
    std::vector<std::size_t> thin;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (vertical(pieces[i].box) || horizontal(pieces[i].box)) {
            lines.insert(int(thin.size()), pieces[i].box);
            thin.push_back(i);
        }
    auto stroke = [&](const Box& b) {
        const bool upright = vertical(b);
        if ((upright ? b.height() : b.width()) > kMaxTextHeight) return false;
        const int reach = std::max(kStrokeReach, (upright ? b.height() : b.width()) * 35 / 100);
        bool twin = false;
        lines.visit(Box{b.left - reach, b.top - reach, b.right + reach, b.bottom + reach}, [&](int t) {
            const Box& other = pieces[thin[std::size_t(t)]].box;
            if (other.left == b.left && other.top == b.top) return;
            const int apart = upright ? std::abs(other.left - b.left) : std::abs(other.top - b.top);
            if (apart < kStrokeReach || apart > reach) return;
            if (upright && vertical(other) && verticalOverlap(b, other) * 10 >= std::min(b.height(), other.height()) * 8)
                twin = true;
            if (!upright && horizontal(other) &&
                horizontalOverlap(b, other) * 10 >= std::min(b.width(), other.width()) * 8)
                twin = true;
        });
        return twin;
    };
    std::vector<Candidate> kept;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i % kItemsPerStopCheck == 0) checkStop(stop);
        const Box& b = pieces[i].box;
        const int w = b.width(), h = b.height();
        if (pieces[i].pixels < 4) continue;
        if (h > kMaxTextHeight || ((vertical(b) || horizontal(b)) && !stroke(b))) {
            clutter[i] = true;
            continue;
        }
        kept.push_back({b, double(pieces[i].pixels) / (double(w) * double(h)),
                        double(pieces[i].nearBorder) / double(pieces[i].pixels), i});
    }
    BoxGrid grid(width, height, kGridCell);
    for (std::size_t i = 0; i < kept.size(); ++i) grid.insert(int(i), kept[i].box);
    std::vector<Box> text;
    std::vector<int> inside;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i % kItemsPerStopCheck == 0) checkStop(stop);
        const Box& outer = kept[i].box;
        const int w = outer.width(), h = outer.height();
        const bool sparse = (w >= kFrameSize || h >= kFrameSize) && kept[i].density < kFrameDensity;
        const bool outline = (w >= kOutlineSize || h >= kOutlineSize) && kept[i].alongSides >= kOutlineBorderShare;
        if (!sparse && !outline) {
            text.push_back(outer);
            continue;
        }
        inside.clear();
        grid.visit(outer, [&](int j) {
            const Box& inner = kept[std::size_t(j)].box;
            if (std::size_t(j) != i && inner.left > outer.left && inner.right < outer.right && inner.top > outer.top &&
                inner.bottom < outer.bottom)
                inside.push_back(j);
        });
        std::sort(inside.begin(), inside.end());
        inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
        const bool elongated = std::max(w, h) * 10 > std::min(w, h) * 16;
        const bool glyph = inside.empty() ? !sparse : inside.size() <= 2 && !elongated;
        if (glyph) text.push_back(outer);
        else clutter[kept[i].index] = true;
    }
    return text;
}

int median(std::vector<int> values) {
    if (values.empty()) return 0;
    auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The unions of the boxes that `linked` joins, directly or through others; a
// box is tried against the boxes near `area(box)`.
template <class Area, class Linked>
std::vector<Box> joined(const std::vector<Box>& boxes, int width, int height, Area area, Linked linked,
                        const std::stop_token& stop) {
    DisjointSets sets;
    BoxGrid grid(width, height, kGridCell);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        sets.add();
        grid.insert(int(i), boxes[i]);
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (i % kItemsPerStopCheck == 0) checkStop(stop);
        grid.visit(area(boxes[i]), [&](int j) {
            if (std::size_t(j) != i && linked(boxes[i], boxes[std::size_t(j)])) sets.unite(int(i), j);
        });
    }
    int count = 0;
    const std::vector<int> group = sets.groups(count);
    std::vector<Box> unions(std::size_t(count), Box{INT_MAX, INT_MAX, -1, -1});
    for (std::size_t i = 0; i < boxes.size(); ++i) unions[std::size_t(group[i])].unite(boxes[i]);
    return unions;
}

// Pieces side by side on one band, close together, are one fragment: a word
// or a run of words.
std::vector<Box> fragmentsOf(const std::vector<Box>& pieces, int width, int height, const std::stop_token& stop) {
    std::vector<Box> fragments = joined(
        pieces, width, height,
        [](const Box& a) {
            const int reach = int(a.height() * kFragmentGap) + 1;
            return Box{a.left - reach, a.top, a.right + reach, a.bottom};
        },
        [](const Box& a, const Box& b) {
            const int gap = std::max(a.left, b.left) - std::min(a.right, b.right) - 1;
            return verticalOverlap(a, b) * 2 >= std::min(a.height(), b.height()) &&
                   gap <= std::max(a.height(), b.height()) * kFragmentGap;
        },
        stop);

    // Fragments that overlap on one band are one (a word whose stacked
    // syllable pieces were taken by its two neighbours).
    for (std::size_t before = 0; before != fragments.size();) {
        before = fragments.size();
        fragments = joined(
            fragments, width, height, [](const Box& a) { return a; },
            [](const Box& a, const Box& b) {
                return horizontalOverlap(a, b) > 0 && verticalOverlap(a, b) * 2 >= std::min(a.height(), b.height());
            },
            stop);
    }

    // A short fragment right above or below a taller one, within one line's
    // height of it, is part of it (the top or bottom of a lone Hangul
    // syllable, an accent).
    std::vector<int> heights;
    for (const Box& f : fragments) heights.push_back(f.height());
    const int typical = median(heights);
    std::vector<std::size_t> order(fragments.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return fragments[a].top < fragments[b].top; });
    std::vector<bool> absorbed(fragments.size(), false);
    for (std::size_t oi = 0; oi < order.size(); ++oi) {
        if (oi % kItemsPerStopCheck == 0) checkStop(stop);
        const std::size_t s = order[oi];
        const Box small = fragments[s];
        if (small.height() * 10 >= typical * 7) continue;
        std::size_t best = s;
        int bestGap = typical;
        const auto first = std::lower_bound(order.begin(), order.end(), small.top - kMaxTextHeight,
                                            [&](std::size_t i, int top) { return fragments[i].top < top; });
        for (std::size_t oj = std::size_t(first - order.begin()); oj < order.size(); ++oj) {
            const std::size_t c = order[oj];
            const Box& other = fragments[c];
            if (other.top > small.bottom + typical) break;
            if (c == s || absorbed[c] || other.bottom < small.top - typical) continue;
            if (horizontalOverlap(small, other) * 2 < small.width()) continue;
            Box joined = small;
            joined.unite(other);
            const int gap = std::max(small.top, other.top) - std::min(small.bottom, other.bottom) - 1;
            if (gap * 10 > typical * 4 || joined.height() * 10 > std::max(typical, other.height()) * 14) continue;
            if (gap < bestGap) {
                bestGap = gap;
                best = c;
            }
        }
        if (best != s) {
            fragments[best].unite(small);
            absorbed[s] = true;
        }
    }
    std::vector<Box> kept;
    for (std::size_t i = 0; i < fragments.size(); ++i)
        if (!absorbed[i] && fragments[i].height() >= 5) kept.push_back(fragments[i]);
    return kept;
}

struct Line {
    Box box;
    std::vector<Box> fragments;
    double centreY = 0;
    int height = 0;  // median fragment height
};

// Fragments whose middles are at one height, not overlapping one another,
// make one line; the lines top to bottom.
std::vector<Line> linesOf(std::vector<Box> fragments) {
    std::sort(fragments.begin(), fragments.end(),
              [](const Box& a, const Box& b) { return a.centreY() < b.centreY(); });
    std::vector<Line> lines;
    for (const Box& f : fragments) {
        Line* best = nullptr;
        double bestDistance = 0;
        for (auto it = lines.rbegin(); it != lines.rend() && it - lines.rbegin() < 8; ++it) {
            const double distance = std::abs(f.centreY() - it->centreY);
            if (distance * 2 > std::min(f.height(), it->height)) continue;
            const bool clash = std::any_of(it->fragments.begin(), it->fragments.end(),
                                           [&](const Box& g) { return horizontalOverlap(f, g) > 0; });
            if (clash) continue;
            if (!best || distance < bestDistance) {
                best = &*it;
                bestDistance = distance;
            }
        }
        if (!best) {
            lines.push_back(Line{f, {f}, f.centreY(), f.height()});
            continue;
        }
        best->box.unite(f);
        best->fragments.push_back(f);
        std::vector<int> heights;
        double centres = 0;
        for (const Box& g : best->fragments) {
            heights.push_back(g.height());
            centres += g.centreY();
        }
        best->height = median(heights);
        best->centreY = centres / double(best->fragments.size());
    }
    for (Line& line : lines)
        std::sort(line.fragments.begin(), line.fragments.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.centreY < b.centreY; });
    return lines;
}

// Whether the fragments on two sides of a divider keep to lines of their own:
// true when fewer than half of the smaller side's fragments sit at the height
// of a fragment on the other side.
bool sidesUnaligned(const std::vector<Box>& left, const std::vector<Box>& right) {
    const std::vector<Box>& fewer = left.size() <= right.size() ? left : right;
    const std::vector<Box>& more = left.size() <= right.size() ? right : left;
    std::size_t aligned = 0;
    for (const Box& f : fewer) {
        const bool match = std::any_of(more.begin(), more.end(), [&](const Box& g) {
            return std::abs(f.centreY() - g.centreY()) * 3 <= std::min(f.height(), g.height());
        });
        if (match) ++aligned;
    }
    return aligned * 2 < fewer.size();
}

void orderRegion(const std::vector<Box>& fragments, std::vector<Divider> dividers, std::vector<Line>& out,
                 const std::stop_token& stop) {
    checkStop(stop);
    for (std::size_t d = 0; d < dividers.size(); ++d) {
        const Divider divider = dividers[d];
        std::vector<Box> above, left, right, below;
        bool crossed = false;
        for (const Box& f : fragments) {
            if (f.centreY() < divider.top) above.push_back(f);
            else if (f.centreY() > divider.bottom) below.push_back(f);
            else if (f.right <= divider.x) left.push_back(f);
            else if (f.left > divider.x) right.push_back(f);
            else crossed = true;
        }
        if (crossed || left.size() < 2 || right.size() < 2 || !sidesUnaligned(left, right)) continue;
        dividers.erase(dividers.begin() + std::ptrdiff_t(d));
        for (const std::vector<Box>* part : {&above, &left, &right, &below})
            if (!part->empty()) orderRegion(*part, dividers, out, stop);
        return;
    }
    for (Line& line : linesOf(fragments)) out.push_back(std::move(line));
}

// The long dividers, longest first, one per stretch of a column (a one-pixel
// rule has an edge on either side).
std::vector<Divider> distinctDividers(std::vector<Divider> dividers) {
    std::sort(dividers.begin(), dividers.end(),
              [](const Divider& a, const Divider& b) { return a.bottom - a.top > b.bottom - b.top; });
    std::vector<Divider> distinct;
    for (const Divider& d : dividers) {
        const bool near = std::any_of(distinct.begin(), distinct.end(), [&](const Divider& e) {
            return std::abs(e.x - d.x) <= 4 && std::min(e.bottom, d.bottom) > std::max(e.top, d.top);
        });
        if (!near) distinct.push_back(d);
        if (distinct.size() >= 64) break;
    }
    return distinct;
}

// The image's size with 255 on and around the edges of the clutter pieces.
QImage clutterMask(int width, int height, const std::vector<Run>& runs, const std::vector<bool>& clutter,
                   const std::stop_token& stop) {
    QImage mask(width, height, QImage::Format_Grayscale8);
    mask.fill(0);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (r % kItemsPerStopCheck == 0) checkStop(stop);
        const Run& run = runs[r];
        if (!clutter[std::size_t(run.piece)]) continue;
        const int x0 = std::max(0, run.x0 - 1), x1 = std::min(width - 1, run.x1 + 1);
        for (int y = std::max(0, run.y - 1); y <= std::min(height - 1, run.y + 1); ++y)
            std::fill(mask.scanLine(y) + x0, mask.scanLine(y) + x1 + 1, uchar(255));
    }
    return mask;
}

}  // namespace

TextLayout findTextLines(const QImage& grey, const std::stop_token& stop) {
    checkStop(stop);
    const QImage image = grey.format() == QImage::Format_Grayscale8 ? grey : grey.convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull()) return {};
    Edges edges = findEdges(image, stop);
    std::vector<Run> runs;
    const std::vector<Component> pieces = connectedPieces(edges, runs, stop);
    edges.mask = {};
    std::vector<bool> clutter;
    const std::vector<Box> text = textPieces(pieces, image.width(), image.height(), clutter, stop);
    TextLayout layout;
    layout.clutter = clutterMask(image.width(), image.height(), runs, clutter, stop);
    runs = {};
    const std::vector<Box> fragments = fragmentsOf(text, image.width(), image.height(), stop);
    std::vector<Line> lines;
    orderRegion(fragments, distinctDividers(std::move(edges.dividers)), lines, stop);
    layout.lines.reserve(lines.size());
    for (const Line& line : lines) {
        TextLine out{line.box.rect(), {}, line.height};
        for (const Box& f : line.fragments) out.fragments.push_back(f.rect());
        layout.lines.push_back(std::move(out));
    }
    return layout;
}

}  // namespace quillstone
