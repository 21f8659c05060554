/*
 * Computes blurred, pixelated and blacked-out pixels for a rectangle of an image. A fractional box
 * first becomes a whole-pixel area in integralBox; blurred and pixelated then read the original
 * around that area and return a patch of the area's size, and composite lays the patch into the
 * canvas, using the fractional box again to soften the edges. redact needs no patch and writes to
 * the canvas directly. Scan lines are addressed as 32-bit pixels without bounds checks, so the
 * area must lie inside the image, as integralBox makes it. The functions share no state.
 */
#include "annotation/privacy_effects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quillstone::privacy_effects {

namespace {

constexpr int kChannels = 4;  // one 32-bit pixel as four bytes

// Widths of three box blurs whose cascade approximates a Gaussian of the
// given standard deviation.
std::array<int, 3> boxWidths(double sigma) {
    constexpr int n = 3;
    // A box of width w has variance (w² − 1) / 12, so three equal boxes match sigma² at this
    // width, which is seldom an odd whole number. The two nearest odd widths are mixed instead.
    // For sigma 10 the ideal is 20.02, giving lower 19 and upper 21.
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    // Widths must be odd so that a box has a centre pixel and the blur does not shift the image.
    if (lower % 2 == 0) --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const double m = (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    // The number of passes that take the smaller width so that the total variance comes closest to
    // sigma². For sigma 10, m is 1.5 and rounds to 2, giving widths 19, 19 and 21. For sigma 0 it
    // is 3, giving three boxes of width 1 that change nothing.
    const int smaller = std::clamp(static_cast<int>(std::lround(m)), 0, n);
    std::array<int, 3> widths{};
    for (int i = 0; i < n; ++i) widths[i] = i < smaller ? lower : upper;
    return widths;
}

// Divides by a box width with one multiplication, rounding to nearest.
struct Divider {
    // The factor is 2^32 / width rounded up. A sum is at most 255 × width, so its product with the
    // factor stays near 2^40 and fits 64 bits easily.
    explicit Divider(int width) : factor(((std::uint64_t{1} << 32) + width - 1) / std::uint64_t(width)) {}
    std::uint8_t operator()(std::uint32_t sum) const {
        // Adding 2^31, half of the divisor 2^32, rounds to nearest: with width 3 a sum of 4 gives
        // 1 and a sum of 5 gives 2.
        return static_cast<std::uint8_t>((sum * factor + (std::uint64_t{1} << 31)) >> 32);
    }
    std::uint64_t factor;
};

// One box pass of radius r over a line of n pixels, written for positions
// [from, to) only; positions beyond the ends read the end pixels. Running
// sums make the cost independent of r.
void boxLine(const std::uint8_t* in, std::uint8_t* out, int n, int r, int from, int to) {
    const Divider divide(2 * r + 1);
    std::uint32_t sum[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        sum[c] = 0;
        // Fills the whole window around the first position, counting an end pixel once for every
        // place the window hangs over the end. `in` and `out` must be different buffers, since
        // later steps still subtract input pixels at positions already written.
        for (int j = from - r; j <= from + r; ++j) sum[c] += in[std::clamp(j, 0, n - 1) * kChannels + c];
    }
    for (int i = from; i < to; ++i) {
        // Moving from i to i + 1 brings in pixel i + r + 1 and drops pixel i − r. Both are clamped
        // the same way as in the initial sum, so the running sum stays equal to a fresh one.
        const std::uint8_t* add = in + std::min(i + r + 1, n - 1) * kChannels;
        const std::uint8_t* sub = in + std::max(i - r, 0) * kChannels;
        std::uint8_t* o = out + i * kChannels;
        for (int c = 0; c < kChannels; ++c) o[c] = divide(sum[c]);
        if (i + 1 == to) break;  // the window never moves past what was computed
        for (int c = 0; c < kChannels; ++c) {
            sum[c] += add[c];
            sum[c] -= sub[c];
        }
    }
}

// One box pass of radius r down the columns of `in.size()` rows of `bytes`
// bytes, written for rows [from, to) only; rows beyond the ends read the end rows.
void boxColumns(const std::vector<const std::uint8_t*>& in, const std::vector<std::uint8_t*>& out, int bytes, int r,
                int from, int to, std::vector<std::uint32_t>& sum) {
    const int n = static_cast<int>(in.size());
    const Divider divide(2 * r + 1);
    // One running sum per byte of a row, so the image is walked row by row in memory order instead
    // of column by column. The vector belongs to the caller and is reset here, which lets its
    // allocation be reused from strip to strip.
    sum.assign(static_cast<std::size_t>(bytes), 0);
    for (int j = from - r; j <= from + r; ++j) {
        const std::uint8_t* row = in[std::clamp(j, 0, n - 1)];
        for (int b = 0; b < bytes; ++b) sum[b] += row[b];
    }
    for (int i = from; i < to; ++i) {
        const std::uint8_t* add = in[std::min(i + r + 1, n - 1)];
        const std::uint8_t* sub = in[std::max(i - r, 0)];
        std::uint8_t* o = out[i];
        for (int b = 0; b < bytes; ++b) o[b] = divide(sum[b]);
        if (i + 1 == to) break;  // the window never moves past what was computed
        for (int b = 0; b < bytes; ++b) {
            sum[b] += add[b];
            sum[b] -= sub[b];
        }
    }
}

// Needs a limit of at least 1; with 0 the bounds passed to std::clamp would be reversed.
long long clampIndex(long long v, long long limit) { return std::clamp(v, 0LL, limit - 1); }

}  // namespace

// The minimum of 10 applies up to a width of 10/3: width 3 gives 10, width 4 gives 12.
double strength(double lineWidth) { return std::max(3.0 * lineWidth, 10.0); }

PixelRect integralBox(const AnnotationRect& box, long long width, long long height) {
    const AnnotationRect r = box.standardized();
    // Rounding down here and up at the far edge takes in every pixel the box touches: x 2.3 with
    // width 4.5 ends at 6.8 and yields pixels 2 to 6, a width of 5.
    const long long left = std::clamp(static_cast<long long>(std::floor(r.x)), 0LL, width);
    const long long top = std::clamp(static_cast<long long>(std::floor(r.y)), 0LL, height);
    // Using left as the lower bound keeps the width from going negative. A box wholly outside the
    // image collapses to an empty area at the nearest edge.
    const long long right = std::clamp(static_cast<long long>(std::ceil(r.x + r.width)), left, width);
    const long long bottom = std::clamp(static_cast<long long>(std::ceil(r.y + r.height)), top, height);
    return {left, top, right - left, bottom - top};
}

QImage blurred(const QImage& original, const PixelRect& area, double radius) {
    const long long imageW = original.width();
    const long long imageH = original.height();
    const int w = static_cast<int>(area.width);
    const int h = static_cast<int>(area.height);
    QImage patch(w, h, QImage::Format_ARGB32_Premultiplied);
    // An empty area or a failed allocation returns before any buffer is sized.
    if (patch.isNull() || w == 0 || h == 0) return patch;

    const std::array<int, 3> widths = boxWidths(radius);
    std::array<int, 3> radii{};
    int reach = 0;  // how far the three passes together look beyond a pixel
    for (int i = 0; i < 3; ++i) {
        // For radius 10 the widths 19, 19 and 21 give radii 9, 9 and 10, and a reach of 28.
        radii[i] = (widths[i] - 1) / 2;
        reach += radii[i];
    }

    // Horizontal passes, for the rows the vertical passes will read.
    const long long firstRow = std::max(0LL, area.y - reach);
    // Only rows that exist are blurred horizontally. Rows beyond the top or bottom repeat an edge
    // row, so the vertical part points at that row's result again.
    const long long endRow = std::min(imageH, area.y + h + reach);
    const int lineLength = w + 2 * reach;
    std::vector<std::uint8_t> lineA(std::size_t(lineLength) * kChannels);
    std::vector<std::uint8_t> lineB(lineA.size());
    std::vector<std::uint8_t> rows(std::size_t(endRow - firstRow) * w * kChannels);
    for (long long y = firstRow; y < endRow; ++y) {
        const auto* source = reinterpret_cast<const std::uint32_t*>(original.constScanLine(static_cast<int>(y)));
        auto* line = reinterpret_cast<std::uint32_t*>(lineA.data());
        // The line carries `reach` extra pixels on both sides, taken from the image where it has
        // them and from its edge pixel where it does not. Thus pixels just outside the area still
        // blend into it.
        for (int k = 0; k < lineLength; ++k) line[k] = source[clampIndex(area.x - reach + k, imageW)];
        // Each pass is computed only where the passes after it will read.
        const int first = radii[0];
        const int second = radii[0] + radii[1];
        // The passes alternate between the two buffers and end in lineB. With radii 9, 9 and 10
        // they write from positions 9, 18 and 28, each range shrinking by what the next pass needs
        // on either side.
        boxLine(lineA.data(), lineB.data(), lineLength, radii[0], first, lineLength - first);
        boxLine(lineB.data(), lineA.data(), lineLength, radii[1], second, lineLength - second);
        boxLine(lineA.data(), lineB.data(), lineLength, radii[2], reach, reach + w);
        // Drops the padding, so `rows` holds exactly w pixels per row, with firstRow at index 0.
        std::memcpy(rows.data() + std::size_t(y - firstRow) * w * kChannels, lineB.data() + std::size_t(reach) * kChannels,
                    std::size_t(w) * kChannels);
    }

    // Vertical passes, in strips of columns to bound the memory.
    constexpr int kStrip = 256;
    const int tall = h + 2 * reach;
    std::vector<std::uint8_t> bufferA(std::size_t(tall) * kStrip * kChannels);
    std::vector<std::uint8_t> bufferB(bufferA.size());
    std::vector<const std::uint8_t*> in(static_cast<std::size_t>(tall));
    std::vector<std::uint8_t*> outA(in.size());
    std::vector<std::uint8_t*> outB(in.size());
    std::vector<std::uint32_t> sums;
    for (int x = 0; x < w; x += kStrip) {
        const int columns = std::min(kStrip, w - x);
        const int bytes = columns * kChannels;
        for (int v = 0; v < tall; ++v) {
            // Clamps in image coordinates first and only then shifts to an index into `rows`;
            // several entries of `in` may therefore name the same edge row.
            const long long y = clampIndex(area.y - reach + v, imageH) - firstRow;
            in[v] = rows.data() + (std::size_t(y) * w + x) * kChannels;
            outA[v] = bufferA.data() + std::size_t(v) * bytes;
            outB[v] = bufferB.data() + std::size_t(v) * bytes;
        }
        const int first = radii[0];
        const int second = radii[0] + radii[1];
        boxColumns(in, outA, bytes, radii[0], first, tall - first, sums);
        // A vector of mutable pointers does not convert to one of const pointers, so the pointers
        // are copied; the pixels are not.
        const std::vector<const std::uint8_t*> fromA(outA.begin(), outA.end());
        boxColumns(fromA, outB, bytes, radii[1], second, tall - second, sums);
        const std::vector<const std::uint8_t*> fromB(outB.begin(), outB.end());
        // Writes over the first pass's output, which is no longer needed once the second pass has
        // filled bufferB.
        boxColumns(fromB, outA, bytes, radii[2], reach, reach + h, sums);
        for (int y = 0; y < h; ++y) std::memcpy(patch.scanLine(y) + x * kChannels, outA[reach + y], std::size_t(bytes));
    }
    return patch;
}

QImage pixelated(const QImage& original, const PixelRect& area, double cellSize) {
    const long long imageW = original.width();
    const long long imageH = original.height();
    const int w = static_cast<int>(area.width);
    const int h = static_cast<int>(area.height);
    QImage patch(w, h, QImage::Format_ARGB32_Premultiplied);
    if (patch.isNull() || w == 0 || h == 0) return patch;

    // Cell index of a pixel, judged by the pixel's centre. Columns count from
    // the left, rows from the bottom edge, as the grid centre does.
    const double originX = 150.0 - cellSize / 2;
    // Half a cell below 150, so that 150 falls in the middle of cell 0. Cells left of or below it
    // have negative indices, which is why floor is used and not a plain cast.
    const double originY = 150.0 - cellSize / 2;
    auto cellOfColumn = [&](long long x) { return static_cast<long long>(std::floor((x + 0.5 - originX) / cellSize)); };
    auto cellOfRow = [&](long long y) {
        return static_cast<long long>(std::floor((double(imageH) - (y + 0.5) - originY) / cellSize));
    };
    // First and one-past-last pixel of a cell, within the image.
    auto columnsOfCell = [&](long long c) {
        // The first pixel whose centre is at or past the cell's left edge. With cellSize 10 the
        // origin is 145, so pixel 0 is in cell −15, which spans −5 to 5 and is clipped to pixels 0
        // to 4.
        long long first = static_cast<long long>(std::ceil(originX + c * cellSize - 0.5));
        long long end = static_cast<long long>(std::ceil(originX + (c + 1) * cellSize - 0.5));
        return std::pair{std::clamp(first, 0LL, imageW), std::clamp(end, 0LL, imageW)};
    };
    auto rowsOfCell = [&](long long c) {
        // Rows whose centre y' = H − (y + 0.5) lies in [lo, hi).
        const double lo = originY + c * cellSize;
        const double hi = originY + (c + 1) * cellSize;
        // The vertical axis is flipped, so the upper bound hi gives the first row. A centre
        // exactly on hi belongs to the next cell, hence floor plus one rather than ceil.
        long long first = static_cast<long long>(std::floor(double(imageH) - hi - 0.5)) + 1;
        long long end = static_cast<long long>(std::floor(double(imageH) - lo - 0.5)) + 1;
        return std::pair{std::clamp(first, 0LL, imageH), std::clamp(end, 0LL, imageH)};
    };

    long long y = area.y;
    while (y < area.y + h) {
        const auto [rowFirst, rowEnd] = rowsOfCell(cellOfRow(y));
        // Taking at least y + 1 guarantees progress even if the computed range ends at or before
        // y, as can happen with cells smaller than a pixel. The columns do the same.
        const long long bandEnd = std::min(std::max(rowEnd, y + 1), area.y + h);
        long long x = area.x;
        while (x < area.x + w) {
            const auto [colFirst, colEnd] = columnsOfCell(cellOfColumn(x));
            const long long cellEnd = std::min(std::max(colEnd, x + 1), area.x + w);
            std::uint64_t sum[kChannels] = {0, 0, 0, 0};
            std::uint64_t count = 0;
            // The mean covers the whole cell within the image, including pixels outside `area`, so
            // a cell cut by the area's edge keeps the colour it would have uncut.
            for (long long sy = rowFirst; sy < rowEnd; ++sy) {
                const std::uint8_t* line = original.constScanLine(static_cast<int>(sy));
                for (long long sx = colFirst; sx < colEnd; ++sx) {
                    for (int c = 0; c < kChannels; ++c) sum[c] += line[sx * kChannels + c];
                }
                count += std::uint64_t(colEnd - colFirst);
            }
            std::uint8_t mean[kChannels];
            for (int c = 0; c < kChannels; ++c) {
                // Adding half the count rounds to nearest; a cell without pixels gives 0 instead
                // of a division by zero.
                mean[c] = count ? static_cast<std::uint8_t>((sum[c] + count / 2) / count) : 0;
            }
            std::uint32_t pixel;
            std::memcpy(&pixel, mean, sizeof pixel);
            for (long long py = y; py < bandEnd; ++py) {
                auto* out = reinterpret_cast<std::uint32_t*>(patch.scanLine(static_cast<int>(py - area.y)));
                std::fill(out + (x - area.x), out + (cellEnd - area.x), pixel);
            }
            x = cellEnd;
        }
        y = bandEnd;
    }
    return patch;
}

void composite(QImage& canvas, const QImage& patch, const PixelRect& area, const AnnotationRect& box) {
    const AnnotationRect b = box.standardized();
    // Length of the overlap between the pixel [p, p + 1) and the box's span. For a box from 2.3 to
    // 6.8, pixel 2 gives 0.7, pixel 3 gives 1 and pixel 6 gives 0.8. A corner pixel gets the
    // product of its two overlaps.
    auto coverage = [](double pixel, double low, double high) {
        return std::clamp(std::min(pixel + 1, high) - std::max(pixel, low), 0.0, 1.0);
    };
    for (int py = 0; py < area.height; ++py) {
        const double cy = coverage(double(area.y + py), b.y, b.y + b.height);
        if (cy <= 0) continue;
        auto* out = reinterpret_cast<std::uint32_t*>(canvas.scanLine(static_cast<int>(area.y + py))) + area.x;
        const auto* in = reinterpret_cast<const std::uint32_t*>(patch.constScanLine(py));
        for (int px = 0; px < area.width; ++px) {
            const double c = cy * coverage(double(area.x + px), b.x, b.x + b.width);
            if (c >= 1) {
                out[px] = in[px];
            } else if (c > 0) {
                // Coverage becomes a weight out of 256. At 0.7 it is 179, so 200 over 100 gives
                // (200 × 179 + 100 × 77 + 128) >> 8 = 170. The weights add up to 256, so a byte
                // never exceeds 255 or spills into its neighbour.
                const auto a = static_cast<std::uint32_t>(std::lround(c * 256));
                std::uint32_t result = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    const std::uint32_t s = (in[px] >> shift) & 0xff;
                    const std::uint32_t d = (out[px] >> shift) & 0xff;
                    result |= (((s * a + d * (256 - a)) + 128) >> 8) << shift;
                }
                out[px] = result;
            }
        }
    }
}

void redact(QImage& canvas, const PixelRect& area) {
    for (long long y = area.y; y < area.y + area.height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(canvas.scanLine(static_cast<int>(y)));
        // The pixel is overwritten, not blended, so none of its old colour remains, even where the
        // original box covered it only partly.
        std::fill(line + area.x, line + area.x + area.width, 0xff000000u);
    }
}

}  // namespace quillstone::privacy_effects
