// The Windows build's Env on the real system (run under Wine on the build machines): files,
// folders, byte-range locks seen by a second open and by a second process, attributes, Unicode
// and long paths, the Windows text of paths, the registry, programs started with arguments that
// need quoting.
//
// A second process is this test program started again with a partner mode on its command line
// (kPartnerFlag), answered before the tests run: it takes a lock, says so on its output and holds
// the lock until its input closes.
#include "platform/win32/win32_env.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/folder_listing.h"
#include "platform/shell_folders.h"
#include "platform/win32/win32_text.h"

namespace veldiag::platform {
namespace {

namespace fs = std::filesystem;

// g_partnerChecked looks for this flag anywhere on the command line and hands everything after it
// to runPartner. Partner and the program tests place it straight after the program's name.
constexpr const wchar_t* kPartnerFlag = L"--win32-env-partner";

// Arguments that need quoting on a command line, as the partner expects to receive them.
const std::vector<std::string> kTrickyArguments = {
    "plain",      "two words",       "",          "quote\"inside",
    "trailing\\", "back\\\\\"slash", "tab\there", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"};

// ---- The partner process ------------------------------------------------------------------------

void say(const std::string& line) {
  // WriteFile on the raw output handle bypasses stdio buffering, so the line is in the pipe before
  // holdUntilInputCloses blocks. Without that, the test's readLine could wait forever. The result
  // of the write is not checked.
  DWORD written = 0;
  const std::string text = line + "\n";
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), DWORD(text.size()), &written, nullptr);
}

// Blocks until the test closes this process's input.
void holdUntilInputCloses() {
  // ReadFile fails, or reads zero bytes, once the test closes its end of the pipe. Bytes that do
  // arrive are thrown away; only the close matters.
  char byte;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got > 0) {
  }
}

// partner lock <file> <offset> <length> <shared|exclusive|flock-shared|flock-exclusive>
// partner folder <folder>
// partner exit <code>
// partner args <argument>... (exits 0 when the arguments are kTrickyArguments, as sent)
int runPartner(const std::vector<std::wstring>& args) {
  // g_partnerChecked passes at least one element, so the mode is always present. The other indexes
  // each mode reads must be sent by the caller.
  const std::wstring& mode = args[0];
  // The number becomes the process's exit code. ProgramsGetTheirArgumentsAndExitCodes sends "7"
  // and expects wait() and exitStatus() to give 7.
  if (mode == L"exit") return _wtoi(args[1].c_str());
  // Each argument is converted back from UTF-16 and the whole list is compared with
  // kTrickyArguments. Any change made by the quoting on the way in, such as a lost empty argument
  // or an extra backslash, turns the exit code into 1.
  if (mode == L"args") {
    std::vector<std::string> received;
    for (size_t i = 1; i < args.size(); ++i) received.push_back(win32::utf8Of(args[i]));
    return received == kTrickyArguments ? 0 : 1;
  }
  // Only the folder and lock modes need an Env; the exit and args modes return before one is made.
  Win32Env env{Settings("")};
  if (mode == L"folder") {
    // A zero wait means a single try. The lock lives in this scope through holdUntilInputCloses,
    // so it is held until the test closes the pipe. A refusal writes "failed …", which the test
    // reads as anything but "ready".
    auto lock = env.lockFolder(fs::path(args[1]), std::chrono::milliseconds(0));
    say(lock && lock->isHeld() ? "ready" : "failed " + lock.status().toString());
    holdUntilInputCloses();
    return 0;
  }
  // The file is opened for reading and writing, as Win32LockTest::open does, so this process's
  // locks meet the test's own opens of the same table.
  auto file = env.openHostFile(fs::path(args[1]), FileMode::kReadWrite);
  if (!file) {
    say("failed " + file.status().toString());
    return 1;
  }
  // Base 0 accepts decimal or 0x-prefixed text. The lock test sends decimal from std::to_wstring.
  const uint64_t offset = _wcstoui64(args[2].c_str(), nullptr, 0);
  const uint64_t length = _wcstoui64(args[3].c_str(), nullptr, 0);
  // The two flock kinds take the whole-file lock and ignore offset and length. Any other text
  // takes a byte-range lock, shared only for "shared" and exclusive otherwise.
  const std::wstring& kind = args[4];
  Status taken =
      kind == L"flock-shared" ? file->flock(LockKind::kShared)
      : kind == L"flock-exclusive"
          ? file->flock(LockKind::kExclusive)
          : file->lock(offset, length, kind == L"shared" ? LockKind::kShared : LockKind::kExclusive,
                       {}, "busy");
  // The answer is written before blocking, so the test's readLine returns as soon as the lock is
  // taken or refused.
  say(taken ? "ready" : "failed " + taken.toString());
  holdUntilInputCloses();
  return 0;
}

// Runs before the tests (and before gtest reads the command line) in a partner process.
const bool g_partnerChecked = [] {
  // The process's own command line is split with CommandLineToArgvW. The partner therefore sees
  // its arguments exactly as Windows splits them, which is what the quoting in startProgram must
  // survive.
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  // If the split fails, the process carries on as an ordinary run of the tests.
  if (argv == nullptr) return false;
  std::vector<std::wstring> args(argv, argv + count);
  LocalFree(argv);
  // A flag with nothing after it is not a partner run, because runPartner reads its first argument
  // unconditionally.
  auto flag = std::find(args.begin(), args.end(), std::wstring(kPartnerFlag));
  if (flag == args.end() || flag + 1 == args.end()) return false;
  // ExitProcess ends the process here with runPartner's result. No test ever runs inside a
  // partner, and the lambda returns only on the paths above.
  ExitProcess(UINT(runPartner(std::vector<std::wstring>(flag + 1, args.end()))));
}();

// Wine's ntdll exports wine_get_version and Windows' does not, so finding that export tells the
// two apart. The case-only rename test relies on this to accept Wine's answer.
bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// 32768 wide characters is the longest path Windows allows, so the name is never cut. The returned
// length excludes the terminator.
fs::path thisProgram() {
  wchar_t name[32768];
  const DWORD length = GetModuleFileNameW(nullptr, name, 32768);
  return fs::path(std::wstring(name, length));
}

