/*
 * Decodes and encodes PNG in memory through libpng's simplified API, using the same bottom-up BGR
 * Picture as the JPEG codec. Reading takes two steps: the header gives the size, then the pixels
 * are converted into a buffer allocated to match.
 */
#include "platform/codecs/png.h"

#include <png.h>

#include <cstring>

namespace zumret::codec {

bool DecodePng(const uint8_t* data, size_t size, Picture& out) {
  out = Picture{};
  if (!data || size == 0) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  // Limiting the sides here also keeps the int casts and the negated row size below in range.
  if (image.width == 0 || image.height == 0 || image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_BGR;
  Picture pic;
  pic.width = static_cast<int>(image.width);
  pic.height = static_cast<int>(image.height);
  pic.pixels.assign(pic.RowBytes() * image.height, 0);
  // The output format has no alpha, so libpng needs a background colour to blend transparent
  // pixels against.
  png_color black = {0, 0, 0};
  // A negative stride makes libpng write the rows bottom-up.
  const png_int_32 stride = -static_cast<png_int_32>(pic.RowBytes());
  if (!png_image_finish_read(&image, &black, pic.pixels.data(), stride, nullptr)) {
    png_image_free(&image);
    return false;
  }
  out = std::move(pic);
  return true;
}

bool EncodePng(const Picture& in, std::string& out) {
  out.clear();
  if (in.width <= 0 || in.height <= 0 || in.pixels.size() < in.RowBytes() * static_cast<size_t>(in.height))
    return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(in.width);
  image.height = static_cast<png_uint_32>(in.height);
  image.format = PNG_FORMAT_BGR;
  const png_int_32 stride = -static_cast<png_int_32>(in.RowBytes());
  png_alloc_size_t len = 0;
  // With no buffer this call only reports the size needed; the second one writes the data.
  if (!png_image_write_to_memory(&image, nullptr, &len, 0, in.pixels.data(), stride, nullptr)) return false;
  out.resize(len);
  if (!png_image_write_to_memory(&image, out.data(), &len, 0, in.pixels.data(), stride, nullptr)) {
    out.clear();
    return false;
  }
  // The second call stores the number of bytes actually written in len.
  out.resize(len);
  return true;
}

}  // namespace zumret::codec
