/*
 * Checks how outside images are read and turned into a normalised PNG. Bytes made by the fixtures
 * go through ImageImport::normalize; the result is decoded again and sampled at chosen pixels,
 * since a JPEG cannot be compared byte for byte. Refusals are expected as invalidImage, while
 * files that may not be opened at all give a FileError from readFile. The size limits are tested
 * with headers and sparse files, so no huge image has to be built.
 */
#include "fixtures.h"

#include "storage/capture_storage.h"
#include "storage/image_import.h"
#include "storage/image_storage_error.h"
#include "storage/png_codec.h"
#include "util/fs.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillstone;

namespace {

// True only for the invalidImage code. Success and other storage codes give false, and exceptions
// of other types leave the function, so a refusal for the wrong reason does not pass.
bool refused(const QByteArray& bytes) {
    try {
        ImageImport::normalize(bytes);
    } catch (const ImageStorageError& error) {
        return error.code() == ImageStorageError::Code::invalidImage;
    }
    return false;
}

// The pixel at (x, y) of a normalised PNG, as RGB.
std::array<int, 3> pixel(const DecodedPixels& p, int x, int y) {
    // Rows follow each other without padding: in an image 40 wide with 3 channels, (5, 5) starts
    // at (5 * 40 + 5) * 3 = 615. Needs at least three channels and a point inside the image.
    const unsigned char* q = p.data.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * static_cast<std::size_t>(p.channels);
    return {q[0], q[1], q[2]};
}

// JPEG is lossy, so each channel may be off by up to 24. Pure red and black differ by 255 in the
// red channel and cannot be confused.
bool near(std::array<int, 3> a, std::array<int, 3> b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 24) return false;
    return true;
}

}  // namespace

TEST(ImageImport, RefusesWhatIsNotOneCompletePngOrJpegWithinTheLimits) {
    const QByteArray jpeg = fixtures::jpeg(32, 16);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The header-only PNGs state 10,000 x 10,001 = 100,010,000 pixels and 32,768 x 3,052 =
    // 100,007,936, both just over 100,000,000. The one with 32,769 x 1 has a tiny area and stands
    // for a side that is too long.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"GIF", fixtures::gif()},
        {"truncated JPEG", jpeg.left(jpeg.size() * 2 / 3)},
        {"JPEG without its end marker", jpeg.left(jpeg.size() - 2)},
        {"animated PNG", fixtures::craftedPng(8, 8, false, fixtures::chunk("acTL", QByteArray(8, '\0')))},
        {"truncated PNG", fixtures::gradientPng(16, 16).chopped(10)},
        {"10,000 x 10,001 PNG", fixtures::signature() + fixtures::ihdr(10000, 10001, 1, 0) + fixtures::chunk("IEND", {})},
        {"32,769 x 1 PNG", fixtures::signature() + fixtures::ihdr(32769, 1) + fixtures::chunk("IEND", {})},
        {"32,768 x 3,052 PNG", fixtures::signature() + fixtures::ihdr(32768, 3052, 1, 0) + fixtures::chunk("IEND", {})},
        {"text", QByteArray("hello")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(refused(c.bytes));
    }
    // 268,435,457 is 256 MiB plus one byte.
    EXPECT_TRUE(refused(QByteArray(268'435'457, '\xff')));
}

// A JPEG whose header states more than 100,000,000 pixels is refused from its
// header, before the pixels (3 bytes each) are allocated and decoded.
TEST(ImageImport, JpegOverTheAreaIsRefusedBeforeDecoding) {
    QByteArray jpeg = fixtures::jpeg(16, 16);
    // Looks for the frame header that holds the image size, first the baseline marker and then the
    // progressive one.
    qsizetype frame = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    if (frame < 0) frame = jpeg.indexOf(QByteArray("\xff\xc2", 2));
    ASSERT_GT(frame, 0);
    const auto setSides = [&](int width, int height) {
        QByteArray bytes = jpeg;
        // After the two marker bytes come two length bytes and one precision byte, so the height
        // starts at offset 5 and the width at 7, high byte first. A height of 10000 is written as
        // 27 10 in hexadecimal.
        bytes[frame + 5] = static_cast<char>(height >> 8);
        bytes[frame + 6] = static_cast<char>(height & 0xff);
        bytes[frame + 7] = static_cast<char>(width >> 8);
        bytes[frame + 8] = static_cast<char>(width & 0xff);
        return bytes;
    };
    // Writing the true sides back must change nothing, which shows that the offsets hit the right
    // fields before the refusal below is relied on.
    EXPECT_EQ(ImageImport::normalize(setSides(16, 16)).type, QStringLiteral("public.jpeg"));
    const QByteArray overArea = setSides(10001, 10000);
    EXPECT_TRUE(refused(overArea));
    // Decoding 10001 x 10000 pixels at 3 bytes each would take about 286 MB, so staying below 100
    // shows that the pixels were not allocated. The exception thrown in the child is swallowed by
    // the helper.
    EXPECT_LT(fixtures::extraPeakMegabytes([&] { ImageImport::normalize(overArea); }), 100);
}

