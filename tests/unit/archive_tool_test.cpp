// Packing and unpacking archives: the choice of payload per file, byte-exact
// round trips, and the zumret-arc program on a directory tree with Japanese
// names, read back by the engine's lookup.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "core/commands.h"
#include "core/engine_state.h"
#include "platform/bmp.h"
#include "platform/fs/fs.h"
#include "tests/unit/test_support.h"

namespace zumret {
namespace {

namespace stdfs = std::filesystem;
using test::NewEngine;
using test::SetScript;
using test::Sjis;

std::string Bmp(int w, int h, bool noisy) {
  FrameBuffer fb;
  fb.Resize(w, h);
  std::mt19937 rng(5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = fb.At(x, y);
      p[0] = noisy ? uint8_t(rng()) : uint8_t(x < w / 2 ? 200 : 40);
      p[1] = noisy ? uint8_t(rng()) : uint8_t(y * 2);
      p[2] = noisy ? uint8_t(rng()) : uint8_t(90);
    }
  return EncodeBmp24(fb);
}

struct Unpacked {
  std::vector<ArchiveTableEntry> entries;
  std::vector<std::string> files;
};

Unpacked UnpackAll(const std::string& archive, uint32_t prefix) {
  Unpacked u;
  ArchiveHeader header;
  EXPECT_TRUE(ReadArchiveTable(std::string_view(archive).substr(prefix), &header, [&](const ArchiveTableEntry& e) {
    u.entries.push_back(e);
    return true;
  }));
  for (const ArchiveTableEntry& e : u.entries) {
    std::string bytes;
    EXPECT_TRUE(UnpackEntry(archive, prefix, header, e, bytes)) << e.name;
    u.files.push_back(bytes);
  }
  return u;
}

TEST(ArchivePack, ChoosesTheSmallestPayloadAndRoundTrips) {
  std::mt19937 rng(9);
  std::string noise(4000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  std::string script;
  for (int i = 0; i < 300; ++i) script += "lsp " + std::to_string(i) + ",\":a;bmp\\chara" + std::to_string(i % 7) + ".bmp\",0,0\n";
  // A BMP whose rows a re-encoding does not reproduce (extra trailing byte)
  // is kept as a file, never turned into a picture.
  std::string oddBmp = Bmp(40, 30, false) + "!";
  const std::vector<PackInput> files = {
      {"noise.bin", noise},
      {"0.txt", script},
      {"bg\\flat.bmp", Bmp(64, 48, false)},
      {"bg\\noisy.BMP", Bmp(16, 16, true)},
      {"bg\\odd.bmp", oddBmp},
      {"empty", ""},
      {Sjis("音声\\ソ.wav"), "RIFF"},
  };
  for (uint32_t prefix : {0u, 1u, 3u}) {
    SCOPED_TRACE(prefix);
    std::string archive, error;
    ASSERT_TRUE(PackArchive(files, prefix, archive, &error)) << error;
    Unpacked u = UnpackAll(archive, prefix);
    ASSERT_EQ(u.entries.size(), files.size());
    const uint8_t expectKinds[] = {kStored, kLzss, kSpbImage, kStored, kLzss, kStored, kStored};
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i].name);
      EXPECT_EQ(u.entries[i].name, files[i].name);
      EXPECT_EQ(u.entries[i].kind, expectKinds[i]);
      EXPECT_LE(u.entries[i].storedSize, files[i].data.size());
      EXPECT_EQ(u.entries[i].decodedSize, files[i].data.size());
      EXPECT_EQ(u.files[i], files[i].data);
    }
  }
}

TEST(ArchivePack, RefusesWhatTheFormatCannotHold) {
  std::string archive, error;
  EXPECT_FALSE(PackArchive({{std::string(256, 'n'), "x"}}, 0, archive, &error));
  EXPECT_NE(error.find("255"), std::string::npos);
  EXPECT_FALSE(PackArchive({{"", "x"}}, 0, archive, &error));
  std::vector<PackInput> many(65536, PackInput{"f", ""});
  EXPECT_FALSE(PackArchive(many, 0, archive, &error));
  EXPECT_TRUE(PackArchive({{std::string(255, 'n'), "x"}}, 0, archive, &error));
}

TEST(ArchivePack, UnpackRefusesEntriesOutsideTheFile) {
  std::string archive, error;
  ASSERT_TRUE(PackArchive({{"a", std::string(100, 'a')}}, 0, archive, &error));
  ArchiveHeader header;
  ArchiveTableEntry entry;
  ASSERT_TRUE(ReadArchiveTable(archive, &header, [&](const ArchiveTableEntry& e) {
    entry = e;
    return false;
  }));
  std::string out;
  int round = 0;
  for (auto mutate : {+[](ArchiveTableEntry& e) { e.offset = 0x7FFFFFF0; },
                      +[](ArchiveTableEntry& e) { e.storedSize = 0xFFFFFFFF; },
                      +[](ArchiveTableEntry& e) { e.kind = kSpbImage; },
                      +[](ArchiveTableEntry& e) { e.kind = 7; }}) {
    SCOPED_TRACE(round++);
    ArchiveTableEntry bad = entry;
    mutate(bad);
    EXPECT_FALSE(UnpackEntry(archive, 0, header, bad, out));
  }
}

