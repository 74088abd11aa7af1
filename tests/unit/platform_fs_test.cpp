// Game-directory files: case-insensitive CP932 names, text-mode reading,
// atomic writes, the instance lock, the temporary directory; and run-time
// library loading.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"

namespace zumret {
namespace {

namespace stdfs = std::filesystem;

std::string Sjis(std::string_view utf8) { return Utf8ToSjis(utf8); }

void Put(const stdfs::path& p, const std::string& data) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

std::string Get(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Entries(const stdfs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A fresh game directory entered with EnterGameDir; the working directory of
// the test program is restored afterwards.
class GameDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = stdfs::current_path();
    std::string templ = (stdfs::temp_directory_path() / "zumret-fs-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = stdfs::canonical(templ);
    Put(root_ / "bg/title.bmp", "BMdata");
    Put(root_ / "bg/Sub/deep.txt", "deep");
    Put(root_ / "Readme.TXT", "readme");
    Put(root_ / "日本語/画像.bmp", "jp");
    Put(root_ / "表/a.txt", "hyo");  // 表 is 0x95 0x5C in CP932
    Put(root_ / "dup.txt", "lower");
    Put(root_ / "DUP.txt", "upper");
    Put(root_ / "Data/other.txt", "x");  // two folders differing in case only
    Put(root_ / "data/x.txt", "x");
    stdfs::create_directories(root_ / "se");
    std::string error;
    ASSERT_TRUE(fs::EnterGameDir(root_.string(), &error)) << error;
  }
  void TearDown() override {
    fs::ReleaseInstanceLock();
    stdfs::current_path(saved_);
    fs::InvalidateCache();
    std::error_code ec;
    stdfs::permissions(root_, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    stdfs::remove_all(root_, ec);
  }

  stdfs::path saved_;
  stdfs::path root_;
};

TEST_F(GameDirTest, ResolvesNamesCaseInsensitively) {
  struct Case {
    std::string name;  // CP932 as a script gives it
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {"BG\\Title.BMP", "bg/title.bmp"},
      {"bg/title.bmp", "bg/title.bmp"},
      {"./BG/TITLE.bmp", "bg/title.bmp"},
      {".\\bg\\sub\\DEEP.TXT", "bg/Sub/deep.txt"},
      {"bg\\\\title.bmp", "bg/title.bmp"},
      {"BG\\Sub\\..\\TITLE.BMP", "bg/title.bmp"},
      {"nodir\\..\\readme.txt", "Readme.TXT"},  // ".." goes by name, as on Windows
      {"README.txt", "Readme.TXT"},
      {"Bg", "bg"},
      {"SE\\", "se"},
      {".", "."},
      {Sjis("日本語\\画像.BMP"), "日本語/画像.bmp"},
      {"\x95\x5C\\A.TXT", "表/a.txt"},  // the trail byte 0x5C is no separator
      {"dup.txt", "dup.txt"},           // an exact match wins over case variants
      {"DUP.txt", "DUP.txt"},
      {"data/X.TXT", "data/x.txt"},     // the folder in that case, not "Data"
      {"DATA/OTHER.TXT", "Data/other.txt"},
      {std::string("bg/title.bmp\0.txt", 17), "bg/title.bmp"},
      {"bg\\missing.bmp", std::nullopt},
      {"missing\\title.bmp", std::nullopt},
      {"readme.txt\\x", std::nullopt},  // a file is no directory
      {"title.bmp", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::Resolve(c.name), c.path) << c.name;
    EXPECT_EQ(fs::Exists(c.name), c.path.has_value()) << c.name;
  }
}

TEST_F(GameDirTest, ResolvesAbsoluteNamesPerComponent) {
  const std::string root = root_.string();
  EXPECT_EQ(fs::Resolve(root + "\\BG\\TITLE.BMP"), root + "/bg/title.bmp");
  EXPECT_EQ(fs::Resolve(root + "/bg/title.bmp"), root + "/bg/title.bmp");
  EXPECT_EQ(fs::Resolve(root + "/bg/none.bmp"), std::nullopt);
}

TEST_F(GameDirTest, PathForCreateReusesExistingNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SAVE1.DAT", "SAVE1.DAT"},
      {"README.txt", "Readme.TXT"},
      {"BG\\NEW.BMP", "bg/NEW.BMP"},
      {"BG\\TITLE.BMP", "bg/title.bmp"},
      {"bg\\SUB\\New.txt", "bg/Sub/New.txt"},
      {"NoDir\\Sub\\x.dat", "NoDir/Sub/x.dat"},
      {".\\save\\x", "save/x"},
      {Sjis("日本語\\新規.TXT"), "日本語/新規.TXT"},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(fs::PathForCreate(name), path) << name;
}

TEST_F(GameDirTest, SizesAndReads) {
  EXPECT_EQ(fs::FileSize("BG\\TITLE.BMP"), 6);
  EXPECT_EQ(fs::FileSize("bg"), -1);
  EXPECT_EQ(fs::FileSize("none"), -1);

  const std::string bytes("a\r\nb\x1A\0c\r", 8);
  Put(root_ / "raw.bin", bytes);
  std::string out = "old";
  ASSERT_TRUE(fs::ReadFile("RAW.BIN", out));
  EXPECT_EQ(out, bytes);
  EXPECT_FALSE(fs::ReadFile("none.bin", out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(fs::ReadFile("bg", out));
}

TEST_F(GameDirTest, RefusesFilesAboveTheReadLimit) {
  stdfs::path big = root_ / "big.dat";
  { std::ofstream(big, std::ios::binary); }
  stdfs::resize_file(big, static_cast<uintmax_t>(fs::kMaxReadSize) + 1);  // sparse
  std::string out = "keep";
  EXPECT_FALSE(fs::ReadFile("BIG.DAT", out));
  out = "keep";
  EXPECT_FALSE(fs::AppendTextFile("BIG.DAT", out));
  EXPECT_EQ(out, "keep");
}

TEST_F(GameDirTest, FifoIsRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  std::string out;
  EXPECT_FALSE(fs::ReadFile("PIPE", out));
  EXPECT_EQ(fs::FileSize("pipe"), -1);
}

// Every folding kernel this processor runs, the portable one first.
std::vector<fs::FoldKernel> Kernels() {
  std::vector<fs::FoldKernel> kernels;
  for (auto k : {fs::FoldKernel::kPortable, fs::FoldKernel::kAvx2})
    if (fs::HasFoldKernel(k)) kernels.push_back(k);
  return kernels;
}

TEST(FoldTextMode, FoldsLikeWindowsTextMode) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"abc", "abc"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"\r\n\r\n", "\n\n"},
      {"a\rb", "a\rb"},              // lone CR stays
      {"a\r", "a\r"},                // CR at the end of the buffer stays
      {"\r\r\n", "\r\n"},
      {"a\n\rb", "a\n\rb"},
      {"a\x1A" "b\r\n", "a"},        // 0x1A ends the file
      {"a\r\x1A\n", "a\r"},          // CR before the end stays
      {"\x1A", ""},
      {std::string("x\0\r\ny", 5), std::string("x\0\ny", 4)},
  };
  for (fs::FoldKernel kernel : Kernels()) {
    SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)));
    for (const auto& [in, want] : cases) {
      std::string data = in;
      fs::FoldTextModeWith(kernel, data, 0);
      EXPECT_EQ(data, want) << "input size " << in.size();
    }
    std::string data = "\r\nX\r\n\x1A";
    fs::FoldTextModeWith(kernel, data, 2);  // bytes before `from` are not touched
    EXPECT_EQ(data, "\r\nX\n");
  }
}

