// The archive-aware file functions on archives on disk: the leading-directory look-up, the plain
// fallback, searches, reference counts, the 512 limits, asynchronous members, other threads, and
// the zva-pack program itself.
#include <iconv.h>

#include <cstring>
#include <thread>

#include "file_test_support.h"
#include "runtime/runtime_state.h"

namespace files_test {
namespace {

// Reads from the current position to the end in 1000-byte pieces and leaves the handle at the end.
// The caller still owns the handle and must close it.
std::vector<unsigned char> ReadAll(StreamHandle file) {
  std::vector<unsigned char> bytes;
  unsigned char buffer[1000];
  int got;
  while ((got = StreamFileRead(buffer, 1, sizeof(buffer), file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  return bytes;
}

// Each test starts with archives looked at and the file functions reinstalled; the byte contents
// come from fixed seeds, so every run packs and compares the same data.
class ArchiveFiles : public ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    // The flag is cleared before the reinstall, in the same order the plain-files test uses to
    // switch it on. That way a test never inherits plain-files-only mode from the one before.
    g_runtime.plainFilesOnly = 0;
    InstallFileFunctions(nullptr);
    a_ = RandomBytes(5000, 1);
    b_ = CompressibleBytes(40000, 2);
    picture_ = CompressibleBytes(3000, 3);
  }
  void TearDown() override {
    // TearDown undoes any switch a test made, so the tests after it see archives again.
    g_runtime.plainFilesOnly = 0;
    InstallFileFunctions(nullptr);
    ScratchDirectory::TearDown();
  }
  // GAME/DATA.ZVA holding img\a.png (stored), img\b.png (compressed), 画像\絵.bmp and six.txt.
  void PackDataArchive(const std::string& relativeArchive = "GAME/DATA.ZVA") {
    // a_ is random bytes and b_ compressible ones, which is why the member comment above calls
    // a.png stored and b.png compressed. The CP932 names check that look-ups handle multibyte
    // directory and file names.
    const ArchiveWriterItem tree = DirectoryItem(
        "", {
                DirectoryItem("img", {FileItem("a.png", a_), FileItem("b.png", b_)}),
                DirectoryItem("画像", {FileItem("絵.bmp", picture_)}),
                FileItem("six.txt", {'1', '2', '3', '4', '5', '6'}),
            });
    MakeDirectories("GAME");
    WriteDiskFile(Linux(relativeArchive), PackTree(tree));
  }

  std::vector<unsigned char> a_, b_, picture_;
};

TEST_F(ArchiveFiles, LeadingDirectoryLookUpServesMembers) {
  PackDataArchive();
  // From GAME, the path data\... reaches DATA.ZVA through its leading directory, matched without
  // regard to case.
  ASSERT_EQ(chdir(Linux("GAME").c_str()), 0);
  // The first file opened gets slot 0.
  StreamHandle file = StreamFileOpen("data\\img\\a.png", 0, 1, 0);
  // A handle is the mark plus a slot number, so slot 0 comes back as the mark with nothing added.
  EXPECT_EQ(file, 0xF0000000u);
  EXPECT_EQ(ReadAll(file), a_);
  EXPECT_EQ(StreamFileClose(file), 0);

  const std::string exact = windowsRoot_ + "\\GAME\\DATA\\IMG\\B.PNG";
  // Three spellings must all reach the same member: an absolute Windows path in upper case,
  // forward slashes in mixed case, and a path with . and x\.. segments. The segments collapse
  // before the look-up, even though the archive holds no x directory.
  for (const std::string& path : {exact, std::string("Data/Img/b.png"), std::string(".\\data\\x\\..\\img\\B.png")}) {
    file = StreamFileOpen(path.c_str(), 0, 1, 0);
    ASSERT_NE(file, 0u) << path;
    EXPECT_EQ(ReadAll(file), b_) << path;
    StreamFileClose(file);
  }
  // The multibyte directory and file names match with an upper-case extension too.
  file = StreamFileOpen("data\\画像\\絵.BMP", 0, 1, 0);
  ASSERT_NE(file, 0u);
  EXPECT_EQ(ReadAll(file), picture_);
  StreamFileClose(file);
}

TEST_F(ArchiveFiles, PlainFilesServePathsNoArchiveCovers) {
  PackDataArchive();
  // Plain directories sit beside the archive: OTHER has no archive at all, while DATA/IMG also
  // exists inside DATA.ZVA.
  MakeDirectories("GAME/DATA/IMG");
  MakeDirectories("GAME/OTHER");
  WriteDiskFile(Linux("GAME/OTHER/plain.txt"), {'p'});
  WriteDiskFile(Linux("GAME/DATA/IMG/missing.png"), {'m'});
  ASSERT_EQ(chdir(Linux("GAME").c_str()), 0);
  StreamHandle file = StreamFileOpen("other\\plain.txt", 0, 1, 0);
  ASSERT_NE(file, 0u);
  EXPECT_EQ(ReadAll(file), (std::vector<unsigned char>{'p'}));
  StreamFileClose(file);
  // Once an archive covers the path, a member it lacks is missing even when the plain file exists.
  EXPECT_EQ(StreamFileOpen("data\\img\\missing.png", 0, 1, 0), 0u);
  // A path that neither an archive nor the disk holds gives 0, the failed-open handle.
  EXPECT_EQ(StreamFileOpen("no\\such\\file.txt", 0, 1, 0), 0u);

  // With plain files only, the archive is not looked at.
  g_runtime.plainFilesOnly = 1;
  InstallFileFunctions(nullptr);
  // a.png exists only inside the archive, so with the archive ignored it cannot be opened.
  EXPECT_EQ(StreamFileOpen("data\\img\\a.png", 0, 1, 0), 0u);
  // The same path that was refused while the archive covered it now opens the plain file on disk.
  file = StreamFileOpen("data\\img\\missing.png", 0, 1, 0);
  ASSERT_NE(file, 0u);
  EXPECT_EQ(ReadAll(file), (std::vector<unsigned char>{'m'}));
  StreamFileClose(file);
}

TEST_F(ArchiveFiles, ShortestDirectoryFirst) {
  // Both GAME.ZVA (with DATA\IMG\A.PNG) and GAME\DATA.ZVA (with IMG\A.PNG) exist: GAME.ZVA wins.
  PackDataArchive();
  const std::vector<unsigned char> outer = RandomBytes(77, 9);
  WriteDiskFile(
      Linux("GAME.ZVA"),
      PackTree(DirectoryItem("", {DirectoryItem("data", {DirectoryItem("img", {FileItem("a.png", outer)})})})));
  // No chdir here, so the path starts at the scratch root. There both GAME.ZVA and GAME\DATA.ZVA
  // could serve it, and the shorter leading directory is tried first.
  StreamHandle file = StreamFileOpen("game\\data\\img\\a.png", 0, 1, 0);
  ASSERT_NE(file, 0u);
  EXPECT_EQ(ReadAll(file), outer);
  StreamFileClose(file);
}

TEST_F(ArchiveFiles, FindFirstAndNextWithWildcards) {
  PackDataArchive();
  ASSERT_EQ(chdir(Linux("GAME").c_str()), 0);
  // FindFirst returns -1 when nothing matches and otherwise has already filled data with the first
  // entry. That is why the loop is do-while, running until FindNext stops returning 0.
  auto list = [](const char* pattern) {
    std::vector<std::string> names;
    FileFindData data;
    FileFindHandle find = GetFileFunctions()->FindFirst(pattern, &data);
    if (find == -1) return names;
    do names.push_back(data.name);
    while (GetFileFunctions()->FindNext(find, &data) == 0);
    EXPECT_EQ(GetFileFunctions()->FindClose(find), 0);
    return names;
  };
  EXPECT_EQ(list("data\\img\\*.png"), (std::vector<std::string>{"a.png", "b.png"}));
  // ? stands for exactly one character and the pattern's case is ignored. Names come back as
  // stored, in lower case.
  EXPECT_EQ(list("data\\img\\?.PNG"), (std::vector<std::string>{"a.png", "b.png"}));
  // A plain * is expected to give "." followed by the archive's directory entries and its file, in
  // the order shown.
  EXPECT_EQ(list("data\\*"), (std::vector<std::string>{".", "img", "画像", "six.txt"}));
  EXPECT_EQ(list("data\\*.txt"), (std::vector<std::string>{"six.txt"}));
  EXPECT_TRUE(list("data\\*.gif").empty());
  // A directory with no archive is searched on disk.
  EXPECT_EQ(list("*.ZVA"), (std::vector<std::string>{"DATA.ZVA"}));
  // Searches hold their archive only while open.
  ReleaseUnusedArchives();
  // FindClose dropped the search's hold, so releasing closes the archive and no archive stays
  // open.
  EXPECT_EQ(OpenArchiveCount(), 0);
}

TEST_F(ArchiveFiles, ReadsSeeksAndEndOfMember) {
  PackDataArchive();
  ASSERT_EQ(chdir(Linux("GAME").c_str()), 0);
  StreamHandle file = StreamFileOpen("data\\six.txt", 0, 1, 0);
  ASSERT_NE(file, 0u);
  char buffer[16];
  // Ten bytes are asked for and the member holds six, so the read returns 6. The end is not yet
  // reported, because only a read that returns nothing sets it.
  EXPECT_EQ(StreamFileRead(buffer, 1, 10, file), 6);
  EXPECT_EQ(StreamFileEof(file), 0);
  EXPECT_EQ(StreamFileRead(buffer, 1, 10, file), 0);
  // The end shows as -1, not 1.
  EXPECT_EQ(StreamFileEof(file), -1);
  EXPECT_EQ(StreamFileSeek(file, 2, 0), 0);
  EXPECT_EQ(StreamFileEof(file), 0);                 // A seek clears the end.
  // From offset 2 four bytes remain, one whole item of size 4. The read counts 1 and still moves
  // the position to 6.
  EXPECT_EQ(StreamFileRead(buffer, 4, 2, file), 1);  // Whole items only are counted.
  EXPECT_EQ(StreamFileTell(file), 6);
  // Origin 1 is the current position: 6 - 100 is clamped up to 0.
  EXPECT_EQ(StreamFileSeek(file, -100, 1), 0);  // Clamped into the member.
  EXPECT_EQ(StreamFileTell(file), 0);
  // Origin 2 is the end: 6 + 100 is clamped down to the member's size, 6.
  EXPECT_EQ(StreamFileSeek(file, 100, 2), 0);
  EXPECT_EQ(StreamFileTell(file), 6);
  // An item size of 0 reads nothing and counts 0.
  EXPECT_EQ(StreamFileRead(buffer, 0, 3, file), 0);
  EXPECT_EQ(StreamFileClose(file), 0);
  // A closed or foreign handle is refused.
  EXPECT_EQ(StreamFileTell(file), -1);
  EXPECT_EQ(StreamFileClose(file), -1);
  // Slot 600 is past the 512 file slots, so even a handle that carries the mark is refused.
  EXPECT_EQ(ArchiveAwareRead(buffer, 1, 1, 0xF0000000u | 600u), -1);

  // Random reads of the compressed and the stored member against the source bytes.
  for (const char* path : {"data\\img\\a.png", "data\\img\\b.png"}) {
    const std::vector<unsigned char>& content = std::strstr(path, "a.png") ? a_ : b_;
    file = StreamFileOpen(path, 0, 1, 0);
    ASSERT_NE(file, 0u);
    // The fixed seed makes a failing step reproducible, and both members get the same sequence of
    // seeks and lengths.
    std::mt19937 random(4);
    std::vector<unsigned char> chunk(3000);
    for (int step = 0; step < 100; ++step) {
      const int target = static_cast<int>(random() % content.size());
      ASSERT_EQ(StreamFileSeek(file, target, 0), 0);
      // The length ranges from 0 to 2999. Near the end the read can return fewer bytes, so only
      // got bytes are compared.
      const int got = StreamFileRead(chunk.data(), 1, static_cast<int>(random() % 3000), file);
      ASSERT_TRUE(std::equal(chunk.begin(), chunk.begin() + got, content.begin() + target)) << path << " step " << step;
    }
    StreamFileClose(file);
  }
}

// 0 is what a failed Open gives; neither it nor another handle without the mark may reach slot 0.
TEST_F(ArchiveFiles, HandlesWithoutTheMarkReachNoFile) {
  PackDataArchive();
  ASSERT_EQ(chdir(Linux("GAME").c_str()), 0);
  WriteDiskFile(Linux("GAME/plain.txt"), {'p', 'l', 'a', 'i', 'n'});
  for (const char* path : {"plain.txt", "data\\six.txt"}) {
    SCOPED_TRACE(path);
    // This is the first open in the test, so it takes slot 0 and its handle equals the mark
    // itself.
    const StreamHandle file = ArchiveAwareOpen(path, 0, 1, 0);
    ASSERT_EQ(file, kArchiveAwareHandleMark);
    // A failed open takes no slot, so the file opened just before stays alone in slot 0.
    ASSERT_EQ(ArchiveAwareOpen("missing.txt", 0, 1, 0), 0u);
    // Neither value carries the mark. Each read, seek, tell, end check, idle wait and close must
    // refuse them instead of treating them as slot 0.
    for (StreamHandle unmarked : {StreamHandle{0}, StreamHandle{0x70000000u}}) {
      char buffer[8];
      EXPECT_EQ(ArchiveAwareRead(buffer, 1, 3, unmarked), -1);
      EXPECT_EQ(ArchiveAwareSeek(unmarked, 2, 0), -1);
      EXPECT_EQ(ArchiveAwareTell(unmarked), -1);
      EXPECT_EQ(ArchiveAwareEof(unmarked), -1);
      EXPECT_EQ(ArchiveAwareIdleWait(unmarked), -1);
      EXPECT_EQ(ArchiveAwareClose(unmarked), -1);
    }
    // The file in slot 0 is still open and unmoved.
    EXPECT_EQ(ArchiveAwareTell(file), 0);
    char start[3];
    EXPECT_EQ(ArchiveAwareRead(start, 1, 3, file), 3);
    // The first letter of the path tells which file is open and therefore which three bytes to
    // expect.
    EXPECT_EQ(std::memcmp(start, path[0] == 'p' ? "pla" : "123", 3), 0);
    EXPECT_EQ(ArchiveAwareClose(file), 0);
  }
}

TEST_F(ArchiveFiles, UnreferencedArchivesStayOpenUntilReleased) {
  PackDataArchive();
  ASSERT_EQ(chdir(Linux("GAME").c_str()), 0);
  StreamHandle first = StreamFileOpen("data\\img\\a.png", 0, 1, 0);
  StreamHandle second = StreamFileOpen("data\\img\\b.png", 0, 1, 0);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  // Both members come from DATA.ZVA, so only one archive is open and it is shared.
  EXPECT_EQ(OpenArchiveCount(), 1);
  int index = -1;
  // Unused slots report a negative count, so the loop finds the one slot in use.
  for (int i = 0; i < kMaxOpenArchives; ++i)
    if (ArchiveSlotReferences(i) >= 0) index = i;
  EXPECT_EQ(ArchiveSlotReferences(index), 2);
  StreamFileClose(first);
  StreamFileClose(second);
  // Closing both members drops the count to zero, yet the archive stays open until it is released
  // explicitly.
  EXPECT_EQ(ArchiveSlotReferences(index), 0);
  EXPECT_EQ(OpenArchiveCount(), 1);
  EXPECT_EQ(ReleaseUnusedArchives(), 0);
  EXPECT_EQ(OpenArchiveCount(), 0);
}

TEST_F(ArchiveFiles, FiveHundredThirteenthFileIsRefused) {
  WriteDiskFile(Linux("one.txt"), {'1'});
  std::vector<StreamHandle> files;
  // The same plain file is opened kMaxOpenFiles times, filling every file slot.
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    files.push_back(StreamFileOpen("one.txt", 0, 1, 0));
    ASSERT_NE(files.back(), 0u) << i;
  }
  EXPECT_EQ(StreamFileOpen("one.txt", 0, 1, 0), 0u);
  // Freeing slot 100 makes it the lowest free slot, so the next open must land there.
  StreamFileClose(files[100]);
  StreamHandle again = StreamFileOpen("one.txt", 0, 1, 0);
  EXPECT_EQ(again, 0xF0000000u | 100u);  // The first free slot.
  files[100] = again;
  for (StreamHandle file : files) EXPECT_EQ(StreamFileClose(file), 0);
}

TEST_F(ArchiveFiles, FiveHundredThirteenthArchiveClosesTheUnused) {
  const std::vector<unsigned char> archive = PackTree(DirectoryItem("", {FileItem("x.txt", {'x'})}));
  // The loop runs one past the limit, writing archives A0 to A512.
  for (int i = 0; i <= kMaxOpenArchives; ++i) {
    const std::string number = std::to_string(i);
    WriteDiskFile(Linux("A" + number + ".ZVA"), archive);
  }
  for (int i = 0; i < kMaxOpenArchives; ++i) {
    const std::string number = std::to_string(i);
    std::string path = "a" + number + "\\x.txt";
    // Each archive is opened and its member closed at once, so every archive stays open with no
    // references.
    StreamHandle file = StreamFileOpen(path.c_str(), 0, 1, 0);
    ASSERT_NE(file, 0u) << path;
    StreamFileClose(file);
  }
  EXPECT_EQ(OpenArchiveCount(), kMaxOpenArchives);
  // The archive past the limit closes every unused archive, not just one. Only A512 then remains
  // open.
  StreamHandle file = StreamFileOpen("a512\\x.txt", 0, 1, 0);
  ASSERT_NE(file, 0u);
  EXPECT_EQ(OpenArchiveCount(), 1);
  StreamFileClose(file);
}

TEST_F(ArchiveFiles, AsynchronousMembersCompleteThroughIdleWait) {
  PackDataArchive();
  ASSERT_EQ(chdir(Linux("GAME").c_str()), 0);
  for (const char* path : {"data\\img\\a.png", "data\\img\\b.png"}) {
    const std::vector<unsigned char>& content = std::strstr(path, "a.png") ? a_ : b_;
    // The last argument 1 opens the member asynchronously.
    StreamHandle file = StreamFileOpen(path, 0, 1, 1);
    ASSERT_NE(file, 0u);
    std::vector<unsigned char> bytes(content.size() + 10);
    while (StreamFileIdleWait(file) == 0) Sleep(0);
    ASSERT_EQ(StreamFileSeek(file, 1000, 0), 0);
    // The read reports all 2000 bytes at once, but the buffer is compared only after the second
    // wait has finished.
    EXPECT_EQ(StreamFileRead(bytes.data(), 1, 2000, file), 2000);
    while (StreamFileIdleWait(file) == 0) Sleep(0);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 2000, content.begin() + 1000)) << path;
    // The position is the 1000 seeked to plus the 2000 read.
    EXPECT_EQ(StreamFileTell(file), 3000);
    StreamFileClose(file);
  }
}

