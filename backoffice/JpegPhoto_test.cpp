#include "backoffice/JpegPhoto.h"

#include "tests/support/TempDir.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

QImage Solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// A JPEG whose first segment is an EXIF APP1 block, as cameras write them:
// the JFIF header of an encoded picture swapped for one.
std::string AsExif(const std::string& jfif) {
    const std::string app1 = std::string("\xFF\xE1\x00\x10", 4) + std::string("Exif\0\0", 6) + std::string(8, '\0');
    return jfif.substr(0, 2) + app1 + jfif.substr(20);
}

TEST(JpegPhoto, TheFirstTenBytesTellAJfifJpeg) {
    const std::string jfif = EncodeJpeg(Solid(8, 8, Qt::red), 80);
    EXPECT_TRUE(IsJfif(jfif));
    EXPECT_FALSE(IsJfif(AsExif(jfif)));
    EXPECT_FALSE(IsJfif(""));
    EXPECT_FALSE(IsJfif(jfif.substr(0, 9)));
    EXPECT_FALSE(IsJfif(std::string("\x89PNG\r\n\x1A\n\0\0", 10)));
    EXPECT_FALSE(DecodeJpeg(AsExif(jfif)).isNull()); // a JPEG all the same
    EXPECT_TRUE(DecodeJpeg("not a jpeg at all").isNull());
    EXPECT_TRUE(DecodeJpeg(jfif.substr(0, jfif.size() / 2)).isNull() ||
                DecodeJpeg(jfif.substr(0, jfif.size() / 2)).width() == 8); // truncated: refused or partly read
}

TEST(JpegPhoto, PicturesAreFittedByTheirShapeAgainstThePhotos) {
    struct Case {
        int w, h;
        QRect target;
    } cases[] = {
        {300, 200, QRect(0, 50, 150, 100)}, // landscape: full width, centred vertically
        {100, 400, QRect(50, 0, 50, 200)},  // portrait: full height, centred horizontally
        {5, 16, QRect(44, 0, 62, 200)},     // 62.5 rounds to the even 62
        {200, 200, QRect(0, 25, 150, 150)}, // square: wider than the photo, keeps its sides
        {180, 200, QRect(0, 16, 150, 167)}, // 0.9: between square and the photo's shape
        {150, 200, QRect(0, 0, 150, 200)},  // the photo's own shape
        {3, 4, QRect(0, 0, 150, 200)},
    };
    for (const Case& c : cases) EXPECT_EQ(PictureTarget(c.w, c.h, 150, 200), c.target) << c.w << "x" << c.h;
}

TEST(JpegPhoto, AHugePictureIsRefusedWithoutTakingItsMemory) {
    std::string jpeg = EncodeJpeg(Solid(16, 16, Qt::blue), 80);
    // The frame header's height and width: 60000 x 60000.
    std::size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    jpeg[sof + 5] = jpeg[sof + 7] = static_cast<char>(0xEA);
    jpeg[sof + 6] = jpeg[sof + 8] = static_cast<char>(0x60);
    EXPECT_TRUE(DecodeJpeg(jpeg).isNull());
    TTempDir dir;
    WriteFileBytes(dir.File("huge.jpg"), jpeg);
    EXPECT_THROW(LoadPhotoFile(dir.File("huge.jpg"), 150, 200, Qt::white), EPictureError);
}

} // namespace
