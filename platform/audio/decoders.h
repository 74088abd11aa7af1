// Sound decoders. Each turns bytes (a file or a block of memory) into a
// PcmStream of interleaved 16-bit frames in the sound's own channel count and
// rate: WAV by its RIFF chunks (PCM directly, other encodings through
// FFmpeg), Ogg Vorbis (libvorbisfile), MP3 (libmpg123), MIDI (FluidSynth
// with a General MIDI soundfont) and anything else FFmpeg reads. ToMixFormat
// wraps a stream to give the mixer's 44100 Hz stereo, looping if asked.
// Every decoder reads through a ByteReader that knows the input's size, so
// no length in a damaged file can make it read or allocate without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zumret::audio {

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Up to n bytes; fewer only at the end of the input or on a read error.
  virtual size_t Read(void* out, size_t n) = 0;
  // To an absolute position in 0..Size(); false (position unchanged) outside.
  virtual bool Seek(int64_t position) = 0;
  virtual int64_t Tell() const = 0;
  virtual int64_t Size() const = 0;
};

// Null when the file cannot be opened or is no regular file.
std::unique_ptr<ByteReader> OpenFileReader(const std::string& pathUtf8);
// Over shared bytes, or over bytes the caller keeps alive (fuzzers, tests).
std::unique_ptr<ByteReader> MemoryReader(std::shared_ptr<const std::string> bytes);
std::unique_ptr<ByteReader> BorrowedReader(const uint8_t* data, size_t size);

class PcmStream {
 public:
  virtual ~PcmStream() = default;
  int channels() const { return channels_; }
  int rate() const { return rate_; }
  // Reads up to `frames` frames into out (frames × channels samples).
  // Fewer than asked only at the end: 0 means the stream has ended.
  virtual int Read(int16_t* out, int frames) = 0;
  // Back to the first frame; false when that is impossible (the stream
  // then stays ended).
  virtual bool Rewind() = 0;

 protected:
  int channels_ = 0;
  int rate_ = 0;
};

// Limits of what a decoder accepts.
constexpr int kMaxStreamChannels = 8;
constexpr int kMinStreamRate = 1000;
constexpr int kMaxStreamRate = 384000;
constexpr int64_t kMaxMidiBytes = int64_t{16} << 20;

// What the first bytes say the input is.
enum class SoundFormat { kUnknown, kWav, kVorbis, kMp3, kMidi };
SoundFormat SniffSoundFormat(const uint8_t* head, size_t n);

// The decoders. Null when the input is not of the format or is damaged
// beyond the first frame. They take over the reader.
std::unique_ptr<PcmStream> OpenWav(std::unique_ptr<ByteReader> in);
std::unique_ptr<PcmStream> OpenVorbis(std::unique_ptr<ByteReader> in);
std::unique_ptr<PcmStream> OpenMp3(std::unique_ptr<ByteReader> in);
std::unique_ptr<PcmStream> OpenMidi(std::unique_ptr<ByteReader> in);
// FFmpeg, for everything else; its output is already 44100 Hz stereo.
std::unique_ptr<PcmStream> OpenWithFfmpeg(std::unique_ptr<ByteReader> in);
// By content: the format the bytes show, else FFmpeg. `mp3Hint` (the name
// ends in "mp3") tries MP3 first for files without a tag.
std::unique_ptr<PcmStream> OpenAnySound(std::unique_ptr<ByteReader> in, bool mp3Hint = false);

// The stream at 44100 Hz stereo. With `loop` the source starts again at its
// end without a gap (a source that gives nothing after a rewind ends).
std::unique_ptr<PcmStream> ToMixFormat(std::unique_ptr<PcmStream> source, bool loop = false);

// Decodes a stream whole into 44100 Hz stereo frames, at most maxFrames.
// False when nothing could be decoded.
bool DecodeToMix(PcmStream& source, size_t maxFrames, std::vector<int16_t>& out);
// Converts interleaved 16-bit frames of any channel count and rate.
bool ConvertToMix(const int16_t* in, size_t frames, int channels, int rate, size_t maxFrames,
                  std::vector<int16_t>& out);

// The General MIDI soundfont FluidSynth uses; empty when none is installed.
const std::string& MidiSoundfontPath();

}  // namespace zumret::audio