// This test program in a partner mode, its input and output as pipes to the test.
class Partner {
 public:
  // Both pipes are made inheritable, then the test's own ends are marked non-inheritable so only
  // the child's ends pass into the child. Otherwise the child would inherit the write end of its
  // own input, never see it close, and holdUntilInputCloses would never return.
  explicit Partner(const std::vector<std::wstring>& args) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    CreatePipe(&childInput, &m_toChild, &inherit, 0);
    CreatePipe(&m_fromChild, &childOutput, &inherit, 0);
    SetHandleInformation(m_toChild, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(m_fromChild, HANDLE_FLAG_INHERIT, 0);
    // Each argument is wrapped in plain quotes with nothing escaped. Callers pass only paths,
    // numbers and mode words, none of which contain quotes.
    std::wstring commandLine = L"\"" + thisProgram().native() + L"\" " + kPartnerFlag;
    for (const std::wstring& arg : args) commandLine += L" \"" + arg + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    // The child's errors go to the test's own error output, so they appear in the test log.
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // Inheriting handles is what lets the pipe ends named in startup reach the child. If creation
    // fails, m_process stays null and readLine sees a closed pipe and returns "", so the "ready"
    // check fails instead of hanging.
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
      // Only the process handle is kept, for waiting; the thread handle is not needed.
      CloseHandle(process.hThread);
      m_process = process.hProcess;
    }
    // The child's ends are closed here once the child holds its own copies. When the child exits,
    // the last write end of its output then closes, and readLine sees the end of the pipe rather
    // than blocking.
    CloseHandle(childInput);
    CloseHandle(childOutput);
  }
  // The destructor calls finish, so a test that leaves early through an ASSERT still lets the
  // partner go and waits for it. finish nulls every handle, so a second call does nothing.
  ~Partner() { finish(); }
  Partner(const Partner&) = delete;
  Partner& operator=(const Partner&) = delete;

  // The first line the partner writes ("ready" once it holds what it was asked to take).
  std::string readLine() {
    std::string line;
    char c;
    DWORD got = 0;
    while (ReadFile(m_fromChild, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
    return line;
  }
  // Closes its input and waits for it to end: what it held is let go.
  void finish() {
    // Closing the input first is what ends the partner's wait. Waiting for the process before this
    // would wait forever.
    if (m_toChild != nullptr) CloseHandle(m_toChild);
    m_toChild = nullptr;
    if (m_process != nullptr) {
      // Waiting without a limit means the test continues only once the process and every lock it
      // held are gone. AnotherProcessHoldsLocksWeSee checks exactly that right after.
      WaitForSingleObject(m_process, INFINITE);
      CloseHandle(m_process);
    }
    m_process = nullptr;
    if (m_fromChild != nullptr) CloseHandle(m_fromChild);
    m_fromChild = nullptr;
  }

 private:
  // A null handle means the pipe or process was never made or has already been finished.
  HANDLE m_process = nullptr;
  HANDLE m_toChild = nullptr;
  HANDLE m_fromChild = nullptr;
};

// ---- The tests
// -----------------------------------------------------------------------------------

std::string bytesOf(File& file) {
  // Reads the size first, then makes one read of that many bytes from offset 0 and trims the
  // buffer to what came back. A failure returns its status text in angle brackets, so a comparison
  // fails showing the reason.
  auto size = file.size();
  if (!size) return "<" + size.status().toString() + ">";
  std::string bytes(*size, '\0');
  auto got = file.readAt(0, bytes.data(), bytes.size());
  if (!got) return "<" + got.status().toString() + ">";
  bytes.resize(*got);
  return bytes;
}

// Every test gets a fresh folder under scratchFolder, and TearDown removes it with everything
// inside.
class Win32EnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unique name keeps tests and parallel runs from sharing files. The prefix makes leftover
    // folders recognisable.
    auto made = env.createUniqueFolder(env.scratchFolder(), "veldiag-win32-env-");
    ASSERT_TRUE(made.isOk()) << made.status().toString();
    root = *made;
  }
  void TearDown() override {
    // root stays empty when SetUp's ASSERT failed, and then there is nothing to remove.
    if (!root.empty()) {
      EXPECT_TRUE(env.removeTree(root).isOk());
    }
  }

  // kCreateOrTruncate replaces any earlier content. Failures are recorded as non-fatal, and the
  // path is returned anyway so calls can be chained.
  fs::path write(const fs::path& path, std::string_view bytes) {
    auto file = env.openHostFile(path, FileMode::kCreateOrTruncate);
    EXPECT_TRUE(file.isOk()) << file.status().toString();
    if (file) {
      EXPECT_TRUE(file->writeAt(0, bytes.data(), bytes.size()).isOk());
    }
    return path;
  }
  // A failure to open comes back as status text in angle brackets, as bytesOf does for read
  // failures.
  std::string read(const fs::path& path) {
    auto file = env.openHostFile(path, FileMode::kRead);
    if (!file) return "<" + file.status().toString() + ">";
    return bytesOf(*file);
  }
  // The Windows text of a path below the test's folder.
  std::string text(const fs::path& path) { return env.toWindows(path); }

  // Whether this system lets the test make a symbolic link (Windows without developer mode or
  // administrator rights does not, nor does Wine).
  bool canLink() {
    // The probe links to the root folder itself. Refusal means the tests that need links skip. The
    // probe's removal result is ignored because the whole root goes at TearDown.
    const fs::path probe = root / L"link-probe";
    if (!env.createSymbolicLink(root, probe).isOk()) return false;
    (void)env.removeHostFile(probe);
    return true;
  }

  Win32Env env{Settings("")};
  fs::path root;
};

// Exercises File's offset writes, short reads, truncation, the create modes and append against
// what the file holds afterwards.
TEST_F(Win32EnvTest, FilesAreWrittenAndReadAtOffsetsTruncatedAndAppended) {
  const fs::path path = root / L"data.bin";
  auto file = env.openHostFile(path, FileMode::kCreateNew);
  ASSERT_TRUE(file.isOk()) << file.status().toString();
  ASSERT_TRUE(file->writeAt(0, "hello", 5).isOk());
  ASSERT_TRUE(file->writeAt(10, "world", 5).isOk());  // past the end: the gap reads as zeros
  // Five bytes at 0 and five at 10 give a size of 10 + 5 = 15.
  EXPECT_EQ(file->size().valueOr(0), 15u);
  EXPECT_EQ(bytesOf(*file), std::string("hello\0\0\0\0\0world", 15));
  char buffer[4];
  // valueOr(99) means an error cannot pass as the expected count of 0.
  EXPECT_EQ(file->readAt(100, buffer, sizeof buffer).valueOr(99), 0u);  // past the end
  // Offset 13 of a 15-byte file leaves 2 bytes, "ld", for a 4-byte buffer.
  EXPECT_EQ(file->readAt(13, buffer, sizeof buffer).valueOr(99), 2u);   // short at the end
  // Cutting to 3 leaves "hel", which the later append builds on.
  ASSERT_TRUE(file->truncate(3).isOk());
  EXPECT_EQ(file->size().valueOr(0), 3u);
  ASSERT_TRUE(file->sync().isOk());
  ASSERT_TRUE(file->close().isOk());
  EXPECT_EQ(read(path), "hel");

  // An existing file refused under kCreateNew is reported as kIoError, not as a code of its own.
  auto again = env.openHostFile(path, FileMode::kCreateNew);
  EXPECT_EQ(again.status().code(), StatusCode::kIoError);

  auto appending = env.openHostFile(path, FileMode::kAppend);
  ASSERT_TRUE(appending.isOk());
  // Appends go to the end whatever the earlier size: "hel" + "lo" + "!" gives "hello!".
  ASSERT_TRUE(appending->append("lo", 2).isOk());
  ASSERT_TRUE(appending->append("!", 1).isOk());
  ASSERT_TRUE(appending->close().isOk());
  EXPECT_EQ(read(path), "hello!");

  // A file opened only for reading is flushed too, as fsync flushes it on Linux (a repair
  // flushes what another handle wrote before it records the step as done).
  auto reading = env.openHostFile(path, FileMode::kRead);
  ASSERT_TRUE(reading.isOk());
  // sync runs a second time only to put the failure's text in the message.
  EXPECT_TRUE(reading->sync().isOk()) << reading->sync().toString();

  // Truncating on open empties the file. valueOr(99) keeps a failed size from reading as 0.
  auto emptied = env.openHostFile(path, FileMode::kCreateOrTruncate);
  ASSERT_TRUE(emptied.isOk());
  EXPECT_EQ(emptied->size().valueOr(99), 0u);
}

