#pragma once
// Pictures of the windows: JPEG files decoded with libjpeg, the picture
// compiled into the program, and the placeholder of an icon not yet loaded.
#include <QImage>
#include <string>

#include "platform/formats/Jpeg.h"

namespace skin {

// The decoded picture as an image of the toolkit.
QImage ToImage(const platform::RgbImage& picture);

// Loads a JPEG by ANSI program path; raises EFileError or EJPEG (Jpeg.h).
QImage LoadJpeg(const AnsiString& path);
// Decodes JPEG bytes read already; raises EJPEG.
QImage DecodeJpegBytes(std::string bytes);

// The left column's built-in picture (a JPEG compiled into the program).
QImage BuiltInColumnPicture();

// The placeholder drawn where an icon is missing.
QImage PlaceholderIcon(int side);

}  // namespace skin