TEST(ImageImport, ReencodesPngAndJpegTakingTheTypeFromTheBytes) {
    const QByteArray png = fixtures::gradientPng(40, 30, 5);
    const ImageImport::Normalized fromPng = ImageImport::normalize(png);
    EXPECT_EQ(fromPng.type, QStringLiteral("public.png"));
    const DecodedPixels a = *pngcodec::decode(png);
    const DecodedPixels b = *pngcodec::decode(fromPng.png);
    // Pixels are compared and not file bytes, because encoding the same image again may well give
    // a different PNG stream.
    EXPECT_EQ(a.data, b.data);  // lossless

    const ImageImport::Normalized fromJpeg = ImageImport::normalize(fixtures::jpeg(40, 30));
    EXPECT_EQ(fromJpeg.type, QStringLiteral("public.jpeg"));
    const ImageAsset asset = CaptureStorage::inspect(fromJpeg.png, QStringLiteral("x"));
    EXPECT_EQ(asset.width, 40);
    EXPECT_EQ(asset.height, 30);
    const DecodedPixels decoded = *pngcodec::decode(fromJpeg.png);
    // The colours meet at x = 20. The samples at 5 and 35 keep well away from that edge, where
    // JPEG compression blends them.
    EXPECT_TRUE(near(pixel(decoded, 5, 5), {255, 0, 0}));
    EXPECT_TRUE(near(pixel(decoded, 35, 5), {0, 0, 0}));
}

TEST(ImageImport, AppliesTheExifOrientation) {
    // The red half is on the left as stored; each orientation says where it shows.
    struct Case {
        int orientation;
        int width, height;
        int redX, redY;  // a pixel that must be red after orientation
        int darkX, darkY;
    };
    // Orientation 2 mirrors the image and 3 turns it by half, so red moves to the right.
    // Orientation 6 turns it clockwise, which swaps the sides to 20 x 40 and brings the red left
    // half to the top; 8 turns it the other way and puts red at the bottom.
    const std::vector<Case> cases = {
        {1, 40, 20, 5, 10, 35, 10}, {2, 40, 20, 35, 10, 5, 10}, {3, 40, 20, 35, 10, 5, 10},
        {6, 20, 40, 10, 5, 10, 35}, {8, 20, 40, 10, 35, 10, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const ImageImport::Normalized result = ImageImport::normalize(fixtures::jpeg(40, 20, false, c.orientation));
        const DecodedPixels decoded = *pngcodec::decode(result.png);
        EXPECT_EQ(decoded.width, c.width);
        EXPECT_EQ(decoded.height, c.height);
        EXPECT_TRUE(near(pixel(decoded, c.redX, c.redY), {255, 0, 0}));
        EXPECT_TRUE(near(pixel(decoded, c.darkX, c.darkY), {0, 0, 0}));
    }
}

// The fixture stores inverted ink values, so the left half is 255, 0, 0, 255: no cyan, full
// magenta and yellow, no black. Read without undoing the inversion, that half would have full
// black ink and the red check would fail.
TEST(ImageImport, ConvertsCmykJpegToRgb) {
    const ImageImport::Normalized result = ImageImport::normalize(fixtures::jpeg(32, 8, true));
    const DecodedPixels decoded = *pngcodec::decode(result.png);
    EXPECT_EQ(decoded.width, 32);
    EXPECT_TRUE(near(pixel(decoded, 3, 3), {255, 0, 0}));
    EXPECT_TRUE(near(pixel(decoded, 28, 3), {0, 0, 0}));
}

TEST(ImageImport, ReadsOnlyRegularFilesAndNeverMoreThanTheLimitPlusOne) {
    fixtures::TempDir dir;
    const QByteArray gifBytes = fixtures::gif();
    const QString gifNamedPng = dir.file(QStringLiteral("picture.png"));
    fixtures::writeFile(gifNamedPng, gifBytes);
    // readFile hands back the bytes without looking at the content or the extension; it is
    // normalize that refuses the GIF.
    EXPECT_EQ(ImageImport::readFile(gifNamedPng), gifBytes);
    EXPECT_TRUE(refused(ImageImport::readFile(gifNamedPng)));

    const QString fifo = dir.file(QStringLiteral("fifo.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Nobody writes to this pipe, so a plain blocking open for reading would hang the whole test
    // run.
    EXPECT_THROW(ImageImport::readFile(fifo), FileError);  // and does not block

    const QString link = dir.file(QStringLiteral("link.png"));
    const QString real = dir.file(QStringLiteral("real.png"));
    fixtures::writeFile(real, fixtures::gradientPng(4, 4));
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(link).constData()), 0);
    // The link leads to a valid PNG, so it is refused for being a link and not for its content.
    EXPECT_THROW(ImageImport::readFile(link), FileError);

    // A sparse file one byte over the limit is refused after reading limit + 1 bytes.
    const QString big = dir.file(QStringLiteral("big.png"));
    {
        // The inner block closes the file before it is read. resize sets the length without
        // writing data, so the file takes up hardly any disk space.
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(268'435'457 + 4096));
    }
    try {
        ImageImport::readFile(big);
        ADD_FAILURE() << "accepted";
    } catch (const ImageStorageError& error) {
        // Too much data is reported as an invalid image, unlike the FileError for the pipe and the
        // link above, so callers can tell the two apart.
        EXPECT_EQ(error.code(), ImageStorageError::Code::invalidImage);
    }
}