TEST_F(Win32EnvTest, OpeningTellsWhatIsWrong) {
  write(root / L"file.txt", "x");
  ASSERT_TRUE(env.createHostFolder(root / L"folder").isOk());
  static const struct {
    const char* name;
    const wchar_t* path;
    FileMode mode;
    StatusCode expected;
  } kCases[] = {
      {"missing file", L"missing.txt", FileMode::kRead, StatusCode::kNotFound},
      {"missing folder", L"nowhere\\file.txt", FileMode::kCreateNew, StatusCode::kNotFound},
      {"folder read", L"folder", FileMode::kRead, StatusCode::kInvalidArgument},
      {"folder read and written", L"folder", FileMode::kReadWrite, StatusCode::kInvalidArgument},
      {"existing file made new", L"file.txt", FileMode::kCreateNew, StatusCode::kIoError},
  };
  for (const auto& c : kCases) {
    auto file = env.openHostFile(root / c.path, c.mode);
    EXPECT_EQ(file.status().code(), c.expected) << c.name << ": " << file.status().toString();
    // The message names the path.
    if (!file) {
      // The message carries the root in its UTF-8 text form, so the check uses win32::pathText
      // rather than the native wide path.
      EXPECT_NE(file.status().message().find(win32::pathText(root)), std::string::npos);
    }
  }
}

TEST_F(Win32EnvTest, RenameReplacesAndRemoveRemoves) {
  const fs::path from = write(root / L"from.txt", "new");
  const fs::path to = write(root / L"to.txt", "old");
  // renameFile is the host call and replaces an existing target; rename below takes Windows text
  // and applies the Windows rule.
  ASSERT_TRUE(env.renameFile(from, to).isOk());
  EXPECT_EQ(read(to), "new");
  EXPECT_FALSE(env.pathExists(from).valueOr(true));
  // The Windows rule over it: onto an existing name is refused.
  write(from, "again");
  // After the refusal, the target must still hold "new", so nothing was overwritten.
  EXPECT_EQ(env.rename(text(from), text(to)).code(), StatusCode::kIoError);
  EXPECT_EQ(read(to), "new");

  ASSERT_TRUE(env.removeHostFile(to).isOk());
  EXPECT_FALSE(env.pathExists(to).valueOr(true));
  // Removing a name that is already gone is kNotFound, not success.
  EXPECT_EQ(env.removeHostFile(to).code(), StatusCode::kNotFound);
}

// Shows the read-only attribute refusing writes, replacement and removal through the Windows-level
// calls until it is cleared.
TEST_F(Win32EnvTest, ReadOnlyFileIsRefusedForWritingUntilMadeNormal) {
  const fs::path path = write(root / L"locked.dbf", "data");
  ASSERT_TRUE(env.addAttributes(path, kAttributeReadOnly).isOk());
  EXPECT_EQ(env.openFile(text(path), OpenMode::kReadWrite).status().code(),
            StatusCode::kAccessDenied);
  EXPECT_EQ(env.openFile(text(path), OpenMode::kReplace).status().code(),
            StatusCode::kAccessDenied);
  EXPECT_EQ(env.removeFile(text(path)).code(), StatusCode::kAccessDenied);
  EXPECT_TRUE(env.openFile(text(path), OpenMode::kRead).isOk());
  // The read-only attribute is what permissions mean here: set it reads as 0444, and cleared it
  // reads as 0666.
  EXPECT_EQ(env.pathPermissions(path).valueOr(0), 0444u);

  // setNormal takes Windows text and clears the attribute, after which every refused call above
  // succeeds.
  ASSERT_TRUE(env.setNormal(text(path)).isOk());
  EXPECT_TRUE(env.openFile(text(path), OpenMode::kReadWrite).isOk());
  EXPECT_EQ(env.pathPermissions(path).valueOr(0), 0666u);
  EXPECT_TRUE(env.removeFile(text(path)).isOk());
}

TEST_F(Win32EnvTest, AttributesAreReadAddedAndCleared) {
  // Wine shows every file as archived whatever it is told; the other bits are compared.
  const auto bits = [&](const fs::path& p) {
    // valueOr(0xFF) keeps a failed read from looking like "no attributes" once the archive bit is
    // masked off.
    return env.readAttributes(p).valueOr(0xFF) & ~kAttributeArchive;
  };
  const fs::path path = write(root / L"hidden.txt", "x");
  ASSERT_TRUE(env.setNormalAttributes(path).isOk());
  EXPECT_EQ(bits(path), 0u);
  ASSERT_TRUE(env.addAttributes(path, kAttributeHidden | kAttributeSystem).isOk());
  EXPECT_EQ(bits(path), kAttributeHidden | kAttributeSystem);
  auto facts = env.hostFacts(path);
  ASSERT_TRUE(facts.isOk());
  EXPECT_EQ(facts->attributes & ~kAttributeArchive, kAttributeHidden | kAttributeSystem);
  EXPECT_EQ(facts->length, 1u);
  // The root is a folder, so its attributes carry the directory bit.
  EXPECT_EQ(env.readAttributes(root).valueOr(0) & kAttributeDirectory, kAttributeDirectory);

  // The folder listing the product's code relies on leaves hidden files out unless asked.
  write(root / L"plain.txt", "x");
  // With the normal mask, hidden.txt (hidden and system) is left out, so only plain.txt is listed.
  // Asking for those bits brings both back.
  auto normal = listFolder(env, text(root) + "\\*.txt", kMaskNormal);
  ASSERT_TRUE(normal.isOk());
  ASSERT_EQ(normal->size(), 1u);
  EXPECT_EQ((*normal)[0].name, "plain.txt");
  auto all = listFolder(env, text(root) + "\\*.txt", kAttributeHidden | kAttributeSystem);
  ASSERT_TRUE(all.isOk());
  EXPECT_EQ(all->size(), 2u);

  ASSERT_TRUE(env.setNormalAttributes(path).isOk());
  EXPECT_EQ(bits(path), 0u);
  // A missing path is kNotFound, not zero attributes.
  EXPECT_EQ(env.readAttributes(root / L"missing").status().code(), StatusCode::kNotFound);
}

TEST_F(Win32EnvTest, TimesAndIdentitiesOfNames) {
  const fs::path path = write(root / L"dated.txt", "x");
  // A whole number of seconds, so the time read back can be compared exactly.
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1200000000));
  ASSERT_TRUE(env.setModified(path, when).isOk());
  EXPECT_EQ(env.hostFacts(path)->modified, when);
  // Another name of the same file, in another letter case, is the same file.
  EXPECT_EQ(env.fileIdentity(root / L"DATED.TXT"), env.fileIdentity(path));
  EXPECT_NE(env.fileIdentity(write(root / L"other.txt", "x")), env.fileIdentity(path));
  EXPECT_FALSE(env.fileIdentity(root / L"missing").has_value());
  // "sub" never exists; the path must still come back ok and name the same file once ".." has
  // removed it.
  auto canonical = env.canonicalPath(root / L"sub\\..\\DATED.TXT");
  ASSERT_TRUE(canonical.isOk()) << canonical.status().toString();
  EXPECT_EQ(env.fileIdentity(*canonical), env.fileIdentity(path));
  EXPECT_EQ(env.pathKind(path), Env::PathKind::kFile);
  EXPECT_EQ(env.pathKind(root), Env::PathKind::kFolder);
  EXPECT_EQ(env.pathKind(root / L"missing"), Env::PathKind::kMissing);
}