// The rule read byte by byte, as a reference for the block-wise folding.
std::string FoldReference(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size() && in[i] != 0x1A; ++i) {
    if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') continue;
    out += in[i];
  }
  return out;
}

// Where two long texts first differ ("" when they are equal); gtest's own
// diff of megabyte strings takes minutes.
std::string Mismatch(const std::string& got, const std::string& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "";
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
         ", first difference at " + std::to_string(i);
}

// Random text of CRs, LFs and letters; with `pairsAt`, a CR LF pair
// straddles every multiple of that step, so that reads in chunks of any
// power of two from there up cut pairs apart; at `loneAt` (a multiple too)
// the CR is followed by a letter instead.
std::string RandomText(size_t size, uint32_t seed, size_t pairsAt = 0, size_t loneAt = 0) {
  std::mt19937 rng(seed);
  const char alphabet[] = {'\r', '\n', 'a', 'b', '\r'};
  std::string s(size, 'x');
  for (char& c : s) c = (rng() % 3 == 0) ? alphabet[rng() % 5] : static_cast<char>('c' + rng() % 20);
  for (size_t at = pairsAt; pairsAt && at < size; at += pairsAt) {
    s[at - 1] = '\r';
    s[at] = at == loneAt ? 'y' : '\n';
  }
  return s;
}

TEST(FoldTextMode, MatchesByteByByteReference) {
  std::vector<std::string> inputs = {RandomText(200000, 1234)};
  inputs[0][150000] = 0x1A;
  // Short lines drop many bytes per block, also in the last block; no CR at
  // all leaves all.
  std::string shortLines(20, 'a');
  for (int i = 0; i < 80; ++i) shortLines += "x\r\n";
  inputs.push_back(shortLines);
  inputs.push_back(std::string(5000, 'q') + "\r" + std::string(40, '\r') + std::string(40, '\n'));
  std::string crlf;
  for (int i = 0; i < 5000; ++i) crlf += "\r\n";
  inputs.push_back(crlf);
  inputs.push_back(std::string(3000, 'q'));
  inputs.push_back(RandomText(100, 7));
  for (fs::FoldKernel kernel : Kernels()) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      std::string folded(inputs[i]);  // a buffer of just that size: reading past it shows
      fs::FoldTextModeWith(kernel, folded, 0);
      EXPECT_EQ(Mismatch(folded, FoldReference(inputs[i])), "")
          << "kernel " << static_cast<int>(kernel) << ", input " << i;
    }
  }
}

