#include "capture/scroll_stitcher.h"

#include "storage/capture_storage.h"
#include "storage/image_storage_error.h"
#include "storage/png_codec.h"
#include "util/fs.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillstone {

namespace {

// Bytes per pixel of every raster here: red, green, blue, alpha (premultiplied).
constexpr int pixelBytes = 4;

[[noreturn]] void fail(ScrollStitchError::Code code) { throw ScrollStitchError(code); }

// Width of the side margins left out of the row comparisons.
int sideMargin(int width) { return width < 50 ? 1 : width / 50; }

// The frame as sRGB, 8-bit premultiplied RGBA, rows without padding.
QImage decodeFrame(const QByteArray& png, std::int64_t pixelLimit) {
    // The size in the header is checked before anything is decoded.
    {
        QBuffer buffer;
        buffer.setData(png);
        buffer.open(QIODevice::ReadOnly);
        const QSize size = QImageReader(&buffer).size();
        if (!size.isValid() || size.width() <= 0 || size.height() <= 0 ||
            size.width() > pixelLimit / size.height()) {
            fail(ScrollStitchError::Code::limitReached);
        }
    }
    const ImageAsset inspected = CaptureStorage::inspect(png, QStringLiteral("scroll"));
    const std::int64_t w = inspected.width;
    const std::int64_t h = inspected.height;
    if (w < 16 || h < 64 || w > pixelLimit / h) fail(ScrollStitchError::Code::limitReached);

    QImage image;
    {
        QBuffer buffer;
        buffer.setData(png);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        reader.setAutoTransform(false);
        if (!reader.read(&image) || image.width() != w || image.height() != h) {
            throw ImageStorageError(ImageStorageError::Code::invalidImage);
        }
    }
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb)) {
        image.convertToColorSpace(QColorSpace::SRgb);
    }
    image.convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() || image.width() != w || image.height() != h || image.bytesPerLine() != w * pixelBytes) {
        throw ImageStorageError(ImageStorageError::Code::invalidImage);
    }
    return image;
}

}  // namespace

// A decoded frame with what the matching reads of it: a digest of every row,
// whole and without its side margins, and which rows carry content (any pixel
// other than the frame's background colour).
struct ScrollStitcher::Frame {
    QImage image;
    std::vector<std::uint64_t> rows;
    std::vector<std::uint64_t> inner;  // the side margins left out
    std::vector<int> contentBefore;  // [y]: rows with content among rows 0 … y-1
    // Rows with the same digest, linked: [y] the next row down and the next
    // row up with the digest of row y (-1 where none is), and how many have it.
    struct Repeats {
        std::vector<int> below;
        std::vector<int> above;
        std::vector<int> count;
    };
    Repeats wholeRepeats;  // of `rows`
    Repeats innerRepeats;  // of `inner`
    int left = 1;   // columns of the side margins left out of `inner`
    int right = 1;
    bool leftBar = false;  // whether a margin holds a scroll bar
    bool rightBar = false;
    int number = 0;  // of the call to append that brought it

    int width() const { return image.width(); }
    int height() const { return image.height(); }
    bool contentIn(int from, int to) const { return to > from && contentBefore[std::size_t(to)] > contentBefore[std::size_t(from)]; }
};

namespace {

using Frame = ScrollStitcher::Frame;

// The colour most pixels of `image` have, from a grid of samples.
std::uint32_t backgroundColour(const QImage& image) {
    const int w = image.width();
    const int h = image.height();
    const int xStep = std::max(1, w / 96);
    const int yStep = std::max(1, h / 96);
    std::vector<std::uint32_t> samples;
    samples.reserve(std::size_t(w / xStep + 1) * std::size_t(h / yStep + 1));
    for (int y = 0; y < h; y += yStep) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < w; x += xStep) samples.push_back(row[x]);
    }
    std::sort(samples.begin(), samples.end());
    std::uint32_t best = samples.front();
    std::size_t bestRun = 0;
    for (std::size_t i = 0; i < samples.size();) {
        std::size_t j = i;
        while (j < samples.size() && samples[j] == samples[i]) ++j;
        if (j - i > bestRun) {
            bestRun = j - i;
            best = samples[i];
        }
        i = j;
    }
    return best;
}

// A digest of `count` pixels.
std::uint64_t digest(const std::uint32_t* pixels, int count) {
    // Two interleaved lanes keep the multiplications independent.
    std::uint64_t a = 0x9e3779b97f4a7c15ull;
    std::uint64_t b = 0xc2b2ae3d27d4eb4full;
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        std::uint64_t first;
        std::uint64_t second;
        std::memcpy(&first, pixels + x, 8);
        std::memcpy(&second, pixels + x + 2, 8);
        a = (a ^ first) * 0x100000001b3ull;
        b = (b ^ second) * 0x100000001b3ull;
        a ^= a >> 29;
        b ^= b >> 31;
    }
    for (; x < count; ++x) {
        a = (a ^ pixels[x]) * 0x100000001b3ull;
        a ^= a >> 29;
    }
    return a ^ (b * 0x9e3779b97f4a7c15ull);
}

