/*
 * Decodes and encodes JPEG in memory through the TurboJPEG API, with Picture's bottom-up BGR rows
 * as the pixel format on both sides. Each call creates its own codec handle, so calls share no
 * state. The output is cleared first and filled only on success.
 */
#include "platform/codecs/jpeg.h"

#include <turbojpeg.h>

#include <climits>

namespace zumret::codec {

namespace {

// Owns one codec handle and destroys it on every return path. Copying is disabled because two
// owners would destroy it twice.
struct Handle {
  tjhandle h;
  explicit Handle(tjhandle handle) : h(handle) {}
  ~Handle() {
    if (h) tjDestroy(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, Picture& out) {
  out = Picture{};
  // The library takes an unsigned long, which is narrower than size_t on some platforms.
  if (!data || size == 0 || size > ULONG_MAX) return false;
  Handle tj(tjInitDecompress());
  if (!tj.h) return false;
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.h, data, static_cast<unsigned long>(size), &width, &height, &subsamp, &colorspace) != 0)
    return false;
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
  Picture pic;
  pic.width = width;
  pic.height = height;
  // Zero-filled, so rows that a damaged stream never reaches stay black.
  pic.pixels.assign(pic.RowBytes() * static_cast<size_t>(height), 0);
  // Bottom-up BGR is exactly the surface layout; the pitch keeps the padding.
  if (tjDecompress2(tj.h, data, static_cast<unsigned long>(size), pic.pixels.data(), width,
                    static_cast<int>(pic.RowBytes()), height, TJPF_BGR, TJFLAG_BOTTOMUP) != 0) {
    // A truncated or slightly damaged stream still yields a picture; only
    // fatal errors reject it.
    if (tjGetErrorCode(tj.h) == TJERR_FATAL) return false;
  }
  out = std::move(pic);
  return true;
}

bool EncodeJpeg(const Picture& in, int quality, std::string& out) {
  out.clear();
  if (in.width <= 0 || in.height <= 0 || in.pixels.size() < in.RowBytes() * static_cast<size_t>(in.height))
    return false;
  Handle tj(tjInitCompress());
  if (!tj.h) return false;
  // A null buffer with length 0 lets the library allocate the output; tjFree below must therefore
  // run whether or not compression succeeded.
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  int rc = tjCompress2(tj.h, in.pixels.data(), in.width, static_cast<int>(in.RowBytes()), in.height, TJPF_BGR, &buf,
                       &len, TJSAMP_444, quality, TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT);
  if (rc == 0) out.assign(reinterpret_cast<const char*>(buf), len);
  tjFree(buf);
  return rc == 0;
}

}  // namespace zumret::codec