// ---------------------------------------------------------------------------
// The program

std::string ToolPath() {
#ifdef ZUMRET_ARC_TOOL
  return ZUMRET_ARC_TOOL;
#else
  // The tool is built beside the tests' folder.
  std::error_code ec;
  stdfs::path self = stdfs::read_symlink("/proc/self/exe", ec);
  stdfs::path tool = self.parent_path().parent_path() / "zumret-arc";
  return stdfs::exists(tool) ? tool.string() : std::string();
#endif
}

int RunTool(const std::string& args, std::string* output = nullptr) {
  std::string command = "'" + ToolPath() + "' " + args + " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = ::pclose(p);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ArchiveToolTest : public ::testing::Test {
 protected:
  EngineState& e = NewEngine();
  stdfs::path saved_, dir_;

  void SetUp() override {
    if (ToolPath().empty()) GTEST_SKIP() << "zumret-arc is not built";
    saved_ = stdfs::current_path();
    std::string templ = (stdfs::temp_directory_path() / "zumret-arc-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = stdfs::canonical(templ);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    stdfs::current_path(saved_);
    std::error_code ec;
    stdfs::remove_all(dir_, ec);
    fs::InvalidateCache();
  }
  void Put(const stdfs::path& p, const std::string& data) {
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }
  static std::string Get(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ArchiveToolTest, PackListExtractAndLookUp) {
  const std::string text(2000, 'x');
  const std::string bmp = Bmp(32, 20, false);
  Put(dir_ / "src/背景/タイトル.bmp", bmp);
  Put(dir_ / "src/script.txt", text);
  Put(dir_ / "src/se/ok.wav", "RIFF0000WAVE");
  std::string out;
  ASSERT_EQ(RunTool("pack --zr2 '" + (dir_ / "game/arc.zra").string() + "' '" + (dir_ / "src").string() + "'", &out),
            1) << "the output directory does not exist yet";
  stdfs::create_directories(dir_ / "game");
  ASSERT_EQ(RunTool("pack --zr2 '" + (dir_ / "game/arc.zra").string() + "' '" + (dir_ / "src").string() + "'", &out), 0)
      << out;

  ASSERT_EQ(RunTool("list --zr2 '" + (dir_ / "game/arc.zra").string() + "'", &out), 0) << out;
  EXPECT_NE(out.find("背景\\タイトル.bmp"), std::string::npos) << out;
  EXPECT_NE(out.find("spb"), std::string::npos) << out;
  EXPECT_NE(out.find("lzss"), std::string::npos) << out;

  ASSERT_EQ(RunTool("extract --zr2 '" + (dir_ / "game/arc.zra").string() + "' '" + (dir_ / "out").string() + "'", &out), 0)
      << out;
  EXPECT_EQ(Get(dir_ / "out/背景/タイトル.bmp"), bmp);
  EXPECT_EQ(Get(dir_ / "out/script.txt"), text);
  EXPECT_EQ(Get(dir_ / "out/se/ok.wav"), "RIFF0000WAVE");

  // The engine reads the same archive.
  std::string error;
  ASSERT_TRUE(fs::EnterGameDir((dir_ / "game").string(), &error)) << error;
  SetScript(e, "");
  FindCommand("zr2")(e);
  BuildArchiveIndex(e);
  ArchiveEntry entry;
  ASSERT_GE(ArchiveLookup(e, "SCRIPT.TXT", &entry), 0);
  std::string bytes;
  ASSERT_TRUE(ArchiveReadBytes(e, entry, bytes));
  EXPECT_EQ(bytes, text);
  ASSERT_GE(ArchiveLookup(e, Sjis("背景/タイトル.BMP"), &entry), 0);
  EXPECT_EQ(entry.kind, kSpbImage);
}

TEST_F(ArchiveToolTest, HostileArchivesAreReportedNotFollowed) {
  // A name that climbs out of the target directory, and a cut table.
  std::string archive, error;
  ASSERT_TRUE(PackArchive({{"..\\escape.txt", "bad"}, {"ok.txt", "good"}}, 0, archive, &error));
  Put(dir_ / "evil.zra", archive);
  std::string out;
  EXPECT_EQ(RunTool("extract '" + (dir_ / "evil.zra").string() + "' '" + (dir_ / "x").string() + "'", &out), 1);
  EXPECT_FALSE(stdfs::exists(dir_ / "escape.txt"));
  EXPECT_EQ(Get(dir_ / "x/ok.txt"), "good");

  Put(dir_ / "cut.zra", archive.substr(0, 20));
  EXPECT_EQ(RunTool("list '" + (dir_ / "cut.zra").string() + "'", &out), 1);
  EXPECT_NE(out.find("damaged"), std::string::npos) << out;
  EXPECT_EQ(RunTool("frobnicate", &out), 2);
}

}  // namespace
}  // namespace zumret
