// The channels: loading sounds whole (WAV, Ogg), the dwave family, the
// system sounds, the loop music of loopbgm, and what the sound files share:
// the file lookup, the sound expanders and the error messages.
#include <filesystem>

#include "archive/archive.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "platform/audio/decoders.h"
#include "platform/dynlib.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"
#include "sound/mixer.h"
#include "sound/sound_internal.h"

namespace zumret {

namespace {

// A channel holds at most ten minutes of sound; a longer file is cut there.
constexpr size_t kMaxChannelFrames = size_t{audio::kMixRate} * 600;

using ExpandFn = int (*)(const char* source, const char* destination);

bool EndsWithOgg(const std::string& path) { return LowerExtension(path) == "ogg"; }

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return fs::GameDir() + "/" + path;
}

// A sound expander library: as named, or "NAME.so" / "libNAME.so" beside it.
void* OpenExpander(const std::string& library) {
  std::string base = library;
  if (LowerExtension(base) == "dll") base.resize(base.size() - 4);
  for (const std::string& name : {library, base + ".so", "lib" + base + ".so"}) {
    if (auto path = fs::Resolve(name))
      if (void* lib = OpenLibrary(AbsolutePath(*path))) return lib;
  }
  return nullptr;
}

// The Ogg decoder library, when the game ships one: it describes the file
// as 16-bit PCM of its channels and rate and fills a buffer of that size.
bool DecodeWithOggLibrary(EngineState& e, const std::string& path, SoundFrames& out) {
  OggLibrary& o = e.ogg;
  if (!o.decoderLoaded || !o.OggOpen || !o.OggDecode || !o.OggClose) return false;
  int channels = 0, rate = 0, bytes = 0;
  o.OggOpen(path.c_str(), &channels, &rate, &bytes);
  const bool usable = channels >= 1 && channels <= audio::kMaxStreamChannels && rate >= audio::kMinStreamRate &&
                      rate <= audio::kMaxStreamRate && bytes > 0 &&
                      static_cast<uint64_t>(bytes) <= uint64_t{kMaxChannelFrames} * 2 * channels;
  if (!usable) {
    o.OggClose();
    return false;
  }
  // The sound as the library decodes it, without the padding to one second
  // a device buffer would have: a short looping Ogg loops without a gap.
  std::vector<int16_t> pcm((static_cast<size_t>(bytes) + 1) / 2, 0);
  o.OggDecode(pcm.data(), bytes);
  o.OggClose();
  const size_t frames = pcm.size() / static_cast<size_t>(channels);
  return audio::ConvertToMix(pcm.data(), frames, channels, rate, kMaxChannelFrames, out);
}

int32_t PlayAttenuation(EngineState& e, int32_t ch) {
  if (ch == kVoiceChannel) return e.sound.voiceAttenuation;
  if (ch <= kLastEffectChannel) return e.sound.effectAttenuation;
  return -1;  // the loop music's channels keep theirs
}

bool PluginHolds(EngineState& e, int32_t ch) { return e.ogg.playerLoaded && e.ogg.channels[ch] != 0; }

// The Ogg player takes a sound: a loose file by its path, an archived one
// by the archive's path, the entry's offset and its size.
bool PluginOpen(EngineState& e, int32_t ch, const std::string& name) {
  OggLibrary& o = e.ogg;
  if (!o.playerLoaded || !o.Open) return false;
  if (fs::FileSize(name) >= 0) {
    auto path = fs::Resolve(name);
    return o.Open(ch, AbsolutePath(path ? *path : name).c_str(), 0, 0) != 0;
  }
  ArchiveEntry entry;
  if (ArchiveLookup(e, name, &entry) < 0) return false;
  return o.Open(ch, entry.archivePath.c_str(), static_cast<int>(entry.offset),
                static_cast<int>(entry.decodedSize)) != 0;
}

void PluginVolumeAndPlay(EngineState& e, int32_t ch, bool loop, bool play) {
  OggLibrary& o = e.ogg;
  const int32_t a = ch == kVoiceChannel ? e.sound.voiceAttenuation : e.sound.effectAttenuation;
  if (o.Volume) o.Volume(ch, VolumeOfAttenuation(a));
  if (play && o.Play) o.Play(ch, loop ? 1 : 0);
  e.sound.pluginLoop[static_cast<size_t>(ch)] = loop ? 1 : 0;
}

// Steps 1 to 6 of dwave and dwaveload: release the channel, try the Ogg
// player, then find, expand and load the file.
void LoadForChannel(EngineState& e, int32_t ch, const std::string& name, bool loop, bool play) {
  SyncSound(e);
  CheckChannel(e, ch);
  Mixer& m = TheMixer(e);
  OggLibrary& o = e.ogg;
  if (PluginHolds(e, ch)) {
    if (o.Close) o.Close(ch);
    o.channels[ch] = 0;
  } else {
    m.Stop(ch);
  }
  if (name.empty() || !e.settings.soundOn || SkipSilences(e)) return;
  if (PluginOpen(e, ch, name)) {
    o.channels[ch] = 1;
    PluginVolumeAndPlay(e, ch, loop, play);
    return;
  }
  // dwave is silenced by noloaderror and by nodv, dwaveload by noloaderror.
  const bool silent = e.diag.noLoadError || (play && e.defs.noVoiceError);
  std::string path, temp;
  const Found found = FindSoundFile(e, name, &path);
  if (found == Found::kMissing) {
    if (silent) return;
    CannotOpenSound(e, name);
  }
  if (found == Found::kTemp) temp = path;
  // Both dwave and dwaveload take WAV and Ogg themselves (dwaveload once
  // sent Ogg to the sound expanders, a fatal error without one).
  if (!ExpandUnlessDirect(e, name, {"wav", "ogg"}, "Zumrtmp.wav", silent, &path, &temp)) return;
  const bool loaded = LoadChannel(e, ch, path, name);
  RemoveTempCopy(temp);
  if (loaded && play) m.Play(ch, loop, PlayAttenuation(e, ch));
}

}  // namespace