TEST_F(GameDirTest, AppendTextFileFoldsLargeFilesAsAWhole) {
  std::string text = RandomText(3 << 20, 99, 64 * 1024, 2 << 20);
  Put(root_ / "big.txt", text);
  std::string out;
  ASSERT_TRUE(fs::AppendTextFile("BIG.TXT", out));
  EXPECT_EQ(Mismatch(out, FoldReference(text)), "");

  std::string ended = text;
  ended[(2 << 20) + 17] = 0x1A;  // the end of the file inside a later chunk
  Put(root_ / "big.txt", ended);
  out = "pre";
  ASSERT_TRUE(fs::AppendTextFile("big.txt", out));
  EXPECT_EQ(Mismatch(out, "pre" + FoldReference(ended)), "");

  ended = text;
  ended[(1 << 20) - 1] = '\r';  // a CR last before a chunk boundary ...
  ended[(1 << 20)] = 0x1A;       // ... and the end right after it
  Put(root_ / "big.txt", ended);
  out.clear();
  ASSERT_TRUE(fs::AppendTextFile("big.txt", out));
  EXPECT_EQ(Mismatch(out, FoldReference(ended)), "");
  EXPECT_EQ(out.back(), '\r');

  Put(root_ / "cr.txt", std::string(1 << 20, 'z') + "\r");  // CR as the very last byte
  out.clear();
  ASSERT_TRUE(fs::AppendTextFile("cr.txt", out));
  EXPECT_EQ(Mismatch(out, std::string(1 << 20, 'z') + "\r"), "");
}

TEST_F(GameDirTest, AppendTextFileFoldsOnlyWhatItAppends) {
  Put(root_ / "0.txt", "\ny\r\nz\x1A" "after");
  std::string out = "x\r";  // a CR ending the previous file does not join the next LF
  ASSERT_TRUE(fs::AppendTextFile("0.TXT", out));
  EXPECT_EQ(out, "x\r\ny\nz");
  EXPECT_FALSE(fs::AppendTextFile("1.txt", out));
  EXPECT_EQ(out, "x\r\ny\nz");
}

