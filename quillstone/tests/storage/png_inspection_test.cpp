/*
 * Checks which image bytes CaptureStorage::inspect accepts and what it records about them. The
 * inputs are mostly PNGs put together chunk by chunk, so that a case can be off in one chosen
 * respect: a chunk, a checksum, the dimensions or the amount of image data. Selected inputs also
 * go through ImageImport::normalize, which has to agree. The last test measures memory as well as
 * the result.
 */
#include "fixtures.h"

#include "storage/capture_storage.h"
#include "storage/image_import.h"
#include "storage/image_storage_error.h"
#include "util/sha256.h"

#include <gtest/gtest.h>

using namespace quillstone;
using fixtures::chunk;

namespace {

const QString kId = QStringLiteral("0B7C8B8E-3F2A-4C1D-9E6F-5A4B3C2D1E0F");

// A PNG chunk is a four-byte big-endian length, a four-byte type, the data and a CRC. `at` is the
// type's offset, so the length starts at `at - 4` and the CRC at `at + 4 + length`. The type must
// occur in the bytes, and its first occurrence must be the chunk itself.
QByteArray withCorruptCrc(QByteArray png, const char* type) {
    const qsizetype at = png.indexOf(type);
    const auto* p = reinterpret_cast<const unsigned char*>(png.constData() + at - 4);
    const qsizetype length = qsizetype{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
    png[at + 4 + length] = static_cast<char>(png[at + 4 + length] ^ 0x55);
    return png;
}

// Two big-endian numbers: 2 frames and 0 plays, which means endless looping. The explicit size of
// 8 keeps the zero bytes, at which a plain C string would end.
QByteArray acTL() { return chunk("acTL", QByteArray("\0\0\0\x02\0\0\0\0", 8)); }

}  // namespace

TEST(PngInspection, RefusesEverythingButOneCompletePngWithinTheLimits) {
    const QByteArray good = fixtures::craftedPng(16, 8);
    // 256 MiB is 268,435,456 bytes, so this is one byte more. A complete PNG stands at the front
    // and zeros follow it.
    QByteArray oversized(268'435'457, '\0');
    oversized.replace(0, good.size(), good);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The limits are 32,768 pixels a side and 100,000,000 in area; 10,001 x 10,000 is 100,010,000.
    // That size comes twice, the second time with complete image data, so that only the area is
    // left to refuse. An IEND chunk takes 12 bytes (length, type and CRC without data), hence the
    // cut of exactly 12 for "no IEND".
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one byte over the size limit", oversized},
        {"JPEG bytes", fixtures::jpeg(8, 8)},
        {"GIF bytes", fixtures::gif()},
        {"animated PNG (acTL before the image data)", fixtures::craftedPng(16, 8, false, acTL())},
        {"animated PNG (acTL after the image data)", fixtures::craftedPng(16, 8, false, {}, acTL())},
        {"32,769 pixels wide", fixtures::signature() + fixtures::ihdr(32769, 1) + chunk("IEND", {})},
        {"10,001 x 10,000 pixels", fixtures::signature() + fixtures::ihdr(10001, 10000, 1, 0) + chunk("IEND", {})},
        {"truncated", good.left(good.size() - 20)},
        {"last bytes cut off", good.left(good.size() - 1)},
        {"bad CRC in the image data", withCorruptCrc(good, "IDAT")},
        {"bad CRC in an ancillary chunk",
         withCorruptCrc(fixtures::craftedPng(16, 8, false, chunk("tEXt", "Comment\0x")), "tEXt")},
        {"decompression bomb header over a tiny IDAT",
         fixtures::signature() + fixtures::ihdr(30000, 30000, 8, 6) +
             chunk("IDAT", QByteArray::fromHex("789c030000000001")) + chunk("IEND", {})},
        {"header within the limits over too little image data",
         fixtures::signature() + fixtures::ihdr(10000, 10000, 8, 6) +
             chunk("IDAT", QByteArray::fromHex("789c030000000001")) + chunk("IEND", {})},
        {"no IEND", good.left(good.size() - 12)},
        {"10,001 x 10,000 pixels with complete image data", fixtures::craftedPng(10001, 10000, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            CaptureStorage::inspect(c.bytes, kId);
            ADD_FAILURE() << "accepted";
        } catch (const ImageStorageError& error) {
            EXPECT_EQ(error, ImageStorageError(ImageStorageError::Code::invalidImage));
        }
    }
}

// Image data that goes on after the last row is refused, and a long rest is
// refused before libpng inflates it; bytes after the end of the compressed
// stream (padding) are tolerated as before.
TEST(PngInspection, ImageDataBeyondTheLastRowIsRefused) {
    QByteArray rows;  // 16 x 8 RGB, filter byte first
    // A row is 1 + 16 * 3 = 49 bytes, so the eight rows make the 392 bytes that the header calls
    // for.
    for (int y = 0; y < 8; ++y) rows += QByteArray(1, '\0') + QByteArray(48, static_cast<char>(y * 9));
    const auto png = [](const QByteArray& idat) {
        return fixtures::signature() + fixtures::ihdr(16, 8) + chunk("IDAT", idat) + chunk("IEND", {});
    };
    const QByteArray exact = fixtures::zlibCompressed(rows);
    EXPECT_EQ(CaptureStorage::inspect(png(exact), kId).width, 16);
    // The 64 zeros come after the compressed stream has ended, but still inside the IDAT chunk,
    // whose length and CRC cover them.
    EXPECT_EQ(CaptureStorage::inspect(png(exact + QByteArray(64, '\0')), kId).width, 16);

    const QByteArray longRest = fixtures::zlibCompressed(rows + QByteArray(16 << 20, '\0'));
    // 16 MiB of zeros compress to very little. This makes sure that the long case stays long in
    // its compressed form too and does not become a second short one.
    ASSERT_GT(longRest.size(), 8 * 1024);
    for (const QByteArray& idat : {fixtures::zlibCompressed(rows + QByteArray(100, '\0')), longRest}) {
        try {
            CaptureStorage::inspect(png(idat), kId);
            ADD_FAILURE() << "accepted " << idat.size() << " compressed bytes";
        } catch (const ImageStorageError& error) {
            EXPECT_EQ(error, ImageStorageError(ImageStorageError::Code::invalidImage));
        }
        EXPECT_THROW(ImageImport::normalize(png(idat)), ImageStorageError);
    }
}

TEST(PngInspection, RecordsDigestSizeAndTheGivenIdentifier) {
    const QByteArray png = fixtures::gradientPng(37, 21);
    // One identifier is a UUID and the other a plain word; both come back as given, and the digest
    // depends on the bytes alone.
    const ImageAsset a = CaptureStorage::inspect(png, kId);
    const ImageAsset b = CaptureStorage::inspect(png, QStringLiteral("anything"));
    EXPECT_EQ(a.id, kId);
    EXPECT_EQ(b.id, QStringLiteral("anything"));
    EXPECT_EQ(a.sha256, b.sha256);
    EXPECT_EQ(a.sha256, Sha256::hex(png));
    EXPECT_EQ(a.sha256.size(), 64);
    EXPECT_EQ(a.width, 37);
    EXPECT_EQ(a.height, 21);
    EXPECT_EQ(a.byteCount, png.size());
    EXPECT_EQ(a.status, AssetStatus::pending);
}

TEST(PngInspection, AcceptsTheLargestAreaAndSide) {
    // 10,000 x 10,000 and 32,768 x 1 sit exactly on the limits.
    EXPECT_EQ(CaptureStorage::inspect(fixtures::craftedPng(10000, 10000, true), kId).width, 10000);
    // One pixel more on this side, or one more column in the square above, is among the refused
    // cases.
    EXPECT_EQ(CaptureStorage::inspect(fixtures::craftedPng(32768, 1), kId).width, 32768);
}

TEST(PngInspection, AcceptsAncillaryChunksWhoseCrcHolds) {
    // The explicit length of 8 keeps the zero byte that separates the keyword from the text.
    const QByteArray withText = fixtures::craftedPng(4, 4, false, chunk("tEXt", QByteArray("Title\0ok", 8)));
    EXPECT_EQ(CaptureStorage::inspect(withText, kId).width, 4);
}

TEST(PngInspection, CompressedTextChunksAreNotInflatedIntoMemory) {
    // Each zTXt chunk is 8 KB on disk and 8 MB inflated; 100 of them would
    // otherwise be kept in memory at once.
    const QByteArray text = QByteArray("Comment\0\0", 9) + fixtures::zlibCompressed(QByteArray(7'900'000, 'a'));
    QByteArray chunks;
    // Kept together, the inflated texts would take about 790 MB. The bound of 200 MB below leaves
    // room for a few at a time but not for all.
    for (int i = 0; i < 100; ++i) chunks += chunk("zTXt", text);
    const QByteArray png = fixtures::craftedPng(16, 8, false, chunks);
    // Holds the premise of the test: the file itself is small, so a high peak could only come from
    // inflating.
    ASSERT_LT(png.size(), 1'000'000);
    EXPECT_EQ(CaptureStorage::inspect(png, kId).width, 16);
    EXPECT_EQ(ImageImport::normalize(png).type, QStringLiteral("public.png"));

    const long inspecting = fixtures::extraPeakMegabytes([&] { CaptureStorage::inspect(png, kId); });
    EXPECT_LT(inspecting, 200);
    const long importing = fixtures::extraPeakMegabytes([&] { ImageImport::normalize(png); });
    EXPECT_LT(importing, 200);
}