[[noreturn]] void CannotOpenSound(EngineState& e, const std::string& name) {
  ErrorReport(e, "ロードエラー", "ファイル" + Sj(name) + "を開けません。");
}

void CheckChannel(EngineState& e, int32_t ch) {
  if (ch < 0 || ch >= kSoundChannels) ErrorReport(e, "エラー", "チャンネルは０～１９９です。");
}

std::string LowerExtension(std::string_view name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return std::string();
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

bool SkipSilences(EngineState& e) { return e.input.skipMode && !e.sound.waveDemo; }

bool Skipping(EngineState& e) {
  if (e.input.skipMode) return true;
  if (!e.host || !e.host->KeyHeld(kVkControl)) return false;
  return !e.defs.ctrlAltSkip || e.host->KeyHeld(kVkMenu);
}

Found FindSoundFile(EngineState& e, const std::string& name, std::string* pathUtf8) {
  if (name.empty()) return Found::kMissing;
  if (fs::FileSize(name) >= 0) {
    auto path = fs::Resolve(name);
    *pathUtf8 = AbsolutePath(path ? *path : name);
    return Found::kDisk;
  }
  if (ExtractToTemp(e, name, pathUtf8)) return Found::kTemp;
  return Found::kMissing;
}

void RemoveTempCopy(std::string& pathUtf8) {
  if (pathUtf8.empty()) return;
  std::error_code ec;
  std::filesystem::remove(pathUtf8, ec);
  pathUtf8.clear();
}

Expanded ExpandSound(EngineState& e, const std::string& pathUtf8, const std::string& ext, const char* target,
                     std::string* outUtf8) {
  const SoundPluginEntry* entry = nullptr;
  for (const SoundPluginEntry& p : e.sound.plugins)
    if (p.extension == ext) {
      entry = &p;
      break;
    }
  if (!entry) return Expanded::kNoEntry;
  void* lib = OpenExpander(entry->library);
  auto expand = reinterpret_cast<ExpandFn>(LibrarySymbol(lib, "expand"));
  const std::string& tempDir = fs::TempDir();
  if (!expand || tempDir.empty()) {
    CloseLibrary(lib);
    return Expanded::kFailed;
  }
  const std::string destination = tempDir + target;
  expand(pathUtf8.c_str(), destination.c_str());
  CloseLibrary(lib);
  fs::InvalidateCache();
  *outUtf8 = destination;
  return Expanded::kDone;
}

bool ExpandUnlessDirect(EngineState& e, const std::string& name, std::initializer_list<const char*> direct,
                        const char* target, bool silent, std::string* path, std::string* temp) {
  const std::string ext = LowerExtension(name);
  for (const char* d : direct)
    if (ext == d) return true;
  std::string expanded;
  const Expanded x = ExpandSound(e, *path, ext, target, &expanded);
  RemoveTempCopy(*temp);
  if (x == Expanded::kNoEntry && !silent) CannotOpenSound(e, name);
  if (x != Expanded::kDone) return false;
  *temp = *path = expanded;
  return true;
}

// A sound decoded whole into the channel. A name ending in "ogg" (in any
// case) is Ogg Vorbis: through the game's Ogg decoder library when it ships
// one, natively otherwise (where the library is absent the sound still
// plays, instead of the old "oggdec.dll" error). The channel holds exactly
// the decoded sound: a short Ogg is not padded to a second of silence, so
// it loops without a gap. Everything else is read as WAV. False, without a
// message, when the file cannot be opened or decoded.
bool LoadChannel(EngineState& e, int32_t ch, const std::string& pathUtf8, const std::string& name) {
  Mixer& m = TheMixer(e);
  m.Stop(ch);
  auto frames = std::make_shared<SoundFrames>();
  bool ok = false;
  if (EndsWithOgg(pathUtf8)) {
    ok = DecodeWithOggLibrary(e, pathUtf8, *frames);
    if (!ok) {
      auto stream = audio::OpenVorbis(audio::OpenFileReader(pathUtf8));
      ok = stream && audio::DecodeToMix(*stream, kMaxChannelFrames, *frames);
    }
  } else {
    auto stream = audio::OpenWav(audio::OpenFileReader(pathUtf8));
    ok = stream && audio::DecodeToMix(*stream, kMaxChannelFrames, *frames);
  }
  if (!ok || frames->empty()) return false;
  m.Load(ch, std::move(frames));
  return true;
}

void DWave(EngineState& e, int32_t ch, const std::string& name, bool loop) {
  LoadForChannel(e, ch, name, loop, true);
}

void DWaveLoad(EngineState& e, int32_t ch, const std::string& name) { LoadForChannel(e, ch, name, false, false); }

void DWavePlay(EngineState& e, int32_t ch, bool loop) {
  SyncSound(e);
  CheckChannel(e, ch);
  if (PluginHolds(e, ch)) {
    PluginVolumeAndPlay(e, ch, loop, true);
    return;
  }
  TheMixer(e).Play(ch, loop, PlayAttenuation(e, ch));
}

void DWaveStop(EngineState& e, int32_t ch) {
  SyncSound(e);
  CheckChannel(e, ch);
  if (PluginHolds(e, ch)) {
    if (e.ogg.Close) e.ogg.Close(ch);
    e.ogg.channels[ch] = 0;
    return;
  }
  TheMixer(e).Stop(ch);
}

void ApplyChannelAttenuation(EngineState& e, int32_t ch, int32_t attenuation) {
  if (PluginHolds(e, ch)) {
    if (e.ogg.Volume) e.ogg.Volume(ch, VolumeOfAttenuation(attenuation));
    return;
  }
  TheMixer(e).SetAttenuation(ch, attenuation);
}

void PlaySystemSound(EngineState& e, const std::string& name, bool loop) {
  if (name.empty()) return;
  DWave(e, kSystemSoundChannel, name, loop);
}

void StartLoopMusic(EngineState& e, const std::string& intro, const std::string& loop) {
  SoundState& s = e.sound;
  SyncSound(e);
  std::lock_guard<std::recursive_mutex> lock(s.soundLock);
  StopLoopMusic(e);
  if (intro.empty()) return;
  s.loopIntroName = intro;
  s.loopName = loop;
  std::string paths[2];
  const std::string* names[2] = {&intro, &loop};
  std::string* temps[2] = {&s.loopIntroTemp, &s.loopTemp};
  for (int i = 0; i < 2; ++i) {
    if (names[i]->empty()) continue;
    const Found found = FindSoundFile(e, *names[i], &paths[i]);
    if (found == Found::kMissing) {
      if (!e.diag.noLoadError) CannotOpenSound(e, *names[i]);
      paths[i].clear();
    } else if (found == Found::kTemp) {
      *temps[i] = paths[i];
    }
  }
  Mixer& m = TheMixer(e);
  if (paths[0].empty() || !LoadChannel(e, kLoopIntroChannel, paths[0], intro)) m.Stop(kLoopIntroChannel);
  if (paths[1].empty() || !LoadChannel(e, kLoopChannel, paths[1], loop)) m.Stop(kLoopChannel);
  m.SetAttenuation(kLoopIntroChannel, s.bgmAttenuation);
  m.SetAttenuation(kLoopChannel, s.bgmAttenuation);
  // The loop part starts at the intro's last frame, in the mixer itself.
  m.ChainOnEnd(kLoopIntroChannel, kLoopChannel);
  m.Play(kLoopIntroChannel, false, -1);
  s.loopState = 1;
}

void StopLoopMusic(EngineState& e) {
  SoundState& s = e.sound;
  if (s.loopIntroName.empty() || !s.mixer) return;
  SyncSound(e);
  std::lock_guard<std::recursive_mutex> lock(s.soundLock);
  Mixer& m = *s.mixer;
  const int active = s.loopState == 2 ? kLoopChannel : kLoopIntroChannel;
  const int32_t start = m.Attenuation(active);
  // A close during the fade stops the music again from inside the fade's
  // message handling: that inner stop is immediate.
  if (s.bgmFadeOutMs > 0 && !s.loopFading) {
    s.loopFading = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{s.loopFading};
    // Both channels fade: the loop part may take over from the intro
    // during the fade.
    FadeUp(e, start, FadeTime(e, s.bgmFadeOutMs), FadeRule{0, 0, 1}, [&](int32_t a) {
      SyncSound(e);
      m.SetAttenuation(kLoopIntroChannel, a);
      m.SetAttenuation(kLoopChannel, a);
    });
  }
  s.loopState = 0;
  m.Stop(kLoopChannel);
  m.Stop(kLoopIntroChannel);
  // The next music starts at the level the fade started from.
  m.SetAttenuation(kLoopIntroChannel, start);
  m.SetAttenuation(kLoopChannel, start);
  RemoveTempCopy(s.loopIntroTemp);
  RemoveTempCopy(s.loopTemp);
  s.loopIntroName.clear();
  s.loopName.clear();
}

}  // namespace zumret