// The sound thread reads through the same layer: members of one archive share its stream.
TEST_F(ArchiveFiles, MembersReadFromSeveralThreads) {
  PackDataArchive();
  ASSERT_EQ(chdir(Linux("GAME").c_str()), 0);
  // Each round opens, reads and closes the file again. After the first mismatch or failed open the
  // loop stops with ok false.
  auto reader = [](const char* path, const std::vector<unsigned char>* content, bool* ok) {
    *ok = true;
    for (int round = 0; round < 30 && *ok; ++round) {
      StreamHandle file = StreamFileOpen(path, 0, 1, 0);
      *ok = file != 0 && ReadAll(file) == *content;
      if (file) StreamFileClose(file);
    }
  };
  bool first = false, second = false;
  // One thread reads the stored member while the main thread reads the compressed one, both from
  // the same archive at the same time.
  std::thread other(reader, "data\\img\\a.png", &a_, &first);
  reader("data\\img\\b.png", &b_, &second);
  other.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
}

// The log in the scratch directory, its text as handed to the debugger output.
class ScratchLog {
 public:
  // Clears the log state, captures debug output, then points the log at the scratch directory and
  // opens it. Each refusal's text can then be searched afterwards.
  explicit ScratchLog(const std::string& windowsDirectory) {
    g_runtime.log = LogState{};
    platform::testing::CaptureDebugOutput([this](const std::string& text) { text_ += text; });
    SetLogDirectory(windowsDirectory.c_str());
    OpenLogFile();
  }
  // Undoes each step of the constructor, so later tests find no log directory and no capture.
  ~ScratchLog() {
    SetLogDirectory("");
    g_runtime.log = LogState{};
    platform::testing::CaptureDebugOutput(nullptr);
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

TEST_F(ArchiveFiles, DamagedArchivesOnDiskAreRefused) {
  ScratchLog log(windowsRoot_);
  const std::vector<unsigned char> good = PackTree(DirectoryItem("", {FileItem("x.txt", CompressibleBytes(500, 1))}));
  MakeDirectories("DIR");
  WriteDiskFile(Linux("DIR/x.txt"), {'p', 'l', 'a', 'i', 'n'});
  // Every length cuts the good archive short: empty, a few bytes around the start, half of it, and
  // one byte short of complete.
  std::vector<size_t> lengths = {0, 7, 8, 23, 24, good.size() / 2, good.size() - 1};
  for (size_t length : lengths) {
    // The archive file is overwritten on each pass, so each cut is judged on its own.
    WriteDiskFile(Linux("DIR.ZVA"), std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(length)));
    ArchiveState state;
    ClearArchiveState(&state);
    EXPECT_EQ(OpenArchiveFileHeader(&state, "DIR.ZVA", nullptr), -1) << length;
    // A refused archive is no archive: the plain file serves the path.
    StreamHandle file = StreamFileOpen("dir\\x.txt", 0, 1, 0);
    ASSERT_NE(file, 0u) << length;
    EXPECT_EQ(ReadAll(file), (std::vector<unsigned char>{'p', 'l', 'a', 'i', 'n'})) << length;
    StreamFileClose(file);
  }
  // One line per refusal, each with a single line end.
  EXPECT_NE(log.Text().find("アーカイブファイルの形式が正しくありません : DIR.ZVA\r\n"), std::string::npos);
  // No doubled line end means each message carries exactly one CR LF.
  EXPECT_EQ(log.Text().find("\r\n\r\n"), std::string::npos);
}

TEST_F(ArchiveFiles, WholeFileMode) {
  PackDataArchive();
  for (int asynchronous : {0, 1}) {
    ArchiveState state;
    ClearArchiveState(&state);
    ASSERT_EQ(OpenArchiveFileWhole(&state, "game\\data.zva", nullptr, asynchronous), 0);
    while (!FinishArchiveLoad(&state)) Sleep(0);
    ASSERT_NE(GetArchiveImage(&state), nullptr);
    int position = 0, size = 0;
    // The position is an offset into the whole image. Because a.png is stored, the image bytes at
    // that offset equal the source bytes, as the memcmp below checks.
    ASSERT_EQ(GetArchiveFileInfo(&state, "img\\a.png", &position, &size), 0);
    EXPECT_EQ(size, 5000);
    EXPECT_EQ(0, std::memcmp(static_cast<unsigned char*>(GetArchiveImage(&state)) + position, a_.data(), 5000));
    ArchiveFileState member;
    // b.png is compressed, so it is read through a member, which unpacks it.
    ASSERT_EQ(OpenArchiveMember(&member, &state, "img\\b.png", 0), 0);
    std::vector<unsigned char> bytes(b_.size());
    EXPECT_EQ(ReadArchiveMember(&member, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(b_.size()));
    EXPECT_EQ(bytes, b_);
    CloseArchiveMember(&member);
    EXPECT_EQ(CloseArchiveState(&state), 0);
  }
}

// The zva-pack program beside the test programs.
std::string ZvaPackProgram() {
  char self[4096];
  // readlink does not write a terminator, so one byte is kept free for the 0 set below.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return "";
  self[length] = 0;
  // The program's own directory is kept and ../tools/zva-pack is appended.
  const std::string program = std::string(self).substr(0, std::string(self).rfind('/')) + "/../tools/zva-pack";
  // An empty result, when the program is missing or not executable, fails the test that asks for
  // it.
  return access(program.c_str(), X_OK) == 0 ? program : "";
}

// UTF-8 text in a code page, as a program of that code page would spell it.
std::string InCodePage(const char8_t* utf8, int codePage) {
  const std::string text = reinterpret_cast<const char*>(utf8);
  // The iconv code name is CP followed by the number; for example 949 gives CP949.
  iconv_t converter = iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << codePage;
  // Twice the UTF-8 length plus 8 leaves room for any growth. The string is cut to what was
  // written afterwards.
  std::string out(text.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* at = out.data();
  size_t outLeft = out.size();
  EXPECT_NE(iconv(converter, &in, &inLeft, &at, &outLeft), static_cast<size_t>(-1)) << codePage;
  iconv_close(converter);
  out.resize(out.size() - outLeft);
  return out;
}

// The zva-pack program packs a tree from disk (UTF-8 names become CP932) that reads back.
TEST_F(ArchiveFiles, ZvaPackProgramRoundTrip) {
  const std::string program = ZvaPackProgram();
  ASSERT_FALSE(program.empty());

  // The tree on disk uses UTF-8 names, converted from the CP932 spelling the archive paths use,
  // and the packer turns them back into CP932.
  const std::string pictureDirectory = platform::Cp932ToUtf8("画像");
  MakeDirectories("tree/img/" + pictureDirectory);
  WriteDiskFile(Linux("tree/img/a.png"), a_);
  WriteDiskFile(Linux("tree/img/" + pictureDirectory + "/" + platform::Cp932ToUtf8("絵.bmp")), picture_);
  WriteDiskFile(Linux("tree/big.bin"), b_);
  // Each set of flags rewrites PACKED.ZVA, and every set must read back the same bytes.
  for (const char* flags : {"", "-v 1", "-v 3 --store", "--compress-all --second-key"}) {
    // Quotes around each path keep the shell from splitting or expanding it.
    const std::string command = program + " " + flags + " '" + Linux("PACKED.ZVA") + "' '" + Linux("tree") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Releasing closes the archive opened in the previous pass, so the rewritten file is read
    // fresh.
    ReleaseUnusedArchives();
    struct Expected {
      const char* path;
      const std::vector<unsigned char>* content;
    };
    // The paths mix cases and include the CP932 names, so the look-up must work on packer output
    // just as on PackTree archives.
    for (Expected expected : {Expected{"packed\\img\\a.png", &a_}, Expected{"packed\\IMG\\画像\\絵.bmp", &picture_},
                              Expected{"PACKED\\BIG.BIN", &b_}}) {
      StreamHandle file = StreamFileOpen(expected.path, 0, 1, 0);
      ASSERT_NE(file, 0u) << flags << " " << expected.path;
      EXPECT_EQ(ReadAll(file), *expected.content) << flags << " " << expected.path;
      StreamFileClose(file);
    }
  }
}

// With -c the names are stored in that code page, so the library finds them by that code page's
// bytes; a name the code page cannot hold, or a directory no path could pass through, is refused.
TEST_F(ArchiveFiles, ZvaPackStoresNamesInTheChosenCodePage) {
  const std::string program = ZvaPackProgram();
  ASSERT_FALSE(program.empty());
  struct Case {
    int codePage;
    const char8_t* directory;
    const char8_t* file;
  };
  const Case cases[] = {
      {949, u8"한글", u8"노래.wav"},
      {1252, u8"Crème", u8"Café.txt"},  // A file name may end in what reads as a lead byte.
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.codePage);
    const std::string tree = "tree" + std::to_string(test.codePage);
    const std::string directory = reinterpret_cast<const char*>(test.directory);
    const std::string file = reinterpret_cast<const char*>(test.file);
    MakeDirectories(tree + "/" + directory);
    WriteDiskFile(Linux(tree + "/" + directory + "/" + file), a_);
    WriteDiskFile(Linux(tree + "/plain.bin"), b_);
    const std::string archive = "CP" + std::to_string(test.codePage) + ".ZVA";
    const std::string command = program + " -c " + std::to_string(test.codePage) + " '" + Linux(archive) + "' '" +
                                Linux(tree) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The archive on disk is named in upper case and the path in lower case, so the
    // leading-directory look-up ignores case here too.
    const std::string archivePrefix = "cp" + std::to_string(test.codePage) + "\\";
    // The member path is spelled in that code page's bytes, as a program running under it would
    // pass it.
    const std::string member = archivePrefix + InCodePage(test.directory, test.codePage) + "\\" +
                               InCodePage(test.file, test.codePage);
    StreamHandle opened = StreamFileOpen(member.c_str(), 0, 1, 0);
    ASSERT_NE(opened, 0u);
    EXPECT_EQ(ReadAll(opened), a_);
    StreamFileClose(opened);
    opened = StreamFileOpen((archivePrefix + "PLAIN.BIN").c_str(), 0, 1, 0);
    ASSERT_NE(opened, 0u);
    EXPECT_EQ(ReadAll(opened), b_);
    StreamFileClose(opened);
    // The search reports the name as stored.
    FileFindData data;
    const std::string pattern = archivePrefix + InCodePage(test.directory, test.codePage) + "\\*" +
                                file.substr(file.rfind('.'));
    FileFindHandle find = GetFileFunctions()->FindFirst(pattern.c_str(), &data);
    ASSERT_NE(find, -1);
    EXPECT_EQ(std::string(data.name), InCodePage(test.file, test.codePage));
    // The directory holds only one file, so there is no second match.
    EXPECT_NE(GetFileFunctions()->FindNext(find, &data), 0);
    EXPECT_EQ(GetFileFunctions()->FindClose(find), 0);
  }

  struct Refusal {
    const char8_t* directory;
    const char* message;
  };
  // The first name has no spelling in code page 1252, and the second directory draws the tool's
  // refusal that no path can pass through it.
  const Refusal refusals[] = {
      {u8"画像", "cannot be written in code page 1252"},
      {u8"Café", "no path can pass through it"},
  };
  for (const Refusal& refusal : refusals) {
    const std::string tree = "refused";
    // The previous case's tree is removed first, so only this case's directory is packed.
    std::system(("rm -rf '" + Linux(tree) + "'").c_str());
    MakeDirectories(tree + "/" + reinterpret_cast<const char*>(refusal.directory));
    WriteDiskFile(Linux(tree + "/" + reinterpret_cast<const char*>(refusal.directory) + "/x.txt"), a_);
    // The tool's error text goes to a file so the expected message can be looked for in it.
    const std::string command = program + " -c 1252 '" + Linux("REFUSED.ZVA") + "' '" + Linux(tree) + "' 2>'" +
                                Linux("stderr.txt") + "'";
    EXPECT_NE(std::system(command.c_str()), 0) << command;
    const std::vector<unsigned char> said = ReadDiskFile(Linux("stderr.txt"));
    EXPECT_NE(std::string(said.begin(), said.end()).find(refusal.message), std::string::npos)
        << std::string(said.begin(), said.end());
    // A refused pack must leave no archive file behind.
    EXPECT_FALSE(std::ifstream(Linux("REFUSED.ZVA")).good());
  }
  // Older versions carry no code page, so another one is refused for them.
  EXPECT_NE(
      std::system((program + " -v 3 -c 949 '" + Linux("OLD.ZVA") + "' '" + Linux("tree949") + "' 2>/dev/null").c_str()),
      0);
}

}  // namespace
}  // namespace files_test