// How many columns at one edge of `image` hold a scroll bar, 0 where none
// does. A scroll bar's columns are drawn in long vertical runs (its track, its
// thumb, their borders), none of them plain background, and its rows are of a
// few kinds only, most of them not background: text cut at the region's edge
// has many short runs, and its rows are mostly background.
int scrollBarColumns(const QImage& image, std::uint32_t background, bool right) {
    const int w = image.width();
    const int h = image.height();
    const int widest = std::min(32, w / 8);
    const int changesAllowed = 16;
    const auto column = [&](int k) { return right ? w - 1 - k : k; };
    int columns = 0;
    for (; columns < widest; ++columns) {
        const int x = column(columns);
        int changes = 0;
        bool plain = true;
        std::uint32_t above = reinterpret_cast<const std::uint32_t*>(image.constScanLine(0))[x];
        for (int y = 0; y < h && changes <= changesAllowed; ++y) {
            const std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y))[x];
            plain = plain && pixel == background;
            changes += pixel != above ? 1 : 0;
            above = pixel;
        }
        if (plain || changes > changesAllowed) break;
    }
    if (columns < 4) return 0;
    const int from = right ? w - columns : 0;
    std::vector<std::uint64_t> strip(std::size_t(h), 0);
    std::uint64_t plainRow = 0;
    {
        const std::vector<std::uint32_t> plainPixels(std::size_t(columns), background);
        plainRow = digest(plainPixels.data(), columns);
    }
    for (int y = 0; y < h; ++y) {
        strip[std::size_t(y)] = digest(reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)) + from, columns);
    }
    std::sort(strip.begin(), strip.end());
    int kinds = 0;
    std::size_t most = 0;
    std::uint64_t common = 0;
    for (std::size_t i = 0; i < strip.size();) {
        std::size_t j = i;
        while (j < strip.size() && strip[j] == strip[i]) ++j;
        ++kinds;
        if (j - i > most) {
            most = j - i;
            common = strip[i];
        }
        i = j;
    }
    return kinds >= 2 && kinds <= 48 && common != plainRow ? columns : 0;
}

// The columns left out of the row digests without margins: the side margins,
// or wider where a scroll bar lies at that edge.
struct Margins {
    int left = 1;
    int right = 1;
    bool leftBar = false;
    bool rightBar = false;
};

Margins marginsOf(const QImage& image) {
    const int m = sideMargin(image.width());
    const std::uint32_t background = backgroundColour(image);
    const int left = scrollBarColumns(image, background, false);
    const int right = scrollBarColumns(image, background, true);
    return {std::max(m, left), std::max(m, right), left > 0, right > 0};
}

// Rows with the same digest among `rows`, linked in order.
Frame::Repeats repeatsOf(const std::vector<std::uint64_t>& rows) {
    const int h = int(rows.size());
    std::vector<std::pair<std::uint64_t, int>> sorted(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) sorted[std::size_t(y)] = {rows[std::size_t(y)], y};
    std::sort(sorted.begin(), sorted.end());
    Frame::Repeats repeats{std::vector<int>(std::size_t(h), -1), std::vector<int>(std::size_t(h), -1),
                           std::vector<int>(std::size_t(h), 1)};
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j < sorted.size() && sorted[j].first == sorted[i].first) ++j;
        for (std::size_t k = i; k < j; ++k) {
            const std::size_t y = std::size_t(sorted[k].second);
            repeats.count[y] = int(j - i);
            if (k > i) repeats.above[y] = sorted[k - 1].second;
            if (k + 1 < j) repeats.below[y] = sorted[k + 1].second;
        }
        i = j;
    }
    return repeats;
}

std::shared_ptr<const Frame> analyse(QImage image, int number, const Margins& margins) {
    auto frame = std::make_shared<Frame>();
    frame->number = number;
    const int w = image.width();
    const int h = image.height();
    const int l = std::min(margins.left, w / 4);
    const int r = std::min(margins.right, w / 4);
    frame->left = l;
    frame->right = r;
    frame->leftBar = margins.leftBar;
    frame->rightBar = margins.rightBar;
    const std::uint32_t background = backgroundColour(image);
    frame->rows.resize(std::size_t(h));
    frame->inner.resize(std::size_t(h));
    frame->contentBefore.resize(std::size_t(h) + 1);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        // The margins are digested apart, so that the whole row's digest
        // costs only one more combination.
        const std::uint64_t left = digest(row, l);
        const std::uint64_t middle = digest(row + l, w - l - r);
        const std::uint64_t right = digest(row + w - r, r);
        frame->inner[std::size_t(y)] = middle;
        frame->rows[std::size_t(y)] = (left * 0xff51afd7ed558ccdull) ^ middle ^ (right * 0xc4ceb9fe1a85ec53ull);
        const bool content = std::any_of(row, row + w, [&](std::uint32_t pixel) { return pixel != background; });
        frame->contentBefore[std::size_t(y) + 1] = frame->contentBefore[std::size_t(y)] + (content ? 1 : 0);
    }
    frame->wholeRepeats = repeatsOf(frame->rows);
    frame->innerRepeats = repeatsOf(frame->inner);
    frame->image = std::move(image);
    return frame;
}

// One way to lay `next` under `prev`: the content moved up by `shift` rows;
// `top` rows at the top and `bottom` rows at the bottom of the frames stay put
// (or changed in place) and are not compared.
struct Placement {
    int shift = 0;
    int top = 0;
    int bottom = 0;
    bool exact = true;     // every compared row identical; else one small patch differs
    bool content = false;  // the compared rows carry content
    bool inner = false;    // rows compared without their side margins
};

// The smallest overlap trusted for a body (frame minus static bands) of `body` rows.
int minimumOverlap(int body) { return body <= 127 ? 32 : body / 4; }