TEST_F(Win32EnvTest, FoldersAreMadeListedAndRemoved) {
  EXPECT_TRUE(env.createHostFolder(root / L"one").isOk());
  auto twice = env.createHostFolder(root / L"one");
  // Creating an existing folder fails with kIoError, and the message says it exists.
  EXPECT_EQ(twice.code(), StatusCode::kIoError);
  EXPECT_NE(twice.message().find("exists already"), std::string::npos);
  // createHostFolder makes one level and needs the parent. createFolders makes every level and is
  // satisfied when they already exist.
  EXPECT_EQ(env.createHostFolder(root / L"none\\two").code(), StatusCode::kNotFound);
  ASSERT_TRUE(env.createFolders(root / L"a\\b\\c").isOk());
  ASSERT_TRUE(env.createFolders(root / L"a\\b\\c").isOk());  // existing: done
  write(root / L"a\\file.txt", "x");

  auto unique = env.createUniqueFolder(root, "work-");
  ASSERT_TRUE(unique.isOk());
  EXPECT_EQ(unique->filename().native().substr(0, 5), L"work-");
  // "work-" is 5 characters and the whole name 11, so 6 generated characters follow the prefix.
  EXPECT_EQ(unique->filename().native().size(), 11u);
  // valueOr(*unique) makes a failed second call compare equal, so the check fails rather than
  // passing by accident.
  EXPECT_NE(env.createUniqueFolder(root, "work-").valueOr(*unique), *unique);

  auto entries = env.listHostFolder(root / L"a");
  ASSERT_TRUE(entries.isOk());
  std::vector<std::pair<std::string, HostEntry::Kind>> kinds;
  for (const HostEntry& e : *entries) kinds.emplace_back(e.name, e.kind);
  // Sorting keeps the check independent of the order the folder is listed in.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::pair<std::string, HostEntry::Kind>>{
                       {"b", HostEntry::Kind::kFolder}, {"file.txt", HostEntry::Kind::kFile}}));
  EXPECT_EQ(env.listHostFolder(root / L"missing").status().code(), StatusCode::kNotFound);

  // removeHostFolder takes only empty folders. removeTree removes everything below, even a
  // read-only file, and succeeds on a path that is already missing.
  EXPECT_FALSE(env.removeHostFolder(root / L"a").isOk());  // not empty
  // Everything below goes, a read-only file too.
  write(root / L"a\\b\\c\\ro.txt", "x");
  ASSERT_TRUE(env.addAttributes(root / L"a\\b\\c\\ro.txt", kAttributeReadOnly).isOk());
  ASSERT_TRUE(env.removeTree(root / L"a").isOk());
  EXPECT_FALSE(env.pathExists(root / L"a").valueOr(true));
  EXPECT_TRUE(env.removeTree(root / L"a").isOk());  // missing: done
  EXPECT_TRUE(env.removeHostFolder(root / L"one").isOk());
  EXPECT_TRUE(env.syncFolder(root).isOk());
  // syncFolder fails on a folder that has been removed.
  EXPECT_FALSE(env.syncFolder(root / L"one").isOk());
  Status synced = env.syncFileSystem(root);
  EXPECT_TRUE(synced.isOk()) << synced.toString();
  EXPECT_TRUE(env.isWritableFolder(root));
  EXPECT_FALSE(env.isWritableFolder(root / L"missing"));
}

TEST_F(Win32EnvTest, TemporaryFilesBesideAndWithoutName) {
  const fs::path target = root / L"table.dbf";
  fs::path temp;
  auto file = env.createTemporaryBeside(target, &temp);
  ASSERT_TRUE(file.isOk());
  EXPECT_EQ(temp.parent_path(), root);
  // "table.dbf.tmp" is 13 characters and the name is 19, so six generated characters follow it in
  // the same folder as the target.
  EXPECT_EQ(temp.filename().native().substr(0, 13), L"table.dbf.tmp");
  EXPECT_EQ(temp.filename().native().size(), 19u);
  ASSERT_TRUE(file->writeAt(0, "x", 1).isOk());
  ASSERT_TRUE(file->close().isOk());
  EXPECT_EQ(read(temp), "x");

  // The anonymous file is readable and writable while open, but it never shows up in the folder:
  // the listing keeps only the temporary file beside the target.
  auto anonymous = env.createAnonymous(root);
  ASSERT_TRUE(anonymous.isOk());
  ASSERT_TRUE(anonymous->writeAt(0, "scratch", 7).isOk());
  EXPECT_EQ(bytesOf(*anonymous), "scratch");
  ASSERT_TRUE(anonymous->close().isOk());
  auto left = env.listHostFolder(root);
  ASSERT_TRUE(left.isOk());
  ASSERT_EQ(left->size(), 1u);  // the temporary file beside, not the anonymous one
  EXPECT_EQ((*left)[0].name, win32::pathText(temp.filename()));
}

TEST_F(Win32EnvTest, UnicodeNamesRoundTrip) {
  static const char* const kNames[] = {"caf\xC3\xA9.dbf", "\xCE\xA9mega.txt",
                                       "\xE6\x97\xA5\xE6\x9C\xAC\\\xE8\xA1\xA8.fpt"};
  for (const char* name : kNames) {
    // One name holds a backslash, so resolve splits it into a folder and a file; createFolders
    // makes that folder first.
    const std::string windowsText = text(root) + "\\" + name;
    auto host = env.resolve(windowsText);
    ASSERT_TRUE(host.isOk()) << name;
    ASSERT_TRUE(env.createFolders(host->parent_path()).isOk()) << name;
    write(*host, name);
    EXPECT_TRUE(env.exists(windowsText)) << name;
    // toWindows must give back exactly the text resolve was given.
    EXPECT_EQ(env.toWindows(*host), windowsText) << name;
    EXPECT_EQ(read(*host), name) << name;
    auto opened = env.openFile(windowsText, OpenMode::kRead);
    ASSERT_TRUE(opened.isOk()) << name;
    // Each file holds its own name, so the bytes read back through the Windows-level open show the
    // same file was reached.
    EXPECT_EQ(opened->readAll().valueOr(""), name);
    // The listing gives the name back as UTF-8.
    auto listed = env.listHostFolder(host->parent_path());
    ASSERT_TRUE(listed.isOk());
    const std::string last = win32::pathText(host->filename());
    EXPECT_TRUE(std::any_of(listed->begin(), listed->end(), [&](const HostEntry& e) {
      return e.name == last;
    })) << name;
  }
}

TEST_F(Win32EnvTest, RenameChangesOnlyTheLetterCase) {
  static const struct {
    const char* from;
    const char* to;
  } kCases[] = {
      {"exams.dbf", "EXAMS.DBF"},
      {"caf\xC3\xA9.dbf", "CAF\xC3\x89.DBF"},
  };
  for (const auto& c : kCases) {
    const std::string from = text(root) + "\\" + c.from;
    // If resolve fails, write gets an empty path, fails, and the rename below fails loudly.
    write(env.resolve(from).valueOr(fs::path()), "x");
    // rename takes Windows text; the new name differs from the old only in letter case.
    Status renamed = env.rename(from, text(root) + "\\" + c.to);
    ASSERT_TRUE(renamed.isOk()) << c.from << ": " << renamed.toString();
    auto listed = env.listHostFolder(root);
    ASSERT_TRUE(listed.isOk());
    ASSERT_EQ(listed->size(), 1u) << c.from;
    const std::string& name = (*listed)[0].name;
    // Wine answers a rename that changes only the case with success and keeps the old name.
    if (underWine()) {
      EXPECT_TRUE(name == c.to || name == c.from) << name;
    } else {
      EXPECT_EQ(name, c.to);
    }
    // The name is taken from the listing, so the file is removed whatever case it ended up in. The
    // next case then starts from an empty folder, which the size check needs.
    ASSERT_TRUE(env.removeHostFile(root / win32::wideOf(name)).isOk());
  }
}

