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
#include <utility>
#include <vector>

namespace quillstone {

namespace {

// Bytes per pixel of every raster here: red, green, blue, alpha (premultiplied).
constexpr int pixelBytes = 4;

// Samples per row signature.
constexpr int signatureSamples = 32;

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

// 32 brightness samples per row, spread over the row without its outer tenth.
std::vector<std::uint8_t> signatures(const QImage& raster) {
    const int w = raster.width();
    const int h = raster.height();
    int columns[signatureSamples];
    for (int i = 0; i < signatureSamples; ++i) columns[i] = w / 20 + i * (w - w / 10 - 1) / 31;
    std::vector<std::uint8_t> result(std::size_t(h) * signatureSamples);
    const std::uint8_t* bits = raster.constBits();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = bits + std::size_t(y) * w * pixelBytes;
        std::uint8_t* out = result.data() + std::size_t(y) * signatureSamples;
        for (int i = 0; i < signatureSamples; ++i) {
            const std::uint8_t* p = row + std::size_t(columns[i]) * pixelBytes;
            out[i] = std::uint8_t(((3 * p[0] + 6 * p[1] + p[2]) * 6554) / 65536);
        }
    }
    return result;
}

// Number of rows, counted from the top (or from the bottom) until the first one
// that differs, whose pixels inside the side margins are identical in both frames.
int identicalEdge(const QImage& a, const QImage& b, bool fromTop) {
    const int w = a.width();
    const int h = a.height();
    const int m = sideMargin(w);
    const std::size_t offset = std::size_t(m) * pixelBytes;
    const std::size_t length = std::size_t(w - 2 * m) * pixelBytes;
    const std::size_t rowBytes = std::size_t(w) * pixelBytes;
    int count = 0;
    for (int i = 0; i < h; ++i) {
        const int y = fromTop ? i : h - 1 - i;
        if (std::memcmp(a.constBits() + y * rowBytes + offset, b.constBits() + y * rowBytes + offset, length) != 0) {
            break;
        }
        ++count;
    }
    return count;
}

// A hash of every row inside the side margins: rows with equal hashes are
// almost surely identical.
std::vector<std::uint64_t> rowHashes(const QImage& raster) {
    const int w = raster.width();
    const int m = sideMargin(w);
    const std::size_t rowBytes = std::size_t(w) * pixelBytes;
    const std::size_t words = std::size_t(w - 2 * m) * pixelBytes / 8;
    std::vector<std::uint64_t> result(std::size_t(raster.height()));
    for (int y = 0; y < raster.height(); ++y) {
        const std::uint8_t* row = raster.constBits() + std::size_t(y) * rowBytes + std::size_t(m) * pixelBytes;
        std::uint64_t hash = 0x9e3779b97f4a7c15ull;
        for (std::size_t i = 0; i < words; ++i) {
            std::uint64_t word;
            std::memcpy(&word, row + i * 8, 8);
            hash = (hash ^ word) * 0x100000001b3ull;
            hash ^= hash >> 29;
        }
        result[std::size_t(y)] = hash;
    }
    return result;
}

// The colour samples the pixel check of `shift` compares: the rows of a frame
// `width` × `height` between the static bands that stay in view, inside the
// side margins.
std::int64_t comparedSamples(int width, int height, int shift, int top, int bottom) {
    const int rows = height - bottom - shift - top;
    const int columns = width - 2 * sideMargin(width);
    return rows > 0 && columns > 0 ? std::int64_t(rows) * columns * 3 : 0;
}

// Pixel check of one shift: the rows of `next` between the static bands are
// compared, pixel for pixel inside the side margins, with the rows `shift`
// further down in `prev`. Counts the colour samples that differ by more than 4;
// the count stops early once it exceeds `limit` (it is then only known to be
// over it).
std::int64_t mismatches(const QImage& prev, const QImage& next, int shift, int top, int bottom, std::int64_t limit) {
    const int w = next.width();
    const int lastRow = next.height() - bottom - shift;  // exclusive
    const int m = sideMargin(w);
    const std::size_t rowBytes = std::size_t(w) * pixelBytes;
    const std::size_t offset = std::size_t(m) * pixelBytes;
    const std::size_t length = std::size_t(w - 2 * m) * pixelBytes;
    std::int64_t count = 0;
    for (int y = top; y < lastRow; ++y) {
        const std::uint8_t* prow = prev.constBits() + std::size_t(y + shift) * rowBytes + offset;
        const std::uint8_t* frow = next.constBits() + std::size_t(y) * rowBytes + offset;
        // Most rows of a true match are identical: one fast comparison each.
        if (std::memcmp(prow, frow, length) == 0) continue;
        for (std::size_t i = 0; i < length; i += pixelBytes) {
            for (int c = 0; c < 3; ++c) count += std::abs(int(prow[i + c]) - int(frow[i + c])) > 4;
        }
        if (count > limit) return count;
    }
    return count;
}

// Whether the rows of `next` in [top, lastRow) show visible structure: a flat
// background or a smooth shading matches at every shift.
bool hasStructure(const QImage& next, int top, int lastRow) {
    const int w = next.width();
    const int m = sideMargin(w);
    const int step = w < 256 ? 1 : w / 256;
    const int columns = (w - m - m + step - 1) / step;  // x = m, m+step, … < w-m
    if (columns <= 0 || lastRow <= top) return false;
    const std::int64_t total = std::int64_t(lastRow - top) * columns * 3;
    const std::size_t rowBytes = std::size_t(w) * pixelBytes;
    std::int64_t details = 0;
    for (int y = top + 1; y < lastRow; ++y) {
        const std::uint8_t* row = next.constBits() + std::size_t(y) * rowBytes;
        const std::uint8_t* above = row - rowBytes;
        for (int x = m; x < w - m; x += step) {
            const std::size_t at = std::size_t(x) * pixelBytes;
            for (int c = 0; c < 3; ++c) details += std::abs(int(row[at + c]) - int(above[at + c])) > 8;
        }
    }
    return double(details) / double(total) > 0.01;
}

// A shift that passed the pixel check, with the share of its samples that differ.
struct Match {
    int shift = 0;
    std::int64_t mismatches = 0;
    std::int64_t samples = 1;