// Whether the rows [from, to] of `next` differ from those `shift` further down
// in `prev` only inside a patch at most `widest` columns wide that one of the
// two frames paints in a single colour: a caret or a cursor block shown in one
// frame and not (or hollow) in the other. Text that differs (other digits, a
// clock that moved on) has strokes of several colours on both sides and is no
// such patch.
bool differsInOnePatch(const Frame& prev, const Frame& next, int shift, int from, int to, int widest) {
    const int w = next.width();
    int left = w;
    int right = -1;
    for (int y = from; y <= to; ++y) {
        const auto* a = reinterpret_cast<const std::uint32_t*>(prev.image.constScanLine(y + shift));
        const auto* b = reinterpret_cast<const std::uint32_t*>(next.image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (a[x] != b[x]) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (right >= 0 && right - left + 1 > widest) return false;
    }
    if (right < 0) return true;
    const auto solid = [&](const Frame& frame, int offset) {
        const std::uint32_t colour = reinterpret_cast<const std::uint32_t*>(frame.image.constScanLine(from + offset))[left];
        for (int y = from; y <= to; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(frame.image.constScanLine(y + offset));
            if (std::any_of(row + left, row + right + 1, [&](std::uint32_t pixel) { return pixel != colour; })) {
                return false;
            }
        }
        return true;
    };
    return solid(prev, shift) || solid(next, 0);
}

// Whether the columns [from, to) changed in place, from `prev` to `next`, as a
// scroll bar does: its thumb moved along its track (its length and place
// follow the view), so the rows that differ lie in a few runs (the thumb's two
// ends, or the whole of it). Text that moved under those columns differs in a
// run for every line.
bool changedAsAScrollBar(const Frame& prev, const Frame& next, int from, int to) {
    const int h = next.height();
    const std::size_t bytes = std::size_t(to - from) * pixelBytes;
    int runs = 0;
    int lastDiffering = -8;
    for (int y = 0; y < h; ++y) {
        if (std::memcmp(prev.image.constScanLine(y) + std::size_t(from) * pixelBytes,
                        next.image.constScanLine(y) + std::size_t(from) * pixelBytes, bytes) == 0) {
            continue;
        }
        // Rows a few apart (the shading of a thumb's end) belong to one run.
        if (y - lastDiffering > 3) ++runs;
        lastDiffering = y;
        if (runs > 4) return false;
    }
    return true;
}

// Whether, in `placement` of `next` under `prev` found without the side
// margins, every compared row that differs in its margins has margins that
// stayed put on the screen (a window edge, a scroll bar's track), or that
// differ from where they were only in pixels of one colour (a flat scroll
// bar's thumb that moved); a margin that holds a scroll bar may change in
// place as a scroll bar does. Text in the margins that differs (the first
// digit of numbers at the region's edge) is content that does not match.
bool marginsStayPut(const Frame& prev, const Frame& next, const Placement& placement) {
    const int w = next.width();
    const int s = placement.shift;
    if (next.leftBar && !changedAsAScrollBar(prev, next, 0, next.left)) return false;
    if (next.rightBar && !changedAsAScrollBar(prev, next, w - next.right, w)) return false;
    const auto steady = [&](const std::uint32_t* a, const std::uint32_t* b, int from, int to) {
        std::optional<std::uint32_t> before;
        std::optional<std::uint32_t> after;
        bool beforeSolid = true;
        bool afterSolid = true;
        for (int x = from; x < to; ++x) {
            if (a[x] == b[x]) continue;
            if (!before) before = a[x];
            if (!after) after = b[x];
            beforeSolid = beforeSolid && a[x] == *before;
            afterSolid = afterSolid && b[x] == *after;
        }
        return beforeSolid || afterSolid;
    };
    // A margin that matches where the content moved is content too.
    const auto moved = [&](const std::uint32_t* shifted, const std::uint32_t* b, int from, int to) {
        return std::equal(b + from, b + to, shifted + from);
    };
    for (int y = placement.top; y < next.height() - s - placement.bottom; ++y) {
        if (next.rows[std::size_t(y)] == prev.rows[std::size_t(y + s)]) continue;
        const auto* a = reinterpret_cast<const std::uint32_t*>(prev.image.constScanLine(y));
        const auto* shifted = reinterpret_cast<const std::uint32_t*>(prev.image.constScanLine(y + s));
        const auto* b = reinterpret_cast<const std::uint32_t*>(next.image.constScanLine(y));
        if (!next.leftBar && !moved(shifted, b, 0, next.left) && !steady(a, b, 0, next.left)) return false;
        if (!next.rightBar && !moved(shifted, b, w - next.right, w) && !steady(a, b, w - next.right, w)) return false;
    }
    return true;
}

// Whether the bands `placement` sets aside (its top rows and its bottom rows
// of both frames), where they hide rows that differ, stayed put on the screen
// (a status line, a sticky header) or changed in place in one patch at most a
// quarter of the width (a clock, a prompt's caret). Bands that hide text that
// moved on (lines cut at the region's edge that look alike below them) do not.
bool bandsStayPut(const Frame& prev, const Frame& next, const Placement& placement) {
    const int w = next.width();
    const int h = next.height();
    const int s = placement.shift;
    int left = w;
    int right = -1;
    // Row r of both frames, in a band; row r of `next` is compared with row
    // r + `compared` of `prev` where no band is set aside.
    const auto check = [&](int from, int to, int compared) {
        for (int r = from; r < to; ++r) {
            const int y = r + compared;
            if (y >= 0 && y < h && next.inner[std::size_t(r)] == prev.inner[std::size_t(y)]) continue;
            if (next.inner[std::size_t(r)] == prev.inner[std::size_t(r)]) continue;
            const auto* a = reinterpret_cast<const std::uint32_t*>(prev.image.constScanLine(r));
            const auto* b = reinterpret_cast<const std::uint32_t*>(next.image.constScanLine(r));
            for (int x = next.left; x < w - next.right; ++x) {
                if (a[x] != b[x]) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
    };
    check(0, placement.top, s);
    check(h - placement.bottom, h, -s);
    return right < 0 || right - left + 1 <= w / 4;
}

// Every placement of `next` under `prev` in which the compared rows are
// identical (or differ in one small patch, with `allowPatch`), with the least
// rows set aside as static bands, each band at most a quarter of the height
// and the overlap large enough. Without `steadyBands` the rows at the bottom
// that did not change are not set aside as a whole (all of them, where the
// frames are the same).
std::vector<Placement> placements(const Frame& prev, const Frame& next, bool inner, bool allowPatch,
                                  std::stop_token stop, bool steadyBands = true) {
    const int w = next.width();
    const int h = next.height();
    const int quarter = h / 4;
    const int patchRows = std::max(8, h / 16);
    const int patchColumns = std::max(4, w / 40);
    const std::vector<std::uint64_t>& prevRows = inner ? prev.inner : prev.rows;
    const std::vector<std::uint64_t>& nextRows = inner ? next.inner : next.rows;
    // Rows at the bottom that did not change, up to the first that did, from
    // the topmost one with content: a status line or prompt that stays put.
    // Where a shift needs a bottom band, the band covers them all, so that
    // they are not joined again as rows newly scrolled into view.
    int steadyBottom = 0;
    if (steadyBands) {
        int y = h;
        while (y > 0 && prevRows[std::size_t(y - 1)] == nextRows[std::size_t(y - 1)]) --y;
        while (y < h && !next.contentIn(y, y + 1)) ++y;
        steadyBottom = h - y;
    }
    std::vector<Placement> result;
    std::vector<int> conflicts;
    conflicts.reserve(std::size_t(h));
    for (int s = 0; s + 32 <= h; ++s) {
        if (s % 64 == 63) checkStop(stop);
        conflicts.clear();
        const std::uint64_t* a = prevRows.data() + s;
        const std::uint64_t* b = nextRows.data();
        // A differing row that no band could cover rules the shift out, or
        // with a patch allowed, differing rows further apart than a patch.
        bool ruledOut = false;
        int firstMiddle = -1;
        for (int y = 0; y < h - s; ++y) {
            if (a[y] == b[y]) continue;
            conflicts.push_back(y);
            if (y >= quarter && y < h - s - quarter) {
                if (firstMiddle < 0) firstMiddle = y;
                if (!allowPatch || y - firstMiddle + 1 > patchRows) {
                    ruledOut = true;
                    break;
                }
            }
        }
        if (ruledOut) continue;
        const int n = int(conflicts.size());
        const auto at = [&](int i) { return i < 0 ? -1 : i >= n ? h - s : conflicts[std::size_t(i)]; };
        // The body lies between two differing rows (or the edges), with at most
        // one short run of differing rows inside it when a patch is allowed.
        std::optional<Placement> best;
        // A bottom band reaches at most a quarter up: the body ends at a
        // differing row no higher than this one (or at the edge).
        const int lowestEnd = int(std::lower_bound(conflicts.begin(), conflicts.end(), h - s - quarter) -
                                  conflicts.begin());
        for (int i = -1; i < n && at(i) + 1 <= quarter; ++i) {
            const int t = at(i) + 1;
            // Ends above the lowest one leave too tall a bottom band (and a
            // patch too tall there is too tall further down as well).
            for (int j = std::max(i + 1, lowestEnd); j <= n; ++j) {
                const bool inside = j > i + 1;  // rows i+1 … j-1 differ inside the body
                if (inside && (!allowPatch || at(j - 1) - at(i + 1) + 1 > patchRows)) break;
                const int bottom = at(j) < h - s ? std::max(h - s - at(j), steadyBottom) : 0;
                const int u = h - s - bottom;
                if (bottom > quarter) continue;
                const int body = h - t - bottom;
                if (body <= 32 || u - t < minimumOverlap(body)) continue;
                // An identical body first, then the largest overlap.
                if (best && ((best->exact && inside) ||
                             (best->exact == !inside && u - t <= h - s - best->bottom - best->top))) {
                    continue;
                }
                if (inside && !differsInOnePatch(prev, next, s, at(i + 1), at(j - 1), patchColumns)) continue;
                best = Placement{s, t, bottom, !inside, next.contentIn(t, u), inner};
            }
        }
        if (best && (allowPatch || best->exact)) result.push_back(*best);
    }
    return result;
}

// The digests of every row of the stitch, whole and without the side
// margins, and the rows where each occurs.
struct StitchRows {
    struct Kind {
        std::vector<std::uint64_t> rows;
        std::unordered_map<std::uint64_t, std::vector<int>> where;

        // The rows with this digest, ascending.
        const std::vector<int>& rowsOf(std::uint64_t row) const {
            static const std::vector<int> none;
            const auto it = where.find(row);
            return it == where.end() ? none : it->second;
        }
        void truncate(int height) {
            for (int y = int(rows.size()) - 1; y >= height; --y) {
                const auto it = where.find(rows[std::size_t(y)]);
                it->second.pop_back();
                if (it->second.empty()) where.erase(it);
            }
            rows.resize(std::size_t(height));
        }
        void append(const std::uint64_t* added, int count) {
            for (int i = 0; i < count; ++i) {
                where[added[i]].push_back(int(rows.size()));
                rows.push_back(added[i]);
            }
        }
    };
    Kind whole;
    Kind inner;

    // Drops the rows from `height` on and appends the last `count` rows of `frame`.
    void replaceEnd(int height, const Frame& frame, int count) {
        const std::size_t from = frame.rows.size() - std::size_t(count);
        whole.truncate(height);
        inner.truncate(height);
        whole.append(frame.rows.data() + from, count);
        inner.append(frame.inner.data() + from, count);
    }
};

// The rows of a frame or of the stitch as one kind of digest reads them.
struct RowView {
    const std::vector<std::uint64_t>& rows;
    std::uint64_t operator()(int y) const { return rows[std::size_t(y)]; }
    int height() const { return int(rows.size()); }
};

// Whether `count` rows from `from` in `a` equal those from `at` in `b`.
bool sameRows(const RowView& a, int from, int count, const RowView& b, int at) {
    return std::equal(a.rows.begin() + from, a.rows.begin() + from + count, b.rows.begin() + at);
}

// Whether the `count` rows of `pattern` from `patternFrom`, which lie in
// `rows` from `from`, occur anywhere else in `rows`: found by following the
// repeats of row `rare` of `rows`, one of them.
bool occursElsewhere(const RowView& rows, const Frame::Repeats& repeats, int from, int count, int rare,
                     const RowView& pattern, int patternFrom) {
    for (const bool down : {true, false}) {
        for (int y = rare;;) {
            y = down ? repeats.below[std::size_t(y)] : repeats.above[std::size_t(y)];
            if (y < 0) break;
            const int at = from + y - rare;
            if (at >= 0 && at + count <= rows.height() && sameRows(pattern, patternFrom, count, rows, at)) return true;
        }
    }
    return false;
}

// Whether the overlap of `placement` tells where `next` lies: its rows, taken
// together, carry content, do not repeat themselves (the overlap shifted by
// up to half its height never matches itself), and occur once in `next` and
// once in the stitch (or, for a frame not joined, once in `prev`). A row found
// nowhere else does it, and so does the edge of a blank stretch or of a
// repeated block; an overlap of rows that repeat (one log line over and over)
// fits the frame in other places too, past the overlap as well as inside it,
// and so does one that the frames' edges alone set apart. Rows are read as the
// placement compared them, whole or without their side margins.
bool distinctive(const Frame& prev, const Frame& next, const Placement& placement, const StitchRows* stitch) {
    const int s = placement.shift;
    const int t = placement.top;
    const int count = next.height() - s - placement.bottom - t;
    if (count <= 0 || !next.contentIn(t, t + count)) return false;
    const RowView nextRows{placement.inner ? next.inner : next.rows};
    const Frame::Repeats& nextRepeats = placement.inner ? next.innerRepeats : next.wholeRepeats;
    for (int d = 1; d <= count / 2; ++d) {
        if (nextRows(t + d) == nextRows(t) && sameRows(nextRows, t, count - d, nextRows, t + d)) return false;
    }
    // The overlap's rarest row in `next`, and its other places there.
    int rare = t;
    for (int y = t; y < t + count; ++y) {
        if (nextRepeats.count[std::size_t(y)] < nextRepeats.count[std::size_t(rare)]) rare = y;
    }
    if (occursElsewhere(nextRows, nextRepeats, t, count, rare, nextRows, t)) return false;
    if (!stitch) {
        const RowView prevRows{placement.inner ? prev.inner : prev.rows};
        return !occursElsewhere(prevRows, placement.inner ? prev.innerRepeats : prev.wholeRepeats, t + s, count,
                                rare + s, nextRows, t);
    }
    // Its places in the stitch.
    const StitchRows::Kind& kind = placement.inner ? stitch->inner : stitch->whole;
    const RowView stitchRows{kind.rows};
    int found = 0;
    for (const int y : kind.rowsOf(nextRows(rare))) {
        const int at = y - (rare - t);
        if (at >= 0 && at + count <= stitchRows.height() && sameRows(nextRows, t, count, stitchRows, at)) ++found;
        if (found > 1) return false;
    }
    return true;
}

// The row of the stitch where `frame` begins, where it shows rows of the
// stitch: the middle half of the frame (its bands may differ) matches there,
// without the side margins, and nowhere else.
std::optional<int> placeInStitch(const StitchRows& stitch, const Frame& frame) {
    const int h = frame.height();
    const int from = h / 4;
    const int count = h - 2 * from;
    const RowView frameRows{frame.inner};
    const RowView stitchRows{stitch.inner.rows};
    // The middle's rarest row in the stitch.
    int rare = -1;
    std::size_t fewest = 0;
    for (int y = from; y < from + count; ++y) {
        const std::size_t n = stitch.inner.rowsOf(frameRows(y)).size();
        if (n == 0) return std::nullopt;
        if (rare < 0 || n < fewest) {
            rare = y;
            fewest = n;
        }
    }
    if (!frame.contentIn(from, from + count) || fewest > 64) return std::nullopt;
    std::optional<int> top;
    for (const int y : stitch.inner.rowsOf(frameRows(rare))) {
        const int at = y - (rare - from);
        if (at < 0 || at + count > stitchRows.height() || !sameRows(frameRows, from, count, stitchRows, at)) continue;
        if (top) return std::nullopt;
        top = at - from;
    }
    return top;
}

// What placing a frame came to: where it goes, or why it cannot be placed.
struct Outcome {
    std::optional<Placement> placement;
    bool estimated = false;
    // Placed where it shows the same screen, though its content also follows
    // on at a shift further down (a whole number of a repeated block's periods).
    bool sameOrRepeated = false;
    ScrollStitchError::Code reason = ScrollStitchError::Code::stepTooFar;
};

// The placements trusted most: identical content before content that differs
// in one patch before rows without content, and among them those setting
// aside the fewest rows as bands (a few rows more for what agrees by chance).
std::vector<Placement> trusted(std::vector<Placement> all, int height) {
    for (const int pass : {0, 1, 2}) {
        std::vector<Placement> pool;
        for (const Placement& p : all) {
            const bool wanted = pass == 0 ? p.exact && p.content : pass == 1 ? !p.exact && p.content : p.exact;
            if (wanted) pool.push_back(p);
        }
        if (pool.empty()) continue;
        int least = height;
        for (const Placement& p : pool) least = std::min(least, p.top + p.bottom);
        const int slack = std::max(2, height / 64);
        std::erase_if(pool, [&](const Placement& p) { return p.top + p.bottom > least + slack; });
        return pool;
    }
    return {};
}

// Where `next` goes under `prev`, choosing among equal matches by `steps`
// (the shifts the person scrolled so far, oldest first). `stitch` holds the
// rows of the stitch where `prev` is joined, none where it is not.
Outcome place(const Frame& prev, const Frame& next, const std::vector<int>& steps, const StitchRows* stitch,
              std::stop_token stop) {
    // Whole rows first. Rows without their side margins (where a scroll bar
    // or a window edge may differ) only when one shift alone matches then:
    // text at the very edge of the region is cut by the margins.
    std::vector<Placement> pool = trusted(placements(prev, next, false, false, stop), next.height());
    if (pool.empty() || !pool.front().content) {
        std::vector<Placement> inner = trusted(placements(prev, next, true, false, stop), next.height());
        if (inner.size() == 1 && inner.front().content && marginsStayPut(prev, next, inner.front())) {
            pool = std::move(inner);
        }
    }
    if (pool.empty() || !pool.front().content) {
        std::vector<Placement> patched = trusted(placements(prev, next, false, true, stop), next.height());
        if (!patched.empty() && patched.front().content) pool = std::move(patched);
    }
    Outcome outcome;
    // The outcome once the placement is chosen (or none is).
    const auto finished = [&] {
        // An overlap that differs, even in a caret alone, is never told as
        // sure, nor one that is identical only for bands that hide moved text.
        if (outcome.placement && (!outcome.placement->exact || !bandsStayPut(prev, next, *outcome.placement))) {
            outcome.estimated = true;
        }
        // The same screen again, where content also matches further down: a
        // person who scrolled by whole repeats of a block sees exactly this
        // too. (Rows that stayed put are all of them here: they are not set
        // aside as one band.)
        if (outcome.placement && outcome.placement->shift == 0) {
            const std::vector<Placement> further = placements(prev, next, false, false, stop, false);
            outcome.sameOrRepeated = std::any_of(further.begin(), further.end(),
                                                 [](const Placement& p) { return p.shift > 0 && p.content; });
        }
        return outcome;
    };
    if (pool.size() == 1) {
        const Placement& only = pool.front();
        // An overlap of rows that repeat (the same log line over and over)
        // is no evidence: the frame may as well lie past the overlap, with
        // nothing in common. It is joined as guessed where the person takes
        // such steps (one taken before, or one keeping half the screen with
        // no rows set aside as bands), and refused as too far otherwise.
        if (only.shift > 0 && !distinctive(prev, next, only, stitch)) {
            const bool taken = std::find(steps.begin(), steps.end(), only.shift) != steps.end();
            const bool half = only.shift <= next.height() / 2 && only.top == 0 && only.bottom == 0;
            if (!taken && !half) return outcome;
            outcome.estimated = true;
        }
        outcome.placement = only;
        return finished();
    }
    if (!pool.empty()) {
        // Where every match leaves less than half the screen in common, the
        // frame may as well lie past them all: the person scrolled too far.
        const bool onlyShortOverlaps = std::all_of(pool.begin(), pool.end(), [&](const Placement& p) {
            return p.shift > next.height() / 2;
        });
        if (steps.empty()) {
            // Nothing tells the shifts apart yet; the same screen again is
            // taken as the person not having scrolled.
            const auto same = std::find_if(pool.begin(), pool.end(), [](const Placement& p) { return p.shift == 0; });
            if (same != pool.end()) outcome.placement = *same;
            else outcome.reason = onlyShortOverlaps ? ScrollStitchError::Code::stepTooFar
                                                    : ScrollStitchError::Code::repeatingContent;
            return finished();
        }
        // The latest step that is one of the matches: a person who changed
        // step before a blank or repeated stretch keeps the new one, and a step
        // the content rules out (not a whole number of repeats) was not taken
        // this time. Else the match nearest the latest step, unless the frame
        // may as well lie past them all.
        outcome.estimated = true;
        for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
            const auto taken = std::find_if(pool.begin(), pool.end(), [&](const Placement& p) { return p.shift == *step; });
            if (taken != pool.end()) {
                outcome.placement = *taken;
                return finished();
            }
        }
        if (onlyShortOverlaps) {
            outcome.estimated = false;
            return outcome;
        }
        const int latest = steps.back();
        const auto nearest = std::min_element(pool.begin(), pool.end(), [&](const Placement& x, const Placement& y) {
            const int dx = std::abs(x.shift - latest);
            const int dy = std::abs(y.shift - latest);
            return dx != dy ? dx < dy : x.shift < y.shift;
        });
        outcome.placement = *nearest;
        return finished();
    }
    // Nothing overlaps: either the content went the other way or too far.
    const std::vector<Placement> back = placements(next, prev, false, false, stop);
    const bool scrolledBack = std::any_of(back.begin(), back.end(), [](const Placement& p) {
        return p.shift > 0 && p.content;
    });
    outcome.reason = scrolledBack ? ScrollStitchError::Code::scrolledBack : ScrollStitchError::Code::stepTooFar;
    return outcome;
}


}  // namespace

// The stitched image. Its buffer is allocated once for the tallest image the
// limits allow (pages are only committed when rows are written), so appending
// a frame copies only the new rows and never moves the image.
struct ScrollStitcher::Composite {
    int width = 0;
    int height = 0;
    int capacityRows = 0;
    std::unique_ptr<std::uint8_t[]> data;
    // The columns every frame's inner digests leave out, found in the first
    // frame: a scroll bar stays where it is while the content scrolls.
    Margins margins;
    StitchRows rows;

    std::size_t rowBytes() const { return std::size_t(width) * pixelBytes; }
    std::uint8_t* row(int y) { return data.get() + std::size_t(y) * rowBytes(); }
};

ScrollStitcher::Limits::Limits(std::int64_t height, std::int64_t pixels, std::int64_t frames)
    : maxHeight(int(std::clamp<std::int64_t>(height, 1, heightBound))),
      maxPixels(std::clamp<std::int64_t>(pixels, 1, pixelBound)),
      maxFrames(int(std::clamp<std::int64_t>(frames, 1, frameBound))) {}

ScrollStitcher::ScrollStitcher(Limits limits) : limits_(limits) {}

ScrollStitcher::~ScrollStitcher() = default;

void ScrollStitcher::checkLimit(std::int64_t width, std::int64_t height, std::int64_t frames) const {
    if (height > limits_.maxHeight || width > limits_.maxPixels / height || frames > limits_.maxFrames) {
        fail(ScrollStitchError::Code::limitReached);
    }
}

ScrollStitcher::Progress ScrollStitcher::append(const QByteArray& png, std::stop_token stop) {
    const int number = ++calls_;
    checkStop(stop);
    QImage image = decodeFrame(png, limits_.maxPixels);
    const int w = image.width();
    const int h = image.height();
    const std::size_t rowBytes = std::size_t(w) * pixelBytes;

    if (!composite_) {
        checkLimit(w, h, 1);
        auto composite = std::make_unique<Composite>();
        composite->width = w;
        composite->height = h;
        composite->capacityRows = int(std::min<std::int64_t>(limits_.maxHeight, limits_.maxPixels / w));
        composite->data =
            std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(composite->capacityRows) * rowBytes);
        std::memcpy(composite->data.get(), image.constBits(), std::size_t(h) * rowBytes);
        composite->margins = marginsOf(image);
        last_ = analyse(std::move(image), number, composite->margins);
        composite->rows.replaceEnd(0, *last_, h);
        composite_ = std::move(composite);
        taken_ = {last_, 0};
        count_ = 1;
        return {count_, w, h, h};
    }

    if (w != last_->width() || h != last_->height()) fail(ScrollStitchError::Code::dimensionsChanged);
    // A stitch that cannot take one more row or frame refuses every frame
    // but the same screen again at once: nothing could be joined, neither
    // this frame nor one kept before, and matching them all again would make
    // each frame cost more than the last.
    try {
        checkLimit(w, std::int64_t(composite_->height) + 1, std::int64_t(count_) + 1);
    } catch (const ScrollStitchError&) {
        kept_.clear();
        if (std::memcmp(image.constBits(), last_->image.constBits(), std::size_t(h) * rowBytes) != 0) throw;
        return {count_, w, composite_->height, 0, false, estimatedFrames_};
    }
    const std::shared_ptr<const Frame> frame = analyse(std::move(image), number, composite_->margins);
    const StitchRows* stitch = &composite_->rows;
    Outcome outcome = place(*last_, *frame, steps_, stitch, stop);

    Progress progress{count_, w, composite_->height, 0, false, estimatedFrames_};
    // Appends the new rows of `next` placed under the last joined frame.
    const auto join = [&](const std::shared_ptr<const Frame>& next, const Outcome& placed) {
        const Placement& p = *placed.placement;
        const int newHeight = composite_->height + p.shift;
        checkLimit(w, newHeight, std::int64_t(count_) + 1);
        // The last frame's bottom band gives way to the new rows and the new band.
        const int keep = composite_->height - p.bottom;
        const int copied = p.shift + p.bottom;
        std::memcpy(composite_->row(keep), next->image.constBits() + std::size_t(h - copied) * rowBytes,
                    std::size_t(copied) * rowBytes);
        composite_->rows.replaceEnd(keep, *next, copied);
        composite_->height = newHeight;
        last_ = next;
        ++count_;
        if (placed.estimated) {
            estimatedFrames_.insert(std::upper_bound(estimatedFrames_.begin(), estimatedFrames_.end(), next->number),
                                    next->number);
        } else {
            steps_.push_back(p.shift);
        }
        if (taken_.frame == next) taken_.top = newHeight - h;
        progress = {count_, w, newHeight, progress.addedRows + p.shift, progress.estimated || placed.estimated,
                    estimatedFrames_};
    };

    // A frame kept earlier may have been joined after the one the person took
    // last. A frame that does not follow on the stitch's end is then judged
    // against the one taken last, which is the screen the person scrolled from.
    if (!outcome.placement && taken_.top && taken_.frame != last_) {
        const Outcome fromTaken = place(*taken_.frame, *frame, steps_, stitch, stop);
        if (!fromTaken.placement) {
            outcome.reason = fromTaken.reason;
        } else if (const int top = *taken_.top + fromTaken.placement->shift; top + h <= composite_->height) {
            // Inside the stitch already: nothing to add.
            taken_ = {frame, top};
            if (fromTaken.sameOrRepeated) fail(ScrollStitchError::Code::repeatingContent);
            if (fromTaken.placement->shift == 0) return progress;
            fail(ScrollStitchError::Code::alreadyJoined);
        }
    }

    if (outcome.placement) {
        // The same content again: nothing to add. Where the content repeats,
        // the same screen may as well have been scrolled by whole repeats:
        // where it joins cannot be told, and the stitch stays as it was.
        if (outcome.placement->shift == 0) {
            taken_ = {frame, composite_->height - h};
            if (outcome.sameOrRepeated) fail(ScrollStitchError::Code::repeatingContent);
            return progress;
        }
        checkStop(stop);
        taken_ = {frame, std::nullopt};
        join(frame, outcome);
    } else {
        // A frame that overlaps neither but shows rows of the stitch lies
        // inside it: scrolled back up past the overlap, or down again short
        // of the end. It can never join, and the person is told to go down.
        if (outcome.reason == ScrollStitchError::Code::stepTooFar) {
            if (const std::optional<int> top = placeInStitch(composite_->rows, *frame);
                top && *top + h < composite_->height) {
                const bool above = !taken_.top || *top < *taken_.top;
                taken_ = {frame, *top};
                fail(above ? ScrollStitchError::Code::scrolledBack : ScrollStitchError::Code::alreadyJoined);
            }
        }
        // Refused: kept, so that it can follow on once the frames before it
        // are joined. A kept frame it overlaps at one shift shows the step the
        // person takes, which may settle where a kept frame goes.
        for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
            const Outcome between = place(**it, *frame, {}, nullptr, stop);
            if (between.placement && between.placement->shift > 0 && !between.estimated) {
                steps_.push_back(between.placement->shift);
                break;
            }
        }
        taken_ = {frame, std::nullopt};
        kept_.push_back(frame);
        constexpr std::size_t keptFrames = 6;
        if (kept_.size() > keptFrames) kept_.erase(kept_.begin());
    }

    // Kept frames that now follow on the last joined one, oldest first.
    try {
        for (bool joined = true; joined && !kept_.empty();) {
            joined = false;
            for (auto it = kept_.begin(); it != kept_.end(); ++it) {
                const Outcome next = place(*last_, **it, steps_, stitch, stop);
                if (!next.placement && next.reason != ScrollStitchError::Code::scrolledBack) continue;
                const std::shared_ptr<const Frame> kept = *it;
                kept_.erase(it);  // behind the stitch, the same screen, or joined now
                if (next.placement && next.placement->shift > 0) join(kept, next);
                joined = true;
                break;
            }
        }
    } catch (const ScrollStitchError&) {
        // The limits are reached: what is joined stays.
    } catch (const Cancelled&) {
    }
    if (progress.addedRows > 0) return progress;
    fail(outcome.reason);
}