TEST_F(Win32EnvTest, LongPathsWork) {
  fs::path deep = root;
  // Six parts of 50 letters plus separators make the path longer than 300 characters.
  for (int i = 0; i < 6; ++i) deep /= std::wstring(50, wchar_t(L'a' + i));
  ASSERT_GT(deep.native().size(), 300u);
  ASSERT_TRUE(env.createFolders(deep).isOk());
  const fs::path file = deep / L"long.txt";
  write(file, "far");
  EXPECT_EQ(read(file), "far");
  EXPECT_EQ(env.hostFacts(file).valueOr(FileFacts{}).length, 3u);
  auto listed = env.listHostFolder(deep);
  ASSERT_TRUE(listed.isOk());
  EXPECT_EQ(listed->size(), 1u);
  const std::string windowsText = env.toWindows(file);
  EXPECT_EQ(windowsText.rfind("\\\\?\\", 0), std::string::npos);  // shown without the prefix
  // Resolving the shown text must give the same host path back.
  EXPECT_EQ(env.resolve(windowsText).valueOr(fs::path()), file);
  {
    // The handle closes at the end of this block, before the file is renamed and the tree removed.
    auto opened = env.openFile(windowsText, OpenMode::kRead);
    ASSERT_TRUE(opened.isOk()) << opened.status().toString();
  }
  fs::path moved = deep / L"moved.txt";
  EXPECT_TRUE(env.renameFile(file, moved).isOk());
  // Removing the first level takes all six levels and the moved file with them.
  Status removed = env.removeTree(root / std::wstring(50, L'a'));
  ASSERT_TRUE(removed.isOk()) << removed.toString();
  EXPECT_FALSE(env.pathExists(deep).valueOr(true));
}

TEST_F(Win32EnvTest, OpenRegularBelowTakesOnlyRegularFilesBelowTheRoot) {
  ASSERT_TRUE(env.createFolders(root / L"logs\\old").isOk());
  write(root / L"logs\\old\\run.log", "logged");
  auto file = env.openRegularBelow(root, L"logs\\old\\run.log");
  ASSERT_TRUE(file.isOk()) << file.status().toString();
  EXPECT_EQ(bytesOf(*file), "logged");
  static const struct {
    const char* name;
    const wchar_t* relative;
    StatusCode expected;
  } kCases[] = {
      {"a folder", L"logs\\old", StatusCode::kInvalidArgument},
      {"a missing file", L"logs\\none.log", StatusCode::kNotFound},
      {"a missing folder", L"none\\run.log", StatusCode::kNotFound},
      {"a step above the root", L"logs\\..\\..\\x", StatusCode::kAccessDenied},
      {"no name at all", L".", StatusCode::kInvalidArgument},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(env.openRegularBelow(root, c.relative).status().code(), c.expected) << c.name;
  }
}

TEST_F(Win32EnvTest, LinksAreNeverFollowed) {
  // Skipped where canLink shows the system makes no links for this user.
  if (!canLink()) GTEST_SKIP() << "this system makes no symbolic links for this user";
  const fs::path outside = root / L"outside";
  ASSERT_TRUE(env.createHostFolder(outside).isOk());
  write(outside / L"keep.txt", "kept");
  ASSERT_TRUE(env.createFolders(root / L"tree").isOk());
  ASSERT_TRUE(env.createSymbolicLink(outside, root / L"tree\\folder-link").isOk());
  ASSERT_TRUE(env.createSymbolicLink(outside / L"keep.txt", root / L"tree\\file-link").isOk());

  auto entries = env.listHostFolder(root / L"tree");
  ASSERT_TRUE(entries.isOk());
  // Links are listed as links, never as the folder or file they point at.
  for (const HostEntry& e : *entries) EXPECT_EQ(e.kind, HostEntry::Kind::kLink) << e.name;
  auto viaFolder = env.openRegularBelow(root, L"tree\\folder-link\\keep.txt");
  // A path that passes through a folder link is refused, and the message says the link was not
  // followed.
  EXPECT_EQ(viaFolder.status().code(), StatusCode::kAccessDenied);
  EXPECT_NE(viaFolder.status().message().find("is a link, not followed"), std::string::npos);
  EXPECT_EQ(env.openRegularBelow(root, L"tree\\file-link").status().code(),
            StatusCode::kAccessDenied);
  // Facts follow a link; removing one never reaches what it points at.
  EXPECT_EQ(env.fileIdentity(root / L"tree\\file-link"), env.fileIdentity(outside / L"keep.txt"));
  // Removing the tree deletes the links only; the file they point at still reads "kept".
  ASSERT_TRUE(env.removeTree(root / L"tree").isOk());
  EXPECT_EQ(read(outside / L"keep.txt"), "kept");
  // A private folder planted as a link is not used.
  ASSERT_TRUE(env.createSymbolicLink(outside, root / L"work").isOk());
  auto planted = env.preparePrivateFolder(root / L"work");
  EXPECT_EQ(planted.code(), StatusCode::kAccessDenied);
  EXPECT_NE(planted.message().find("is a link"), std::string::npos);
}

TEST_F(Win32EnvTest, PrivateFolderKeepsItsRegularFiles) {
  const fs::path work = root / L"work";
  ASSERT_TRUE(env.preparePrivateFolder(work).isOk());
  // Preparing an existing folder checks it again and keeps it.
  ASSERT_TRUE(env.preparePrivateFolder(work).isOk());  // existing: checked, kept
  write(work / L"b.txt", "bb");
  write(work / L"A.txt", "a");
  ASSERT_TRUE(env.createHostFolder(work / L"sub").isOk());
  write(work / L"sub\\inner.txt", "x");
  // Only regular files directly in the folder count; "sub" and its file are left out. "A.txt"
  // comes before "b.txt" in both byte order and case-blind order, so the order does not show which
  // of the two is used.
  auto files = env.listRegularFiles(work);
  ASSERT_TRUE(files.isOk());
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].name, "A.txt");
  EXPECT_EQ((*files)[1].name, "b.txt");
  EXPECT_EQ((*files)[1].length, 2u);
  // Removal takes only those regular files; the subfolder and its file stay.
  ASSERT_TRUE(env.removeRegularFiles(work).isOk());
  EXPECT_TRUE(env.listRegularFiles(work)->empty());
  EXPECT_EQ(read(work / L"sub\\inner.txt"), "x");

  const fs::path file = write(root / L"not-a-folder", "x");
  // A file where the folder should be is kAccessDenied. A missing parent is kNotFound.
  auto refused = env.preparePrivateFolder(file);
  EXPECT_EQ(refused.code(), StatusCode::kAccessDenied);
  EXPECT_NE(refused.message().find("is not a folder"), std::string::npos);
  EXPECT_EQ(env.preparePrivateFolder(root / L"none\\work").code(), StatusCode::kNotFound);
}

TEST_F(Win32EnvTest, FreeSpaceIsKnown) {
  EXPECT_GT(env.freeSpace(root).valueOr(0), 0u);
  // freeSpace also accepts a file's path.
  EXPECT_GT(env.freeSpace(write(root / L"f.txt", "x")).valueOr(0), 0u);
}

// ---- Locks -------------------------------------------------------------------------------------

class Win32LockTest : public Win32EnvTest {
 protected:
  void SetUp() override {
    Win32EnvTest::SetUp();
    // Every lock test starts from a five-byte table file; its locks lie far past that data.
    table = write(root / L"exams.dbf", "table");
  }
  // A failed open is recorded, and a default File is returned so the test fails on use rather than
  // crashing here.
  File open() {
    auto file = env.openHostFile(table, FileMode::kReadWrite);
    EXPECT_TRUE(file.isOk());
    return file ? std::move(file).value() : File();
  }
  // Each refusal carries the message "held elsewhere", which the first lock test checks.
  static Status take(File& file, uint64_t offset, uint64_t length, LockKind kind) {
    return file.lock(offset, length, kind, {}, "held elsewhere");
  }
  fs::path table;
};

