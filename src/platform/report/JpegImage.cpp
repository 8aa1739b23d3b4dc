// JPEG decoding for the report pictures through libjpeg-turbo: grey and colour images, CMYK ones
// (as written by Adobe programs, with inverted values) converted to RGB. A picture larger than
// JpegImageMaxSide on a side or JpegImageMaxPixels in all, and data cut short, give no image.
#include "platform/report/Report.h"

#include <QLoggingCategory>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace velmora::platform::report {

namespace {

Q_LOGGING_CATEGORY(lcJpegImage, "velmora.report.jpeg")

// Far beyond any logo or signature a certificate prints (a damaged header claiming 20000 x 20000
// would ask for 1.2 GB before the first row is read).
constexpr unsigned JpegImageMaxSide = 8000;
constexpr unsigned long long JpegImageMaxPixels = 64ull * 1024 * 1024;

struct TJpegImageErrorManager {
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
    bool Truncated = false;
};

// libjpeg reports data that ends early as a warning and fills the rest of the image with grey.
void JpegImageEmitMessage(j_common_ptr AInfo, int AMessageLevel)
{
    auto* manager = reinterpret_cast<TJpegImageErrorManager*>(AInfo->err);
    if (AMessageLevel < 0 && AInfo->err->msg_code == JWRN_JPEG_EOF)
        manager->Truncated = true;
}

void JpegImageErrorExit(j_common_ptr AInfo)
{
    auto* manager = reinterpret_cast<TJpegImageErrorManager*>(AInfo->err);
    std::longjmp(manager->Jump, 1);
}

void JpegImageSilentMessage(j_common_ptr) {}

// The two functions that call setjmp hold no object with a destructor, so a longjmp out of libjpeg
// skips none; the image and the row buffer live in the caller.
bool JpegImageReadHeader(const QByteArray& AData, jpeg_decompress_struct& AInfo, TJpegImageErrorManager& AErrors)
{
    AInfo.err = jpeg_std_error(&AErrors.Base);
    AErrors.Base.error_exit = JpegImageErrorExit;
    AErrors.Base.output_message = JpegImageSilentMessage;
    AErrors.Base.emit_message = JpegImageEmitMessage;
    jpeg_create_decompress(&AInfo);
    if (setjmp(AErrors.Jump) != 0)
        return false;
    jpeg_mem_src(&AInfo, reinterpret_cast<const unsigned char*>(AData.constData()),
                 static_cast<unsigned long>(AData.size()));
    if (jpeg_read_header(&AInfo, TRUE) != JPEG_HEADER_OK)
        return false;
    // Checked before the decompressor allocates anything for the picture.
    const unsigned long long pixels =
        static_cast<unsigned long long>(AInfo.image_width) * static_cast<unsigned long long>(AInfo.image_height);
    if (AInfo.image_width > JpegImageMaxSide || AInfo.image_height > JpegImageMaxSide || pixels > JpegImageMaxPixels) {
        qCWarning(lcJpegImage, "JPEG picture of %u x %u pixels refused (at most %u x %u)", AInfo.image_width,
                  AInfo.image_height, JpegImageMaxSide, JpegImageMaxSide);
        return false;
    }
    const bool cmyk = AInfo.jpeg_color_space == JCS_CMYK || AInfo.jpeg_color_space == JCS_YCCK;
    AInfo.out_color_space = cmyk ? JCS_CMYK : (AInfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB);
    jpeg_start_decompress(&AInfo);
    return true;
}

bool JpegImageReadPixels(jpeg_decompress_struct& AInfo, TJpegImageErrorManager& AErrors, unsigned char* ARow,
                         QImage* AImage)
{
    if (setjmp(AErrors.Jump) != 0)
        return false;
    const int width = static_cast<int>(AInfo.output_width);
    const int components = AInfo.output_components;
    while (AInfo.output_scanline < AInfo.output_height) {
        const int y = static_cast<int>(AInfo.output_scanline);
        JSAMPROW rows[1] = {ARow};
        jpeg_read_scanlines(&AInfo, rows, 1);
        unsigned char* target = AImage->scanLine(y);
        if (components == 4) {
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = ARow + 4 * x;
                // Inverted CMYK: each channel already holds 255 - ink.
                target[3 * x] = static_cast<unsigned char>(p[0] * p[3] / 255);
                target[3 * x + 1] = static_cast<unsigned char>(p[1] * p[3] / 255);
                target[3 * x + 2] = static_cast<unsigned char>(p[2] * p[3] / 255);
            }
        } else {
            std::memcpy(target, ARow, static_cast<std::size_t>(width) * static_cast<std::size_t>(components));
        }
    }
    jpeg_finish_decompress(&AInfo);
    return true;
}

} // namespace

QImage DecodeJpeg(const QByteArray& AData)
{
    if (AData.size() < 4 || static_cast<unsigned char>(AData[0]) != 0xFF || static_cast<unsigned char>(AData[1]) != 0xD8)
        return {};
    jpeg_decompress_struct info{};
    TJpegImageErrorManager errors{};
    QImage image;
    if (JpegImageReadHeader(AData, info, errors)) {
        const int width = static_cast<int>(info.output_width);
        const int height = static_cast<int>(info.output_height);
        const int components = info.output_components;
        if (width > 0 && height > 0 && (components == 1 || components == 3 || components == 4)) {
            image = QImage(width, height, components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
            std::vector<unsigned char> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(components));
            if (image.isNull() || !JpegImageReadPixels(info, errors, row.data(), &image))
                image = QImage();
            if (!image.isNull() && errors.Truncated) {
                qCWarning(lcJpegImage, "JPEG picture refused: its data ends before the last row");
                image = QImage();
            }
        }
    }
    jpeg_destroy_decompress(&info);
    return image;
}

} // namespace velmora::platform::report
