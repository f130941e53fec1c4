#include "platform/formats/Jpeg.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include "platform/Files.h"

namespace platform {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return;
// we jump back out of the C library instead of unwinding through it.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void OnError(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(manager->jump, 1);
}

void OnMessage(j_common_ptr) {}  // warnings are not shown anywhere

// Decodes into out, which the caller sized for nothing yet. Only plain data
// lives in this frame, so the long jump skips no destructor. Returns 0 or
// the libjpeg message code of the failure.
int DecodeInto(const unsigned char* data, unsigned long size, RgbImage* out, std::vector<uint8_t>* row) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.output_message = OnMessage;
  if (setjmp(errors.jump)) {
    int code = errors.base.msg_code;
    jpeg_destroy_decompress(&info);
    return code == 0 ? -1 : code;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  jpeg_read_header(&info, TRUE);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  const int width = static_cast<int>(info.output_width);
  const int height = static_cast<int>(info.output_height);
  const int components = info.output_components;
  out->width = width;
  out->height = height;
  out->rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  row->resize(static_cast<size_t>(width) * static_cast<size_t>(components));
  while (info.output_scanline < info.output_height) {
    const size_t y = info.output_scanline;
    JSAMPROW rows[1] = {row->data()};
    jpeg_read_scanlines(&info, rows, 1);
    uint8_t* target = out->rgb.data() + y * static_cast<size_t>(width) * 3;
    const uint8_t* source = row->data();
    for (int x = 0; x < width; ++x) {
      if (cmyk) {
        // Adobe writes CMYK inverted: the values are already "ink-free" amounts.
        const int k = source[3];
        target[0] = static_cast<uint8_t>(source[0] * k / 255);
        target[1] = static_cast<uint8_t>(source[1] * k / 255);
        target[2] = static_cast<uint8_t>(source[2] * k / 255);
      } else {
        target[0] = source[0];
        target[1] = source[1];
        target[2] = source[2];
      }
      target += 3;
      source += components;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return 0;
}

}  // namespace

RgbImage DecodeJpeg(const std::string& bytes) {
  RgbImage image;
  std::vector<uint8_t> row;
  const int code = DecodeInto(reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<unsigned long>(bytes.size()), &image, &row);
  if (code != 0) throw EJPEG("JPEG error #" + std::to_string(code));
  return image;
}

RgbImage LoadJpegFile(const AnsiString& path) { return DecodeJpeg(ReadWholeFile(path)); }

}  // namespace platform