constexpr uint64_t kHeader = 0x7FFFFFFE;  // the header lock of a table with an index
constexpr uint64_t kMarker = 0x80000000;  // our engines' open marker

// Two opens of one file in one process must refuse each other as two separate programs would.
TEST_F(Win32LockTest, TwoOpensInOneProcessMeetAsTwoProgramsWould) {
  static const struct {
    LockKind first;
    LockKind second;
    bool conflict;
  } kCases[] = {
      {LockKind::kShared, LockKind::kShared, false},
      {LockKind::kShared, LockKind::kExclusive, true},
      {LockKind::kExclusive, LockKind::kShared, true},
      {LockKind::kExclusive, LockKind::kExclusive, true},
  };
  for (const auto& c : kCases) {
    // The case is named by the two kinds' enum values, for the failure messages.
    const std::string name = std::to_string(int(c.first)) + "/" + std::to_string(int(c.second));
    File a = open();
    File b = open();
    ASSERT_TRUE(take(a, kHeader, 1, c.first).isOk()) << name;
    Status second = take(b, kHeader, 1, c.second);
    // A conflict is kBusy with the message given to lock; shared plus shared is accepted.
    EXPECT_EQ(second.code(), c.conflict ? StatusCode::kBusy : StatusCode::kOk) << name;
    if (c.conflict) {
      EXPECT_EQ(second.message(), "held elsewhere");
    }
    // b always sees a's lock, whatever its kind.
    EXPECT_TRUE(b.rangeLockedElsewhere(kHeader, 1)) << name;
    // a's own lock does not count; b's shared one does.
    EXPECT_EQ(a.rangeLockedElsewhere(kHeader, 1), !c.conflict) << name;
    // a lets go of its lock in every case; b unlocks only when it got its lock.
    ASSERT_TRUE(a.unlock(kHeader, 1).isOk());
    if (!c.conflict) {
      ASSERT_TRUE(b.unlock(kHeader, 1).isOk());
    }
    // With both let go, the byte is free and b can take it exclusively.
    EXPECT_FALSE(b.rangeLockedElsewhere(kHeader, 1)) << name;
    EXPECT_TRUE(take(b, kHeader, 1, LockKind::kExclusive).isOk()) << name;
  }
}

TEST_F(Win32LockTest, OwnLocksAreNotElsewhere) {
  File a = open();
  ASSERT_TRUE(take(a, kHeader, 1, LockKind::kExclusive).isOk());
  ASSERT_TRUE(take(a, kMarker, 1, LockKind::kShared).isOk());
  EXPECT_FALSE(a.rangeLockedElsewhere(kHeader, 1));
  EXPECT_FALSE(a.rangeLockedElsewhere(kMarker, 1));
  // Asking did not cost the lock.
  File b = open();
  // a's shared marker still blocks an exclusive lock from b, but another shared lock is allowed.
  EXPECT_EQ(take(b, kMarker, 1, LockKind::kExclusive).code(), StatusCode::kBusy);
  EXPECT_TRUE(take(b, kMarker, 1, LockKind::kShared).isOk());
  EXPECT_TRUE(a.rangeLockedElsewhere(kMarker, 1));  // b's shared lock is another's
}

TEST_F(Win32LockTest, LocksConvertNestAndSplitAsOnLinux) {
  File a = open();
  File b = open();
  // The open marker: shared, made exclusive while nobody else shares it, and shared again.
  ASSERT_TRUE(take(a, kMarker, 1, LockKind::kShared).isOk());
  // A shared lock becomes exclusive while no other open shares the byte, and shared again
  // afterwards.
  ASSERT_TRUE(take(a, kMarker, 1, LockKind::kExclusive).isOk());
  EXPECT_EQ(take(b, kMarker, 1, LockKind::kShared).code(), StatusCode::kBusy);
  ASSERT_TRUE(take(a, kMarker, 1, LockKind::kShared).isOk());
  ASSERT_TRUE(take(b, kMarker, 1, LockKind::kShared).isOk());
  // Now shared with b: a cannot make it exclusive, and keeps its shared lock.
  EXPECT_EQ(take(a, kMarker, 1, LockKind::kExclusive).code(), StatusCode::kBusy);
  ASSERT_TRUE(b.unlock(kMarker, 1).isOk());
  // a still holds its shared lock after its refused conversion, so b cannot make the byte
  // exclusive.
  EXPECT_EQ(take(b, kMarker, 1, LockKind::kExclusive).code(), StatusCode::kBusy);

  // A record lock inside the whole-table lock (an exclusive open holds the whole table while it
  // changes records); the header lock lies just past it.
  const uint64_t whole = 0x77FFFFFF;
  const uint64_t wholeLength = 0x07FFFFFF;
  // kHeader - 5 = 0x7FFFFFF9, inside the whole-table range.
  const uint64_t record = kHeader - 5;
  ASSERT_TRUE(take(a, whole, wholeLength, LockKind::kExclusive).isOk());
  ASSERT_TRUE(take(a, record, 1, LockKind::kExclusive).isOk());
  ASSERT_TRUE(take(a, record, 1, LockKind::kExclusive).isOk());  // twice is once
  ASSERT_TRUE(take(a, kHeader, 1, LockKind::kExclusive).isOk());
  // Unlocking the record leaves a hole in the whole-table lock, as POSIX locks do.
  ASSERT_TRUE(a.unlock(record, 1).isOk());
  // Only the record's byte was freed: its neighbours and the header stay a's.
  EXPECT_TRUE(take(b, record, 1, LockKind::kExclusive).isOk());
  EXPECT_EQ(take(b, record - 1, 1, LockKind::kExclusive).code(), StatusCode::kBusy);
  EXPECT_EQ(take(b, record + 1, 1, LockKind::kExclusive).code(), StatusCode::kBusy);
  EXPECT_EQ(take(b, kHeader, 1, LockKind::kExclusive).code(), StatusCode::kBusy);
  ASSERT_TRUE(b.unlock(record, 1).isOk());
  // Part of the whole-table lock turned shared: others may share that part only.
  ASSERT_TRUE(take(a, whole, 0x100, LockKind::kShared).isOk());
  EXPECT_TRUE(take(b, whole + 0x10, 1, LockKind::kShared).isOk());
  EXPECT_EQ(take(b, whole + 0x100, 1, LockKind::kShared).code(), StatusCode::kBusy);
  ASSERT_TRUE(b.unlock(whole + 0x10, 1).isOk());
  ASSERT_TRUE(a.unlock(whole, wholeLength).isOk());
  ASSERT_TRUE(a.unlock(kHeader, 1).isOk());
  // With everything let go, b covers wholeLength + 1 bytes, from 0x77FFFFFF through 0x7FFFFFFE,
  // which includes the header byte.
  EXPECT_TRUE(take(b, whole, wholeLength + 1, LockKind::kExclusive).isOk());
}