TEST_F(GameDirTest, WriteFileAtomicReplacesWholeFiles) {
  ASSERT_TRUE(fs::WriteFileAtomic("save1.dat", std::string(1000, 'a')));
  EXPECT_EQ(Get(root_ / "save1.dat"), std::string(1000, 'a'));
  ASSERT_TRUE(fs::WriteFileAtomic("SAVE1.DAT", "short"));  // same file, other case
  EXPECT_EQ(Get(root_ / "save1.dat"), "short");

  ::chmod((root_ / "Readme.TXT").c_str(), 0640);
  ASSERT_TRUE(fs::WriteFileAtomic("README.TXT", "new"));
  EXPECT_EQ(Get(root_ / "Readme.TXT"), "new");
  struct stat st;
  ASSERT_EQ(::stat((root_ / "Readme.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  EXPECT_FALSE(fs::WriteFileAtomic("nodir\\x.dat", "x"));
  EXPECT_FALSE(fs::WriteFileAtomic("BG", "x"));  // a directory of that name
  EXPECT_TRUE(stdfs::is_directory(root_ / "bg"));
  // No temporary file is left behind, whether the write worked or not.
  EXPECT_EQ(Entries(root_), (std::set<std::string>{"bg", "Readme.TXT", "日本語", "表", "dup.txt",
                                                    "DUP.txt", "Data", "data", "se", "save1.dat"}));
}

TEST_F(GameDirTest, AppendToFileCreatesThenAppends) {
  ASSERT_TRUE(fs::AppendToFile("LOG.TXT", "one\r\n"));
  ASSERT_TRUE(fs::AppendToFile("log.txt", "two\r\n"));
  EXPECT_EQ(Get(root_ / "LOG.TXT"), "one\r\ntwo\r\n");
  EXPECT_FALSE(stdfs::exists(root_ / "log.txt"));
  EXPECT_FALSE(fs::AppendToFile("nodir\\log.txt", "x"));
}

TEST_F(GameDirTest, ReadFileStopsAtTheCallersLimit) {
  Put(root_ / "ten.txt", "0123456789");
  std::string out;
  EXPECT_FALSE(fs::ReadFile("ten.txt", out, 9));
  EXPECT_EQ(out, "");
  ASSERT_TRUE(fs::ReadFile("ten.txt", out, 10));
  EXPECT_EQ(out, "0123456789");
  ASSERT_TRUE(fs::ReadPath((root_ / "ten.txt").string(), out, 10));
  EXPECT_FALSE(fs::ReadPath((root_ / "ten.txt").string(), out, 9));
}

// A game directory inside a folder of the test, so that what lies beside it
// ("..") is the test's own: links out of the game lead there.
class ConfinedTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    outside_ = root_ / "outside";
    game_ = root_ / "game";
    Put(outside_ / "secret.txt", "secret");
    Put(game_ / "bg/title.bmp", "BM");
    Put(game_ / "Readme.TXT", "readme");
    stdfs::create_directory_symlink(outside_, game_ / "OutLink");
    stdfs::create_symlink(outside_ / "secret.txt", game_ / "outfile.txt");
    stdfs::create_directory_symlink(game_ / "bg", game_ / "inlink");
    stdfs::create_symlink(outside_ / "none.txt", game_ / "dangling");
    std::string error;
    ASSERT_TRUE(fs::EnterGameDir(game_.string(), &error)) << error;
    told_.clear();
    fs::SetOutsideHandler([](std::string_view name) { told_.emplace_back(name); });
  }
  void TearDown() override {
    fs::SetOutsideHandler(nullptr);
    fs::ClearAddedRoots();
    fs::RemoveTempDir();
    GameDirTest::TearDown();
  }

  static inline std::vector<std::string> told_;
  stdfs::path outside_, game_;
};

TEST_F(ConfinedTest, NamesStayWithinTheRoots) {
  const std::string temp = fs::TempDir();
  ASSERT_FALSE(temp.empty());
  Put(stdfs::path(temp) / "copy.txt", "extracted");
  struct Case {
    std::string name;
    bool leavesForReading, leavesForWriting;
  };
  const std::vector<Case> cases = {
      {"bg\\title.bmp", false, false},
      {"bg\\sub\\..\\..\\readme.txt", false, false},
      {"sub/../x.bmp", false, false},  // stays inside, though missing
      {"NoDir\\new.txt", false, false},
      {"inlink\\TITLE.BMP", false, false},  // a link within the game
      {game_.string() + "/bg/title.bmp", false, false},
      {".", false, false},
      {"", false, false},
      {"..\\escape.txt", true, true},
      {"..", true, true},
      {"bg\\..\\..\\escape.txt", true, true},
      {"../outside/secret.txt", true, true},
      {"C:\\Windows\\win.ini", true, true},
      {"c:save.dat", true, true},
      {"/etc/passwd", true, true},
      {"/nonexistent-zumret/x.txt", true, true},
      {"\\\\server\\share\\x", true, true},
      {outside_.string() + "/secret.txt", true, true},
      {"outlink\\SECRET.TXT", true, true},  // a link out, in any case
      {"OutLink\\new.txt", true, true},
      {"outfile.txt", true, true},
      {"dangling", true, true},  // leads nowhere yet: could be made outside
      {temp + "copy.txt", false, true},  // the engine's copies are read only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::LeavesRoots(c.name, fs::Access::kRead), c.leavesForReading);
    EXPECT_EQ(fs::LeavesRoots(c.name, fs::Access::kWrite), c.leavesForWriting);

    told_.clear();
    const bool found = fs::Exists(c.name);
    EXPECT_EQ(told_, c.leavesForReading ? std::vector<std::string>{c.name} : std::vector<std::string>{});
    if (c.leavesForReading) {
      EXPECT_FALSE(found);
    }
    told_.clear();
    const std::string created = fs::PathForCreate(c.name);
    EXPECT_EQ(told_, c.leavesForWriting ? std::vector<std::string>{c.name} : std::vector<std::string>{});
    if (c.leavesForWriting) {
      EXPECT_EQ(created, "");
    }
  }
}

TEST_F(ConfinedTest, NothingOutsideIsWrittenOrRemoved) {
  const auto before = Entries(outside_);
  EXPECT_FALSE(fs::WriteFileAtomic("..\\escape.txt", "x"));
  EXPECT_FALSE(fs::WriteFileAtomic("outfile.txt", "x"));
  EXPECT_FALSE(fs::WriteFileAtomic("dangling", "x"));
  EXPECT_FALSE(fs::AppendToFile("outlink\\new.txt", "x"));
  EXPECT_FALSE(fs::AppendToFile("outfile.txt", "x"));
  EXPECT_FALSE(fs::RemoveFile("outlink\\secret.txt"));
  EXPECT_FALSE(fs::RemoveFile("outfile.txt"));
  EXPECT_FALSE(fs::RemoveFile("../outside/secret.txt"));
  std::string out = "old";
  EXPECT_FALSE(fs::ReadFile("outfile.txt", out));
  EXPECT_EQ(fs::FileSize("outlink\\secret.txt"), -1);
  EXPECT_EQ(told_.size(), 10u);

  EXPECT_EQ(Entries(outside_), before);
  EXPECT_EQ(Get(outside_ / "secret.txt"), "secret");
  EXPECT_FALSE(stdfs::exists(root_ / "escape.txt"));
  EXPECT_TRUE(stdfs::is_symlink(game_ / "outfile.txt"));
  EXPECT_FALSE(stdfs::exists(outside_ / "none.txt"));

  // The engine's own paths are no script names.
  ASSERT_TRUE(fs::WritePathAtomic((outside_ / "own.ini").string(), "mine"));
  EXPECT_EQ(Get(outside_ / "own.ini"), "mine");
  EXPECT_TRUE(fs::RemovePath((outside_ / "own.ini").string()));
}

TEST_F(ConfinedTest, AddedRootsAllowWhatTheySay) {
  Put(root_ / "saves/slot1.dat", "save");
  Put(root_ / "media/track.ogg", "ogg");
  ASSERT_TRUE(fs::AddRoot((root_ / "saves").string(), fs::Access::kWrite));
  ASSERT_TRUE(fs::AddRoot((root_ / "media").string(), fs::Access::kRead));
  EXPECT_FALSE(fs::AddRoot((root_ / "none").string(), fs::Access::kRead));

  const std::string saves = (root_ / "saves").string(), media = (root_ / "media").string();
  ASSERT_TRUE(fs::WriteFileAtomic(saves + "/slot2.dat", "new"));
  EXPECT_EQ(Get(root_ / "saves/slot2.dat"), "new");
  EXPECT_EQ(fs::FileSize(saves + "\\SLOT1.DAT"), 4);
  EXPECT_EQ(fs::FileSize(media + "/track.ogg"), 3);
  EXPECT_FALSE(fs::RemoveFile(media + "/track.ogg"));
  EXPECT_FALSE(fs::WriteFileAtomic(media + "/new.ogg", "x"));
  EXPECT_TRUE(stdfs::exists(root_ / "media/track.ogg"));
  EXPECT_FALSE(stdfs::exists(root_ / "media/new.ogg"));
  EXPECT_EQ(fs::FileSize("../outside/secret.txt"), -1);  // the rest stays closed

  fs::ClearAddedRoots();
  EXPECT_TRUE(fs::LeavesRoots(saves + "/slot1.dat", fs::Access::kRead));
}

// Files after a write that failed: the old bytes, and no temporary file.
class WriteFaultTest : public GameDirTest {
 protected:
  void TearDown() override {
    fs::SetWriteFault({});
    GameDirTest::TearDown();
  }
};

TEST_F(WriteFaultTest, FailedWritesKeepTheOldFile) {
  struct Case {
    const char* what;
    fs::WriteFault fault;
  };
  const Case cases[] = {
      {"disk full at once", {0, false, ENOSPC}},
      {"disk full mid-file", {4096, false, ENOSPC}},
      {"one byte short", {9999, false, ENOSPC}},
      {"sync fails", {-1, true, EIO}},
      {"quota", {100, false, EDQUOT}},
  };
  const std::string data(10000, 'n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(root_ / "save.dat", "old save");
    const auto before = Entries(root_);
    fs::SetWriteFault(c.fault);
    std::string error;
    EXPECT_FALSE(fs::WriteFileAtomic("SAVE.DAT", data, &error));
    EXPECT_EQ(error, std::strerror(c.fault.error));
    EXPECT_EQ(Get(root_ / "save.dat"), "old save");
    EXPECT_EQ(Entries(root_), before);

    // A new file is not made at all.
    fs::SetWriteFault(c.fault);
    EXPECT_FALSE(fs::WriteFileAtomic("new.dat", data, nullptr));
    EXPECT_FALSE(stdfs::exists(root_ / "new.dat"));
    fs::SetWriteFault({});
  }
  ASSERT_TRUE(fs::WriteFileAtomic("save.dat", data));
  EXPECT_EQ(Get(root_ / "save.dat"), data);
}

TEST_F(WriteFaultTest, AtomicWriterPutsTheFileInPlaceOnlyWhenComplete) {
  Put(root_ / "log.csv", "old");
  const auto before = Entries(root_);
  const std::string path = fs::PathForCreate("LOG.CSV");

  {
    fs::AtomicWriter w;
    ASSERT_TRUE(w.Open(path, nullptr));
    EXPECT_TRUE(w.Write("a,1"));
    EXPECT_TRUE(w.Write("\r\nb,2"));
    EXPECT_EQ(Get(root_ / "log.csv"), "old");  // until the commit
    EXPECT_EQ(Entries(root_).size(), before.size() + 1);
    fs::AtomicWriter moved = std::move(w);
    EXPECT_FALSE(w.IsOpen());
    ASSERT_TRUE(moved.Commit(nullptr));
  }
  EXPECT_EQ(Get(root_ / "log.csv"), "a,1\r\nb,2");
  EXPECT_EQ(Entries(root_), before);

  {
    fs::AtomicWriter w;
    ASSERT_TRUE(w.Open(path, nullptr));
    EXPECT_TRUE(w.Write("x"));
  }  // never committed: abandoned
  EXPECT_EQ(Get(root_ / "log.csv"), "a,1\r\nb,2");
  EXPECT_EQ(Entries(root_), before);

  fs::AtomicWriter w;
  ASSERT_TRUE(w.Open(path, nullptr));
  EXPECT_TRUE(w.Write("first"));
  fs::SetWriteFault({3, false, ENOSPC});
  EXPECT_FALSE(w.Write("second"));
  EXPECT_EQ(w.error(), std::strerror(ENOSPC));
  fs::SetWriteFault({});
  EXPECT_FALSE(w.Write("third"));  // the file is broken now
  std::string error;
  EXPECT_FALSE(w.Commit(&error));
  EXPECT_EQ(error, std::strerror(ENOSPC));
  EXPECT_EQ(Get(root_ / "log.csv"), "a,1\r\nb,2");
  EXPECT_EQ(Entries(root_), before);

  EXPECT_FALSE(w.Open((root_ / "bg").string(), &error));  // a directory
  EXPECT_FALSE(w.Open((root_ / "nodir/x.csv").string(), &error));
  EXPECT_EQ(error, std::strerror(ENOENT));
}

TEST_F(GameDirTest, MakeDirectoriesMakesEveryMissingParent) {
  const std::string deep = (root_ / "cfg/a/b").string();
  ASSERT_TRUE(fs::MakeDirectories(deep, 0700));
  EXPECT_TRUE(stdfs::is_directory(deep));
  EXPECT_EQ(stdfs::status(deep).permissions() & stdfs::perms::all, stdfs::perms::owner_all);
  EXPECT_TRUE(fs::MakeDirectories(deep));  // there already
  EXPECT_FALSE(fs::MakeDirectories((root_ / "Readme.TXT").string()));
  EXPECT_FALSE(fs::MakeDirectories((root_ / "Readme.TXT/x").string()));
}

// Directory times are coarse: a file made right after a listing may leave the
// directory's time unchanged. KeepTime plays that case by setting it back.
class KeepTime {
 public:
  explicit KeepTime(const stdfs::path& dir) : dir_(dir) { ::stat(dir.c_str(), &st_); }
  ~KeepTime() {
    struct timespec times[2] = {st_.st_atim, st_.st_mtim};
    ::utimensat(AT_FDCWD, dir_.c_str(), times, 0);
  }

 private:
  stdfs::path dir_;
  struct stat st_ = {};
};

TEST_F(GameDirTest, OwnCreatesAndRemovesAreSeenAtOnce) {
  EXPECT_FALSE(fs::Exists("BG\\NEW.BMP"));  // lists bg/
  { KeepTime keep(root_ / "bg"); ASSERT_TRUE(fs::WriteFileAtomic("bg\\new.bmp", "x")); }
  EXPECT_EQ(fs::Resolve("BG\\NEW.BMP"), "bg/new.bmp");
  { KeepTime keep(root_ / "bg"); ASSERT_TRUE(fs::RemoveFile("BG\\NEW.BMP")); }
  EXPECT_FALSE(fs::Exists("BG\\NEW.BMP"));
  EXPECT_FALSE(stdfs::exists(root_ / "bg/new.bmp"));
  EXPECT_FALSE(fs::RemoveFile("BG\\NEW.BMP"));

  EXPECT_FALSE(fs::Exists("SE\\HIT.WAV"));  // lists se/
  { KeepTime keep(root_ / "se"); ASSERT_TRUE(fs::AppendToFile("se\\hit.wav", "x")); }
  EXPECT_EQ(fs::Resolve("SE\\HIT.WAV"), "se/hit.wav");

  // Made behind fs's back: InvalidateCache makes it visible.
  { KeepTime keep(root_ / "se"); Put(root_ / "se/Other.Wav", "x"); }
  fs::InvalidateCache();
  EXPECT_EQ(fs::Resolve("SE\\OTHER.WAV"), "se/Other.Wav");
}

// Without InvalidateCache, a listing is still renewed when the directory
// changed visibly (another program added a file a moment later).
TEST_F(GameDirTest, ChangedDirectoryIsListedAgain) {
  EXPECT_FALSE(fs::Exists("BG\\LATER.BMP"));
  Put(root_ / "bg/Later.bmp", "x");
  struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};  // any other time
  ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "bg").c_str(), times, 0), 0);
  EXPECT_EQ(fs::Resolve("BG\\LATER.BMP"), "bg/Later.bmp");
}