    double ratio() const { return double(mismatches) / double(samples); }
};

// A share of differing samples from which a shift is refused.
constexpr double refusedRatio = 0.005;

// The share of differing samples up to which another shift matches about as
// well as `best`: twice its own plus a few glyphs' worth (0.05 %).
double rivalRatio(const Match& best) { return 2 * best.ratio() + 0.0005; }

// Rows at the bottom of both frames that stay as they were, counted up to the
// first that does not: identical, or different only inside one small patch
// (at most a fortieth of the width) that keeps its columns in every such row.
int steadyBottom(const QImage& a, const QImage& b) {
    const int w = a.width();
    const int h = a.height();
    const int m = sideMargin(w);
    const int widest = std::max(4, w / 40);
    const std::size_t rowBytes = std::size_t(w) * pixelBytes;
    int left = w;
    int right = -1;
    int count = 0;
    for (int y = h - 1; y >= 0; --y, ++count) {
        const std::uint8_t* arow = a.constBits() + std::size_t(y) * rowBytes;
        const std::uint8_t* brow = b.constBits() + std::size_t(y) * rowBytes;
        int first = -1;
        int last = -1;
        for (int x = m; x < w - m; ++x) {
            if (std::memcmp(arow + std::size_t(x) * pixelBytes, brow + std::size_t(x) * pixelBytes, pixelBytes) != 0) {
                if (first < 0) first = x;
                last = x;
            }
        }
        if (first < 0) continue;
        if (std::max(right, last) - std::min(left, first) + 1 > widest) break;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return count;
}

// How far the content moved up from `prev` to `next`, between static bands of
// `top` and `bottom` rows; none when no shift matches with certainty.
std::optional<int> findShift(const QImage& prev, const QImage& next, int top, int bottom, std::stop_token stop) {
    const int w = next.width();
    const int h = next.height();
    const int body = h - top - bottom;
    if (body <= 32) return std::nullopt;
    const int minimumOverlap = body <= 127 ? 32 : body / 4;
    const int maxShift = body - minimumOverlap;

    // Score every shift on the row signatures: the mean brightness difference
    // when the new frame's content is taken to have moved up by that many rows.
    const std::vector<std::uint8_t> prevSig = signatures(prev);
    const std::vector<std::uint8_t> nextSig = signatures(next);
    std::vector<std::pair<int, double>> scores;
    scores.reserve(std::size_t(maxShift));
    for (int s = 1; s <= maxShift; ++s) {
        if (s % 32 == 0) checkStop(stop);
        const int end = h - bottom - s;
        const int range = end - top;
        const int step = range >= 64 ? range / 64 : 1;
        std::int64_t sum = 0;
        std::int64_t rows = 0;
        for (int r = top; r < end; r += step) {
            const std::uint8_t* a = prevSig.data() + std::size_t(r + s) * signatureSamples;
            const std::uint8_t* c = nextSig.data() + std::size_t(r) * signatureSamples;
            for (int j = 0; j < signatureSamples; ++j) sum += std::abs(int(a[j]) - int(c[j]));
            ++rows;
        }
        scores.emplace_back(s, double(sum) / double(signatureSamples * rows));
    }
    std::stable_sort(scores.begin(), scores.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
    const double bestScore = scores.front().second;
    if (!(bestScore < 1.5)) return std::nullopt;

    // The signatures sample a few columns and can score a wrong shift exactly
    // as the true one (lines that differ only in a few digits): every shift
    // that scores close to the best goes through the pixel check, and the one
    // that matches best is taken, unless another shift further away matches
    // about as well (repeating content).
    // The shift with the most identical rows is checked first: once an exact
    // match is known, the others stop counting at the first few differences.
    std::vector<std::pair<int, int>> candidates;  // shift, identical rows
    {
        const std::vector<std::uint64_t> prevRows = rowHashes(prev);
        const std::vector<std::uint64_t> nextRows = rowHashes(next);
        for (const auto& [candidate, score] : scores) {
            if (score >= bestScore + 2.5) break;
            int identical = 0;
            for (int y = top; y < h - bottom - candidate; ++y) {
                identical += nextRows[std::size_t(y)] == prevRows[std::size_t(y + candidate)];
            }
            candidates.emplace_back(candidate, identical);
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    std::vector<Match> passed;
    std::optional<Match> best;
    for (const auto& [candidate, identical] : candidates) {
        checkStop(stop);
        const std::int64_t samples = comparedSamples(w, h, candidate, top, bottom);
        if (samples == 0) continue;
        // Only a shift that could beat the best or rival it is counted out.
        double allowed = refusedRatio;
        if (best) allowed = std::min(allowed, rivalRatio(*best));
        const auto limit = std::int64_t(allowed * double(samples));
        const std::int64_t count = mismatches(prev, next, candidate, top, bottom, limit);
        if (count > limit || !(double(count) < refusedRatio * double(samples))) continue;
        const Match match{candidate, count, samples};
        // Two exact matches far apart: nothing can tell them apart.
        for (const Match& other : passed) {
            if (count == 0 && other.mismatches == 0 && std::abs(other.shift - candidate) >= 3) {
                return std::nullopt;
            }
        }
        passed.push_back(match);
        if (!best || match.ratio() < best->ratio()) best = match;
    }
    if (!best) return std::nullopt;
    for (const Match& other : passed) {
        if (std::abs(other.shift - best->shift) >= 3 && other.ratio() <= rivalRatio(*best)) {
            return std::nullopt;
        }
    }
    if (!hasStructure(next, top, h - bottom - best->shift)) return std::nullopt;
    return best->shift;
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
    checkStop(stop);
    QImage frame = decodeFrame(png, limits_.maxPixels);
    const int w = frame.width();
    const int h = frame.height();
    const std::size_t rowBytes = std::size_t(w) * pixelBytes;

    if (!composite_) {
        checkLimit(w, h, 1);
        auto composite = std::make_unique<Composite>();
        composite->width = w;
        composite->height = h;
        composite->capacityRows = int(std::min<std::int64_t>(limits_.maxHeight, limits_.maxPixels / w));
        composite->data =
            std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(composite->capacityRows) * rowBytes);
        std::memcpy(composite->data.get(), frame.constBits(), std::size_t(h) * rowBytes);
        composite_ = std::move(composite);
        previous_ = std::move(frame);
        count_ = 1;
        return {count_, w, h, h};
    }

    if (w != previous_.width() || h != previous_.height()) fail(ScrollStitchError::Code::dimensionsChanged);
    if (std::memcmp(frame.constBits(), previous_.constBits(), std::size_t(h) * rowBytes) == 0) {
        return {count_, w, composite_->height, 0};
    }

    // Static bands: rows at the top and bottom that did not move.
    const int n = identicalEdge(previous_, frame, true);
    const int b = identicalEdge(previous_, frame, false);
    const int steady = steadyBottom(previous_, frame);
    if (n > h / 4 || b > h / 4) fail(ScrollStitchError::Code::noReliableOverlap);
    Insets insets{n, b};
    if (insets_) {
        if (n < insets_->top || steady < insets_->bottom) fail(ScrollStitchError::Code::noReliableOverlap);
        insets = *insets_;
    }
    // A footer whose only change is one small patch (a text cursor drawn
    // filled in one frame and hollow in the next) is held still too, when
    // the content does not match otherwise.
    std::optional<int> found = findShift(previous_, frame, insets.top, insets.bottom, stop);
    if (!found && !insets_ && steady > insets.bottom && steady <= h / 4) {
        insets.bottom = steady;
        found = findShift(previous_, frame, insets.top, insets.bottom, stop);
    }
    if (!found) fail(ScrollStitchError::Code::noReliableOverlap);
    const int shift = *found;

    const int newHeight = composite_->height + shift;
    checkLimit(w, newHeight, std::int64_t(count_) + 1);
    checkStop(stop);

    // The old footer is replaced by the newly revealed rows and the new footer.
    const int keep = composite_->height - insets.bottom;
    const int copied = shift + insets.bottom;
    std::memcpy(composite_->row(keep), frame.constBits() + std::size_t(h - copied) * rowBytes,
                std::size_t(copied) * rowBytes);
    composite_->height = newHeight;
    previous_ = std::move(frame);
    insets_ = insets;
    ++count_;
    return {count_, w, newHeight, shift};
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
