#pragma once
// JPEG decoding with libjpeg. The content is decoded as JPEG whatever the
// file's extension says (a "logo.png" holding JPEG data decodes fine).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exception.h"

FENWIX_DECLARE_EXCEPTION(EJPEG, Exception);  // the data is not a decodable JPEG

namespace platform {

// A decoded picture: 8-bit RGB triples, rows top to bottom, no padding.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// Decodes JPEG bytes (grey, YCbCr/RGB and CMYK pictures). Raises EJPEG with
// "JPEG error #<code>" (libjpeg's message code) when the data cannot be
// decoded; nothing is kept on failure.
RgbImage DecodeJpeg(const std::string& bytes);

// Reads the file at an ANSI program path and decodes it. Raises EFileError
// when the file cannot be read, EJPEG when it is not a JPEG.
RgbImage LoadJpegFile(const AnsiString& path);

}  // namespace platform