TEST_F(GameDirTest, EnterGameDirChecksTheDirectory) {
  std::string error;
  EXPECT_FALSE(fs::EnterGameDir((root_ / "nothere").string(), &error));
  EXPECT_NE(error.find("nothere"), std::string::npos);
  EXPECT_FALSE(fs::EnterGameDir((root_ / "Readme.TXT").string(), nullptr));
  EXPECT_EQ(fs::GameDir(), root_.string());
  ASSERT_TRUE(fs::EnterGameDir((root_ / "bg").string(), &error));
  EXPECT_EQ(fs::GameDir(), (root_ / "bg").string());
  EXPECT_EQ(fs::Resolve("TITLE.BMP"), "title.bmp");
}

// Tries the lock from a new open file description, as a second instance would.
bool LockFromElsewhere(const stdfs::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0666);
  if (fd < 0) return false;
  bool got = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return got;
}

TEST_F(GameDirTest, InstanceLockExcludesASecondHolder) {
  const stdfs::path lockFile = root_ / fs::kLockFileName;
  ASSERT_TRUE(fs::AcquireInstanceLock());
  EXPECT_TRUE(stdfs::exists(lockFile));
  EXPECT_TRUE(fs::AcquireInstanceLock());  // held by us already
  EXPECT_FALSE(LockFromElsewhere(lockFile));

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(LockFromElsewhere(lockFile) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "a child process got the lock";

  fs::ReleaseInstanceLock();
  EXPECT_TRUE(LockFromElsewhere(lockFile));

  int other = ::open(lockFile.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(fs::AcquireInstanceLock());
  ::close(other);
  EXPECT_TRUE(fs::AcquireInstanceLock());
}

TEST_F(GameDirTest, InstanceLockThatCannotBeMadeLetsTheGameRun) {
  // A lock file that cannot be opened: a dangling link is never followed.
  stdfs::create_symlink(root_ / "nowhere" / "lock", root_ / fs::kLockFileName);
  EXPECT_TRUE(fs::AcquireInstanceLock());
  fs::ReleaseInstanceLock();
  stdfs::remove(root_ / fs::kLockFileName);
  if (::geteuid() == 0) return;  // root writes into read-only directories
  ::chmod(root_.c_str(), 0555);  // a game on a read-only medium
  EXPECT_TRUE(fs::AcquireInstanceLock());
  ::chmod(root_.c_str(), 0755);
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(GameDirTest, TempDirIsPrivateAndRemovedWhole) {
  fs::RemoveTempDir();  // start from none, under our TMPDIR
  stdfs::create_directories(root_ / "tmp");
  ScopedEnv tmp("TMPDIR", (root_ / "tmp/").c_str());
  const std::string dir = fs::TempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir.rfind((root_ / "tmp/zumret-").string(), 0), 0u) << dir;
  EXPECT_EQ(fs::TempDir(), dir);
  ASSERT_TRUE(stdfs::is_directory(dir));
  EXPECT_EQ(stdfs::status(dir).permissions() & stdfs::perms::all, stdfs::perms::owner_all);

  Put(stdfs::path(dir) / "a.wav", "x");
  Put(stdfs::path(dir) / "sub/deeper/b.bmp", "x");
  stdfs::create_symlink(root_ / "Readme.TXT", stdfs::path(dir) / "link");
  stdfs::create_directory_symlink(root_ / "bg", stdfs::path(dir) / "dirlink");
  fs::RemoveTempDir();
  EXPECT_FALSE(stdfs::exists(dir));
  EXPECT_EQ(Get(root_ / "Readme.TXT"), "readme");  // links are removed, not followed
  EXPECT_TRUE(stdfs::exists(root_ / "bg/title.bmp"));

  const std::string again = fs::TempDir();  // a new one after removal
  ASSERT_FALSE(again.empty());
  EXPECT_TRUE(stdfs::is_directory(again));
  fs::RemoveTempDir();
}

TEST(ConfigDir, FollowsXdgThenHome) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/x/conf");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(fs::ConfigDir(), "/x/conf/zumret");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative");  // ignored, as XDG says
    ScopedEnv home("HOME", "/home/u/");
    EXPECT_EQ(fs::ConfigDir(), "/home/u/.config/zumret");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/v");
    EXPECT_EQ(fs::ConfigDir(), "/home/v/.config/zumret");
  }
}

