#include "fixtures.h"

#include "storage/capture_storage.h"
#include "storage/image_storage_error.h"
#include "util/sha256.h"

#include <gtest/gtest.h>

using namespace quillstone;
using fixtures::chunk;

namespace {

const QString kId = QStringLiteral("0B7C8B8E-3F2A-4C1D-9E6F-5A4B3C2D1E0F");

QByteArray withCorruptCrc(QByteArray png, const char* type) {
    const qsizetype at = png.indexOf(type);
    const auto* p = reinterpret_cast<const unsigned char*>(png.constData() + at - 4);
    const qsizetype length = qsizetype{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
    png[at + 4 + length] = static_cast<char>(png[at + 4 + length] ^ 0x55);
    return png;
}

QByteArray acTL() { return chunk("acTL", QByteArray("\0\0\0\x02\0\0\0\0", 8)); }

}  // namespace

TEST(PngInspection, RefusesEverythingButOneCompletePngWithinTheLimits) {
    const QByteArray good = fixtures::craftedPng(16, 8);
    QByteArray oversized(268'435'457, '\0');
    oversized.replace(0, good.size(), good);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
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

TEST(PngInspection, RecordsDigestSizeAndTheGivenIdentifier) {
    const QByteArray png = fixtures::gradientPng(37, 21);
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
    EXPECT_EQ(CaptureStorage::inspect(fixtures::craftedPng(32768, 1), kId).width, 32768);
}

TEST(PngInspection, AcceptsAncillaryChunksWhoseCrcHolds) {
    const QByteArray withText = fixtures::craftedPng(4, 4, false, chunk("tEXt", QByteArray("Title\0ok", 8)));
    EXPECT_EQ(CaptureStorage::inspect(withText, kId).width, 4);
}