TEST_F(Win32LockTest, FlocksMeetFlocksOnlyAndGoWithTheFile) {
  File a = open();
  File b = open();
  // isFlockSeparate reports true here.
  EXPECT_TRUE(a.isFlockSeparate());
  ASSERT_TRUE(a.flock(LockKind::kShared).isOk());
  EXPECT_TRUE(b.flock(LockKind::kShared).isOk());
  // a's shared flock refuses b's exclusive one.
  EXPECT_EQ(b.flock(LockKind::kExclusive).code(), StatusCode::kBusy);
  ASSERT_TRUE(a.unflock().isOk());
  ASSERT_TRUE(b.flock(LockKind::kShared).isOk());  // b lost its lock converting; taken again
  ASSERT_TRUE(b.flock(LockKind::kExclusive).isOk());
  // A flock never meets the byte-range locks at the engine's offsets.
  EXPECT_TRUE(take(a, kHeader, 1, LockKind::kExclusive).isOk());
  EXPECT_TRUE(take(a, kMarker, 1, LockKind::kExclusive).isOk());
  // b holds an exclusive flock, yet a locks every byte from 0 to 0xFFFFFFFF. The flock's own range
  // must therefore lie beyond 4 GiB.
  EXPECT_TRUE(take(a, 0, 0x100000000ull, LockKind::kExclusive).isOk());
  // Closing lets go of everything at once.
  ASSERT_TRUE(b.close().isOk());
  ASSERT_TRUE(a.close().isOk());
  File c = open();
  EXPECT_TRUE(c.flock(LockKind::kExclusive).isOk());
  EXPECT_TRUE(take(c, kHeader, 1, LockKind::kExclusive).isOk());
}

// Each kind a second process holds is checked against this process's range locks, shared locks and
// flock: range locks meet only range locks, and flocks meet only flocks.
TEST_F(Win32LockTest, AnotherProcessHoldsLocksWeSee) {
  static const struct {
    const wchar_t* how;
    bool rangeSeen;  // by rangeLockedElsewhere at kHeader
    bool sharedRefused;
    bool flockRefused;
  } kCases[] = {
      {L"exclusive", true, true, false},
      {L"shared", true, false, false},
      {L"flock-shared", false, false, true},
      {L"flock-exclusive", false, false, true},
  };
  for (const auto& c : kCases) {
    const std::string name = win32::utf8Of(std::wstring_view(c.how));
    // The partner locks one byte at kHeader, sent as decimal text.
    Partner partner({L"lock", table.native(), std::to_wstring(kHeader), L"1", c.how});
    // ASSERT stops the test if the partner could not take its lock, since every later check would
    // mislead.
    ASSERT_EQ(partner.readLine(), "ready") << name;
    File mine = open();
    EXPECT_EQ(mine.rangeLockedElsewhere(kHeader, 1), c.rangeSeen) << name;
    EXPECT_EQ(take(mine, kHeader, 1, LockKind::kExclusive).code(),
              c.rangeSeen ? StatusCode::kBusy : StatusCode::kOk)
        << name;
    (void)mine.unlock(kHeader, 1);
    EXPECT_EQ(take(mine, kHeader, 1, LockKind::kShared).code(),
              c.sharedRefused ? StatusCode::kBusy : StatusCode::kOk)
        << name;
    (void)mine.unlock(kHeader, 1);
    EXPECT_EQ(mine.flock(LockKind::kExclusive).code(),
              c.flockRefused ? StatusCode::kBusy : StatusCode::kOk)
        << name;
    (void)mine.unflock();
    // finish waits until the partner has exited; after that neither its range lock nor its flock
    // may be seen.
    partner.finish();
    // Gone with the process.
    EXPECT_FALSE(mine.rangeLockedElsewhere(kHeader, 1)) << name;
    EXPECT_TRUE(mine.flock(LockKind::kExclusive).isOk()) << name;
  }
}

TEST_F(Win32LockTest, FolderLockKeepsOtherProcessesAndThreadsOut) {
  {
    // The partner sits in a block, so its destructor lets the lock go before this process tries
    // again.
    Partner partner({L"folder", root.native()});
    ASSERT_EQ(partner.readLine(), "ready");
    auto refused = env.lockFolder(root, std::chrono::milliseconds(0));
    EXPECT_EQ(refused.status().code(), StatusCode::kBusy);
  }
  auto mine = env.lockFolder(root, std::chrono::milliseconds(0));
  ASSERT_TRUE(mine.isOk()) << mine.status().toString();
  EXPECT_TRUE(mine->isHeld());
  // A second lock on the same thread nests and succeeds.
  auto nested = env.lockFolder(root, std::chrono::milliseconds(0));  // same thread: nests
  EXPECT_TRUE(nested.isOk());
  Status otherThread;
  std::thread([&] {
    // Another thread of this same process is refused, so the lock is not just per process.
    otherThread = env.lockFolder(root, std::chrono::milliseconds(0)).status();
  }).join();
  EXPECT_EQ(otherThread.code(), StatusCode::kBusy);
  Partner partner({L"folder", root.native()});
  // A partner started while this process holds the lock answers "failed …", not "ready".
  EXPECT_NE(partner.readLine(), "ready");
  partner.finish();
  // Both the nested lock and the outer lock are released before a new partner can take the folder.
  nested->release();
  mine->release();
  Partner after({L"folder", root.native()});
  EXPECT_EQ(after.readLine(), "ready");
}

// ---- Windows text ------------------------------------------------------------------------------

TEST_F(Win32EnvTest, WindowsTextResolvesToTheFullPathAndBack) {
  // Forward slashes become backslashes, and the drive letter is upper-cased. A trailing separator
  // is dropped, and ".." stops at the drive root. Trailing dots and spaces are trimmed from names.
  // The "\\?\" prefix is removed, and a server share keeps its form.
  static const struct {
    const char* given;
    const char* expected;
  } kCases[] = {
      {"C:\\Windows", "C:\\Windows"},  {"c:/windows/system32/", "C:\\windows\\system32"},
      {"C:\\a\\..\\..\\b", "C:\\b"},   {"C:\\dots. \\name.  ", "C:\\dots\\name"},
      {"\\\\?\\C:\\x\\y", "C:\\x\\y"}, {"\\\\server\\share\\x", "\\\\server\\share\\x"},
  };
  for (const auto& c : kCases) {
    auto host = env.resolve(c.given);
    ASSERT_TRUE(host.isOk()) << c.given << ": " << host.status().toString();
    EXPECT_EQ(env.toWindows(*host), c.expected) << c.given;
  }
  // Wildcards and empty text are kInvalidArgument.
  EXPECT_EQ(env.resolve("C:\\x\\*.dbf").status().code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(env.resolve("").status().code(), StatusCode::kInvalidArgument);
  // Bit n of GetLogicalDrives stands for drive 'A' + n; for example, D is bit 3. The loop tests
  // only the highest unused letter from Z down to D, and checks nothing if all are in use.
  const DWORD drives = GetLogicalDrives();
  for (char letter = 'Z'; letter >= 'D'; --letter) {
    if ((drives & (1u << (letter - 'A'))) != 0) continue;
    EXPECT_EQ(env.resolve(std::string(1, letter) + ":\\x").status().code(), StatusCode::kNotFound);
    EXPECT_EQ(env.currentDirectoryOfDrive(letter), "");
    break;
  }
}

TEST_F(Win32EnvTest, RelativeTextStartsFromTheCurrentFolders) {
  // The current folder belongs to the whole process, so it is saved here and put back at the end.
  wchar_t before[32768];
  GetCurrentDirectoryW(32768, before);
  ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));
  const std::string here = text(root);
  EXPECT_EQ(env.currentDirectory(), here);
  EXPECT_EQ(env.toWindows(env.resolve("sub\\x.dbf").valueOr(fs::path())), here + "\\sub\\x.dbf");
  EXPECT_EQ(env.toWindows(env.resolve("..\\x").valueOr(fs::path())),
            env.toWindows(root.parent_path() / L"x"));
  // "X:" plus a name, with no separator, is relative to that drive's current folder, which is now
  // the root.
  EXPECT_EQ(env.toWindows(env.resolve(here.substr(0, 2) + "y").valueOr(fs::path())),
            here + "\\y");  // the drive's current folder is this one
  EXPECT_EQ(env.currentDirectoryOfDrive(here[0]), here);
  // A path starting with a backslash is rooted on the current drive: the first three characters of
  // the root's text plus "top".
  auto rooted = env.absolute("\\top");
  ASSERT_TRUE(rooted.isOk());
  EXPECT_EQ(formatWindowsPath(*rooted), here.substr(0, 3) + "top");
  SetCurrentDirectoryW(before);
}