TEST(DataDir, FollowsXdgThenHome) {
  const struct {
    const char* xdg;
    const char* home;
    const char* dir;
  } cases[] = {
      {"/x/data", "/home/u", "/x/data/zumret"},
      {"/x/data/", "/home/u", "/x/data/zumret"},
      {"relative", "/home/u/", "/home/u/.local/share/zumret"},  // ignored, as XDG says
      {nullptr, "/home/v", "/home/v/.local/share/zumret"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(fs::DataDir(), c.dir);
  }
}

// A game directory that takes no file sends what the engine writes to the
// redirect folder, which reads see first.
class RedirectTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    home_ = root_.parent_path() / (root_.filename().string() + "-home");
    Put(root_ / "save/old.dat", "game copy");
    Put(root_ / "log.txt", "line1\n");
    ASSERT_TRUE(fs::SetWriteRedirect((home_ / "data").string()));
  }
  void TearDown() override {
    fs::SetWriteRedirect("");
    fs::ClearAddedRoots();
    std::error_code ec;
    stdfs::remove_all(home_, ec);
    GameDirTest::TearDown();
  }
  stdfs::path home_;
};

TEST_F(RedirectTest, WritesGoThereAndReadsLookThereFirst) {
  const stdfs::path data = stdfs::canonical(home_ / "data");
  EXPECT_EQ(fs::WriteRedirect(), data.string());
  EXPECT_TRUE(fs::DirectoryTakesFiles(data.string()));
  // A folder the game has is made there too; one it lacks is not.
  ASSERT_TRUE(fs::WriteFileAtomic("SAVE\\save1.dat", "new"));
  EXPECT_EQ(Get(data / "save/save1.dat"), "new");
  EXPECT_FALSE(stdfs::exists(root_ / "save/save1.dat"));
  EXPECT_FALSE(fs::WriteFileAtomic("nofolder\\x.dat", "x"));
  EXPECT_FALSE(stdfs::exists(data / "nofolder"));

  std::string got;
  ASSERT_TRUE(fs::ReadFile("save\\SAVE1.DAT", got));
  EXPECT_EQ(got, "new");
  ASSERT_TRUE(fs::ReadFile("save\\old.dat", got));  // the game's own files still read
  EXPECT_EQ(got, "game copy");
  ASSERT_TRUE(fs::WriteFileAtomic("save\\old.dat", "mine"));
  ASSERT_TRUE(fs::ReadFile("save\\old.dat", got));
  EXPECT_EQ(got, "mine");
  EXPECT_EQ(Get(root_ / "save/old.dat"), "game copy");

  // Appending starts from the game's copy; removing removes the own one.
  ASSERT_TRUE(fs::AppendToFile("log.txt", "line2\n"));
  EXPECT_EQ(Get(data / "log.txt"), "line1\nline2\n");
  EXPECT_EQ(Get(root_ / "log.txt"), "line1\n");
  EXPECT_TRUE(fs::RemoveFile("save\\old.dat"));
  ASSERT_TRUE(fs::ReadFile("save\\old.dat", got));
  EXPECT_EQ(got, "game copy");

  // Script names may reach the folder itself.
  EXPECT_FALSE(fs::LeavesRoots(Utf8ToSjis((data / "save/save1.dat").string()), fs::Access::kWrite));

  fs::SetWriteRedirect("");
  EXPECT_EQ(fs::WriteRedirect(), "");
  ASSERT_TRUE(fs::ReadFile("save\\old.dat", got));
  EXPECT_EQ(got, "game copy");
  EXPECT_FALSE(fs::Exists("save\\save1.dat"));
}

