/*
 * Gives the decoders one seekable byte interface over a file or a block of memory. Both readers
 * take their size when they are made and keep a position from 0 to that size, so a read near the
 * end returns fewer bytes and a read at the end returns 0. The functions at the end choose the
 * reader and settle who keeps the bytes alive.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/audio/decoders.h"

namespace zumret::audio {

namespace {

class FileReader : public ByteReader {
 public:
  FileReader(std::FILE* f, int64_t size) : f_(f), size_(size) {}
  ~FileReader() override { std::fclose(f_); }
  size_t Read(void* out, size_t n) override {
    if (pos_ >= size_) return 0;
    // Stops at the size taken at opening, even if the file has grown since.
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - pos_));
    size_t got = std::fread(out, 1, n, f_);
    pos_ += static_cast<int64_t>(got);
    return got;
  }
  bool Seek(int64_t position) override {
    if (position < 0 || position > size_) return false;
    if (fseeko(f_, static_cast<off_t>(position), SEEK_SET) != 0) return false;
    // Updated only after fseeko succeeds, so a refused position leaves Tell unchanged.
    pos_ = position;
    return true;
  }
  int64_t Tell() const override { return pos_; }
  int64_t Size() const override { return size_; }

 private:
  std::FILE* f_;
  int64_t size_;
  int64_t pos_ = 0;
};

class BytesReader : public ByteReader {
 public:
  BytesReader(const uint8_t* data, size_t size, std::shared_ptr<const std::string> keep)
      : data_(data), size_(size), keep_(std::move(keep)) {}
  size_t Read(void* out, size_t n) override {
    // pos_ never exceeds size_, so this unsigned subtraction cannot wrap.
    n = std::min(n, size_ - pos_);
    // An empty block may have a null pointer, which memcpy does not accept even for 0 bytes.
    if (n) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  bool Seek(int64_t position) override {
    if (position < 0 || static_cast<uint64_t>(position) > size_) return false;
    pos_ = static_cast<size_t>(position);
    return true;
  }
  int64_t Tell() const override { return static_cast<int64_t>(pos_); }
  int64_t Size() const override { return static_cast<int64_t>(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  std::shared_ptr<const std::string> keep_;
};

}  // namespace

std::unique_ptr<ByteReader> OpenFileReader(const std::string& pathUtf8) {
  std::FILE* f = std::fopen(pathUtf8.c_str(), "rb");
  if (!f) return nullptr;
  struct stat st {};
  // Only a regular file has an st_size that FileReader can use as its end.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return std::make_unique<FileReader>(f, static_cast<int64_t>(st.st_size));
}

std::unique_ptr<ByteReader> MemoryReader(std::shared_ptr<const std::string> bytes) {
  if (!bytes) return nullptr;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
  // Pointer and size are taken before bytes is moved from. The move hands over ownership without
  // relocating the string, so data stays valid.
  const size_t size = bytes->size();
  return std::make_unique<BytesReader>(data, size, std::move(bytes));
}

std::unique_ptr<ByteReader> BorrowedReader(const uint8_t* data, size_t size) {
  // Nothing is kept alive here: the caller's block must outlive the reader.
  return std::make_unique<BytesReader>(data, data ? size : 0, nullptr);
}

}  // namespace zumret::audio
