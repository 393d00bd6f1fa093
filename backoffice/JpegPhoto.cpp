#include "backoffice/JpegPhoto.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back to the call that started the work.
struct TJpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<TJpegError*>(info->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

// The error manager of one decode or encode: errors jump, warnings stay quiet.
jpeg_error_mgr* JpegErrors(TJpegError& err) {
    jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegQuiet;
    return &err.mgr;
}

double RoundHalfEven(double v) {
    double r = std::round(v);
    if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v / 2.0);
    return r;
}

// Decodes into `out`; false on any error. Only plain data lives between
// setjmp and the library's calls.
bool DecodeInto(const unsigned char* data, unsigned long size, QImage& out) {
    jpeg_decompress_struct info;
    TJpegError err;
    info.err = JpegErrors(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    jpeg_read_header(&info, TRUE);
    const double bytes = static_cast<double>(info.image_width) * info.image_height * 4;
    if (info.image_width == 0 || info.image_height == 0 || bytes > kPictureAllocationLimitMB * 1048576.0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_RGB888);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool EncodeInto(const QImage& rgb, int quality, unsigned char** buffer, unsigned long* size) {
    jpeg_compress_struct info;
    TJpegError err;
    info.err = JpegErrors(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = static_cast<JDIMENSION>(rgb.width());
    info.image_height = static_cast<JDIMENSION>(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info); // a JFIF header first
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

bool IsJfif(std::string_view bytes) {
    static const unsigned char kJfif[10] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
    return bytes.size() >= 10 && std::memcmp(bytes.data(), kJfif, 10) == 0;
}

QImage DecodeJpeg(std::string_view bytes) {
    QImage image;
    if (bytes.size() < 4 || !DecodeInto(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), image))
        return {};
    return image;
}

std::string EncodeJpeg(const QImage& image, int quality) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = !rgb.isNull() && EncodeInto(rgb, quality, &buffer, &size);
    std::string out = ok ? std::string(reinterpret_cast<const char*>(buffer), size) : std::string();
    std::free(buffer);
    return out;
}

QRect PictureTarget(int width, int height, int baseWidth, int baseHeight) {
    const double ratio = static_cast<double>(width) / height;
    // Compared with the photo's own shape: a square picture is wider than a
    // portrait photo and keeps its sides.
    if (ratio > static_cast<double>(baseWidth) / baseHeight) {
        const int h = static_cast<int>(RoundHalfEven(baseWidth / ratio));
        return QRect(0, (baseHeight - h) / 2, baseWidth, h);
    }
    const int w = static_cast<int>(RoundHalfEven(ratio * baseHeight));
    return QRect((baseWidth - w) / 2, 0, w, baseHeight);
}

TPhotoPicture LoadPhotoFile(const std::string& fileName, int baseWidth, int baseHeight, QColor background) {
    QFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::ReadOnly)) throw EPictureError("Cannot open file \"" + fileName + "\"");
    const QByteArray head = file.peek(2);
    QImage picture;
    if (head.size() == 2 && static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) == 0xD8) {
        if (file.size() > kPictureAllocationLimitMB * 1048576LL) throw EPictureError("Picture file too large");
        const QByteArray all = file.readAll();
        const std::string bytes(all.constData(), static_cast<std::size_t>(all.size()));
        picture = DecodeJpeg(bytes);
        if (picture.isNull()) throw EPictureError("JPEG error in \"" + fileName + "\"");
        // Only what the photo control shows may go in unchanged: a JFIF JPEG.
        if (picture.width() == baseWidth && picture.height() == baseHeight && IsJfif(bytes)) return {bytes, picture};
    } else {
        QImageReader reader(&file);
        reader.setAllocationLimit(kPictureAllocationLimitMB);
        picture = reader.read();
        if (picture.isNull())
            throw EPictureError("Unknown picture file extension or format: " + reader.errorString().toStdString());
    }
    QImage photo(baseWidth, baseHeight, QImage::Format_RGB32);
    photo.fill(background);
    {
        QPainter p(&photo);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(PictureTarget(picture.width(), picture.height(), baseWidth, baseHeight), picture);
    }
    std::string jpeg = EncodeJpeg(photo, kPhotoQuality);
    if (jpeg.empty()) throw EPictureError("JPEG error while writing the photo");
    return {jpeg, DecodeJpeg(jpeg)};
}
