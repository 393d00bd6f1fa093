// Subscribers' photos as the database holds them: JPEG data recognised by
// its first ten bytes, decoded and encoded with libjpeg, and picture files
// of any format the program reads turned into a JPEG of the photo's fixed
// size. Pictures are read with a bound on the memory they may take, so a
// damaged or hostile file cannot exhaust it.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <stdexcept>
#include <string>
#include <string_view>

inline constexpr int kPhotoWidth = 150;
inline constexpr int kPhotoHeight = 200;
inline constexpr int kPhotoQuality = 80;
// The most a picture being read may take, in megabytes.
inline constexpr int kPictureAllocationLimitMB = 128;

// A picture file that cannot be read or holds no picture; the message says which.
class EPictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// FF D8 FF E0 00 10 "JFIF": the start of a JPEG whose first segment is the
// JFIF header of 16 bytes.
bool IsJfif(std::string_view bytes);
// The picture of JPEG data; a null image for data that is no JPEG or would
// pass the memory bound.
QImage DecodeJpeg(std::string_view bytes);
// The picture as a JFIF JPEG at the quality (1..100).
std::string EncodeJpeg(const QImage& image, int quality);

// Where a picture of width x height goes in a photo of base size: one wider
// than the photo's own shape fills its width and is centred vertically, any
// other fills its height and is centred horizontally; the scaled side is
// rounded to the nearest pixel, halves to even.
QRect PictureTarget(int width, int height, int baseWidth, int baseHeight);

struct TPhotoPicture {
    std::string Jpeg; // what goes into the field
    QImage Image;     // what shows
};
// A picture file as a photo: a JFIF JPEG of exactly the base size is taken
// unchanged; any other picture is drawn at PictureTarget into a base-size
// bitmap of `background` and encoded at kPhotoQuality. EPictureError for a
// file that cannot be read or holds no picture.
TPhotoPicture LoadPhotoFile(const std::string& fileName, int baseWidth, int baseHeight, QColor background);