TEST_F(Win32EnvTest, FoldersOfTheSystem) {
  const std::string temp = env.tempFolder();
  ASSERT_FALSE(temp.empty());
  // tempFolder ends with a backslash; systemFolder, checked below, does not.
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_EQ(env.pathKind(env.scratchFolder()), Env::PathKind::kFolder);
  EXPECT_EQ(env.pathKind(env.resolve(temp).valueOr(fs::path())), Env::PathKind::kFolder);
  EXPECT_EQ(env.pathKind(env.resolve(env.programFolder()).valueOr(fs::path())),
            Env::PathKind::kFolder);
  EXPECT_EQ(env.pathKind(env.fontsFolder()), Env::PathKind::kFolder);
  EXPECT_FALSE(env.specialFolderHostPath(kSpecialCommonDesktop).empty());
  // An unknown special-folder number gives an empty path.
  EXPECT_TRUE(env.specialFolderHostPath(-1).empty());
  EXPECT_TRUE(env.winePrefix().empty());
  const ProductView view = env.productView();
  EXPECT_TRUE(env.exists(view.systemFolder)) << view.systemFolder;
  EXPECT_NE(view.systemFolder.back(), '\\');
  // A local drive has no network name, written with or without its colon.
  EXPECT_EQ(env.networkNameOfDrive("C:"), "");
  EXPECT_EQ(env.networkNameOfDrive("C"), "");
}

TEST_F(Win32EnvTest, RegistryValuesAsText) {
  const auto machine = RegistryHive::kLocalMachine;
  const std::string versionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
  auto version = env.registryValue(machine, versionKey, "CurrentVersion");
  ASSERT_TRUE(version.has_value());
  EXPECT_NE(version->find('.'), std::string::npos) << *version;  // "6.1", "6.3"
  // A number comes as decimal text, an expandable string unexpanded, bytes not at all.
  auto number =
      env.registryValue(machine, "System\\CurrentControlSet\\Control\\Windows", "CSDVersion");
  ASSERT_TRUE(number.has_value());
  EXPECT_TRUE(!number->empty() && std::all_of(number->begin(), number->end(), ::isdigit))
      << *number;
  auto expandable = env.registryValue(
      machine, "System\\CurrentControlSet\\Control\\Session Manager\\Environment", "ComSpec");
  ASSERT_TRUE(expandable.has_value());
  EXPECT_EQ(expandable->rfind("%SystemRoot%", 0), 0u) << *expandable;
  // A binary value gives no text. A missing value and a missing key also give nothing.
  EXPECT_FALSE(env.registryValue(machine, versionKey, "DigitalProductId").has_value());
  EXPECT_FALSE(env.registryValue(machine, versionKey, "NoSuchValue").has_value());
  EXPECT_FALSE(env.registryValue(machine, "Software\\NoSuchVendor", "X").has_value());
  // The current user's hive is read too.
  EXPECT_TRUE(env.registryValue(RegistryHive::kCurrentUser, "Environment", "TEMP").has_value());
}

// ---- Programs ----------------------------------------------------------------------------------

TEST_F(Win32EnvTest, ProgramsGetTheirArgumentsAndExitCodes) {
  // The program's own path, as UTF-8, is the first argument of every command line below.
  const std::string self = win32::pathText(thisProgram());
  // Starts this program in exit mode; the exit code 7 must come back through wait and exitStatus.
  auto exiting =
      env.startProgram({self, win32::utf8Of(std::wstring_view(kPartnerFlag)), "exit", "7"});
  ASSERT_TRUE(exiting.isOk()) << exiting.status().toString();
  EXPECT_EQ(exiting->wait(), 7);
  EXPECT_FALSE(exiting->stillRunning());
  EXPECT_EQ(exiting->exitStatus(), std::optional<int>(7));

  // The partner exits 0 only if its own split of the command line gives back every tricky argument
  // unchanged. The receiving side therefore checks the quoting startProgram does.
  std::vector<std::string> argv = {self, win32::utf8Of(std::wstring_view(kPartnerFlag)), "args"};
  argv.insert(argv.end(), kTrickyArguments.begin(), kTrickyArguments.end());
  auto checking = env.startProgram(argv);
  ASSERT_TRUE(checking.isOk());
  EXPECT_EQ(checking->wait(), 0);

  // An unknown program is kNotFound at start, not a process that fails later.
  EXPECT_EQ(env.startProgram({"no-such-program-here"}).status().code(), StatusCode::kNotFound);
  EXPECT_FALSE(env.findOnPath("cmd.exe").empty());
  // findOnPath finds the program with or without its extension.
  EXPECT_FALSE(env.findOnPath("cmd").empty());
  EXPECT_TRUE(env.findOnPath("no-such-program-here").empty());
  // An executable's command is just its own path.
  EXPECT_EQ(env.windowsProgramCommand(thisProgram()), std::vector<std::string>{self});
}

TEST_F(Win32EnvTest, ThisProcessNeverHoldsItsOwnFiles) {
  const fs::path path = write(root / L"held.dbf", "x");
  auto file = env.openHostFile(path, FileMode::kRead);
  ASSERT_TRUE(file.isOk());
  // The file is held open by this process, and a missing path is included too; this process must
  // never be in the answer.
  for (const ProcessHoldingFile& holder : env.processesHoldingFiles({path, root / L"missing"})) {
    EXPECT_NE(holder.pid, env.currentProcessId()) << holder.program;
  }
}

TEST_F(Win32EnvTest, SettingsComeFromTheFileNamedInTheEnvironment) {
  // The settings file has a name outside ASCII, so it must be found through the wide-character
  // environment.
  const fs::path ini =
      write(root / L"veldiag \xE9.ini", "[veldiag]\nsupport_host = files.example\n");
  // VELDIAG_CONFIG names the settings file that loadRunSettings reads.
  ASSERT_TRUE(SetEnvironmentVariableW(L"VELDIAG_CONFIG", ini.c_str()));
  ASSERT_TRUE(SetEnvironmentVariableW(L"VELDIAG_UPLOAD_USER", L"\x65E5\x672C"));
  const Settings settings = loadRunSettings();
  EXPECT_EQ(settings.get("support_host"), "files.example");
  // The environment is asked when a value is, in UTF-16.
  EXPECT_EQ(settings.get("upload_user"), "\xE6\x97\xA5\xE6\x9C\xAC");
  SetEnvironmentVariableW(L"VELDIAG_CONFIG", nullptr);
  SetEnvironmentVariableW(L"VELDIAG_UPLOAD_USER", nullptr);
  // The same settings object, loaded before the variable was cleared, now gives "".
  EXPECT_EQ(settings.get("upload_user"), "");
}

TEST_F(Win32EnvTest, HostFacts) {
  EXPECT_EQ(env.hostSystemName().rfind("Windows ", 0), 0u) << env.hostSystemName();
  EXPECT_FALSE(env.hostKernel().empty());
  const auto now = env.now();
  const std::tm local = env.localTime(now);
  // tm_year counts from 1900; the check only bounds it from below.
  EXPECT_GE(local.tm_year, 120);
}

}  // namespace
}  // namespace veldiag::platform
