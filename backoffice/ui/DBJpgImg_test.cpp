// The photo control on subscribers of a test database.
#include "backoffice/ui/DBJpgImg.h"

#include "backoffice/JpegPhoto.h"
#include "tests/support/Render.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QColor kBackground(0, 0, 255);
const QColor kPicture(255, 0, 0);

bool Near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 48 && std::abs(a.green() - b.green()) < 48 && std::abs(a.blue() - b.blue()) < 48;
}

QImage Solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// A subscriber with a photo column, and the control on a dataset over it.
class Photo : public ::testing::Test {
protected:
    void SetUp() override {
        SharedTestDatabase().Connect(db);
        for (const char* sql : {"DELETE FROM Members", "DELETE FROM Accounts",
                                "UPDATE OR INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'T') MATCHING (TypeID)",
                                "INSERT INTO Accounts (AccID, AccType) VALUES (1, 1)",
                                "INSERT INTO Members (PersonID, AccID, AccMemID, Name) VALUES (100, 1, 0, 'A')"})
            ExecuteCommitted(db, sql);
        ds.SelectSQL = "SELECT PersonID, AbonImage FROM Members WHERE PersonID = 100";
        ds.ModifySQL = "UPDATE Members SET AbonImage = :AbonImage WHERE PersonID = :OLD_PersonID";
        ds.Open();
        image.SetDataSet(&ds);
        image.SetDataField("AbonImage");
        image.SetColor(kBackground);
        image.SetStretch(true);
    }

    std::string Stored() { return ds.FieldByName("AbonImage").AsString(); }

    // The control showing the photo read back from the database.
    QImage Reloaded() {
        trn.Commit();
        ds.Close();
        ds.Open();
        return image.grab().toImage();
    }

    TTempDir dir;
    TIBDatabase db;
    TIBTransaction trn{db, kTpbReadCommitted};
    TIBDataSet ds{&trn};
    TDBJPGImage image;
};

TEST_F(Photo, AJfifJpegOfThePhotosSizeIsStoredByteForByte) {
    const std::string jpeg = EncodeJpeg(Solid(150, 200, kPicture), 95);
    WriteFileBytes(dir.File("exact.jpg"), jpeg);
    ds.Edit();
    image.LoadPicture(dir.File("exact.jpg"));
    EXPECT_EQ(Stored(), jpeg);
    ASSERT_TRUE(ds.Post());
    QImage shown = Reloaded();
    EXPECT_TRUE(image.PhotoPresent());
    EXPECT_TRUE(Near(shown.pixelColor(75, 100), kPicture));
}

TEST_F(Photo, OtherPicturesAreFittedIntoThePhotoOnItsBackground) {
    struct Sample {
        int x, y;
        bool picture;
    };
    struct Case {
        int w, h;
        const char* format;
        std::vector<Sample> samples;
    } cases[] = {
        {300, 200, "PNG", {{75, 20, false}, {75, 100, true}, {75, 180, false}, {3, 100, true}}},
        {100, 400, "BMP", {{20, 100, false}, {75, 100, true}, {130, 100, false}, {75, 3, true}}},
        {5, 16, "PNG", {{36, 100, false}, {75, 100, true}, {114, 100, false}}},
        {200, 200, "JPEG", {{3, 100, true}, {146, 100, true}, {75, 10, false}, {75, 190, false}}},
    };
    for (const Case& c : cases) {
        const std::string file = dir.File("picture." + std::string(c.format).substr(0, 3));
        ASSERT_TRUE(Solid(c.w, c.h, kPicture).save(QString::fromStdString(file), c.format));
        ds.Edit();
        image.LoadPicture(file);
        const std::string stored = Stored();
        EXPECT_TRUE(IsJfif(stored)) << c.w << "x" << c.h;
        const QImage decoded = DecodeJpeg(stored);
        ASSERT_EQ(decoded.size(), QSize(150, 200)) << c.w << "x" << c.h;
        for (const Sample& s : c.samples)
            EXPECT_TRUE(Near(decoded.pixelColor(s.x, s.y), s.picture ? kPicture : kBackground))
                << c.w << "x" << c.h << " at " << s.x << "," << s.y;
        ASSERT_TRUE(ds.Post());
    }
}

TEST_F(Photo, AnExifJpegIsStoredAsJfifAndShowsAfterReloading) {
    std::string jfif = EncodeJpeg(Solid(150, 200, kPicture), 90);
    const std::string exif =
        jfif.substr(0, 2) + std::string("\xFF\xE1\x00\x10", 4) + std::string("Exif\0\0", 6) + std::string(8, '\0') +
        jfif.substr(20);
    WriteFileBytes(dir.File("camera.jpg"), exif);
    ds.Edit();
    image.LoadPicture(dir.File("camera.jpg"));
    EXPECT_NE(Stored(), exif);
    EXPECT_TRUE(IsJfif(Stored()));
    ASSERT_TRUE(ds.Post());
    QImage shown = Reloaded();
    EXPECT_TRUE(image.PhotoPresent());
    EXPECT_TRUE(Near(shown.pixelColor(75, 100), kPicture));
}

TEST_F(Photo, NothingToShowPaintsTheBackgroundAndABadFileChangesNothing) {
    EXPECT_FALSE(image.PhotoPresent()); // NULL
    EXPECT_EQ(image.grab().toImage().pixelColor(75, 100), kBackground);
    // Something in the field that is no JFIF JPEG shows nothing either.
    ds.Edit();
    ds.FieldByName("AbonImage").SetAsString("GIF89a and so on");
    EXPECT_FALSE(image.PhotoPresent());

    WriteFileBytes(dir.File("notes.jpg"), "not a picture");
    EXPECT_THROW(image.LoadPicture(dir.File("notes.jpg")), EPictureError);
    EXPECT_THROW(image.LoadPicture(dir.File("missing.png")), EPictureError);
    EXPECT_THROW(image.LoadPicture(dir.File("notes.txt")), EPictureError);
    EXPECT_EQ(Stored(), "GIF89a and so on");
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    ds.Cancel();

    // Browsing: the picture shows but the field is not written.
    ASSERT_TRUE(Solid(40, 40, kPicture).save(QString::fromStdString(dir.File("small.png"))));
    image.LoadPicture(dir.File("small.png"));
    EXPECT_TRUE(image.PhotoPresent());
    EXPECT_TRUE(ds.FieldByName("AbonImage").IsNull());
    EXPECT_TRUE(IsJfif(image.Jpeg()));
}

TEST_F(Photo, UnstretchedPhotosAreCentredOrAtTheTopLeft) {
    ds.Edit();
    const std::string jpeg = EncodeJpeg(Solid(150, 200, kPicture), 95);
    ds.FieldByName("AbonImage").SetAsString(jpeg);
    image.SetStretch(false);
    image.resize(250, 260);
    QImage centred = image.grab().toImage();
    EXPECT_TRUE(Near(centred.pixelColor(45, 25), kBackground)); // (250 - 150) / 2 = 50 to the left
    EXPECT_TRUE(Near(centred.pixelColor(55, 35), kPicture));
    image.SetCenter(false);
    QImage corner = image.grab().toImage();
    EXPECT_TRUE(Near(corner.pixelColor(5, 5), kPicture));
    EXPECT_TRUE(Near(corner.pixelColor(200, 100), kBackground));
    image.SetStretch(true);
    RenderToPng(image, "TDBJPGImage");
}

} // namespace