TEST_F(GameDirTest, DirectoryTakesFilesTriesAFile) {
  EXPECT_TRUE(fs::DirectoryTakesFiles(root_.string()));
  EXPECT_FALSE(fs::DirectoryTakesFiles((root_ / "missing").string()));
  EXPECT_FALSE(fs::DirectoryTakesFiles((root_ / "Readme.TXT").string()));
  EXPECT_EQ(Entries(root_ / "se").size(), 0u);  // the probe file is gone
  EXPECT_TRUE(fs::DirectoryTakesFiles((root_ / "se").string()));
  EXPECT_EQ(Entries(root_ / "se").size(), 0u);
  if (::geteuid() != 0) {  // the superuser writes regardless of the mode
    stdfs::permissions(root_ / "se", stdfs::perms::owner_read | stdfs::perms::owner_exec);
    EXPECT_FALSE(fs::DirectoryTakesFiles((root_ / "se").string()));
    stdfs::permissions(root_ / "se", stdfs::perms::owner_all);
  }
}

TEST(DynLib, LoadsSymbolsAndFailsQuietly) {
  void* libm = OpenLibrary("libm.so.6");
  ASSERT_NE(libm, nullptr);
  auto cosine = reinterpret_cast<double (*)(double)>(LibrarySymbol(libm, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(LibrarySymbol(libm, "zumret_no_such_symbol"), nullptr);
  CloseLibrary(libm);

  std::string notALibrary = (stdfs::temp_directory_path() / "zumret-dynlib-test.so").string();
  Put(notALibrary, "not an ELF file");
  EXPECT_EQ(OpenLibrary(notALibrary), nullptr);
  stdfs::remove(notALibrary);
  EXPECT_EQ(OpenLibrary("/nonexistent/zumret/plugin.so"), nullptr);
  EXPECT_EQ(OpenLibrary(""), nullptr);
  EXPECT_EQ(LibrarySymbol(nullptr, "cos"), nullptr);
  CloseLibrary(nullptr);
}

}  // namespace
}  // namespace zumret