QByteArray ScrollStitcher::png() const {
    if (!composite_) fail(ScrollStitchError::Code::empty);
    const std::size_t pixels = std::size_t(composite_->width) * std::size_t(composite_->height);
    const std::uint8_t* source = composite_->data.get();
    bool opaque = true;
    for (std::size_t i = 0; i < pixels && opaque; ++i) opaque = source[i * pixelBytes + 3] == 255;

    // An opaque image is written without its alpha channel; otherwise the
    // colours are un-premultiplied, as PNG stores them.
    DecodedPixels out;
    out.width = composite_->width;
    out.height = composite_->height;
    out.channels = opaque ? 3 : 4;
    out.data.resize(pixels * std::size_t(out.channels));
    std::uint8_t* target = out.data.data();
    for (std::size_t i = 0; i < pixels; ++i, source += pixelBytes) {
        const unsigned alpha = source[3];
        if (opaque) {
            target[0] = source[0];
            target[1] = source[1];
            target[2] = source[2];
            target += 3;
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            target[c] = alpha == 0 ? 0 : std::uint8_t(std::min(255u, (source[c] * 255u + alpha / 2) / alpha));
        }
        target[3] = std::uint8_t(alpha);
        target += 4;
    }
    // The fastest compression: tall stitches of screen content gain little from more.
    std::optional<QByteArray> encoded = pngcodec::encode(out, 1);
    if (!encoded) throw ImageStorageError(ImageStorageError::Code::invalidImage);
    return std::move(*encoded);
}

}  // namespace quillstone
