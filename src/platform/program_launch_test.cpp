/*
 * Tests program starting and the host commands by running real programs: /bin/true, sh, and small
 * shell scripts written into a temporary folder. HeldProgram is a script that blocks on a named
 * pipe, so the test decides when it ends and can check polling, launcher refusal and what dropping
 * a RunningProgram does. ScopedEnv swaps PATH or another variable for one block, which lets
 * findOnPath, fileManagerCommand and windowsProgramCommand see only the test's tools folders.
 */
#include "platform/program_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/scoped_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::platform {
namespace {

using testing::ScopedEnv;
using testing::TestFolder;

// A shell script in the folder, executable.
std::filesystem::path script(const TestFolder& folder, std::string_view name,
                             std::string_view body) {
  // The #!/bin/sh line lets the system run the script through sh when it is started directly.
  std::filesystem::path path = folder.file(name, std::string("#!/bin/sh\n") + std::string(body));
  // owner_all replaces the file's permissions with read, write and execute for the owner, which
  // makes the script startable.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// A program that writes its process id to <pid>, then waits until the test writes a line to
// <fifo>, then touches <done>. The test controls when it ends.
struct HeldProgram {
  explicit HeldProgram(const TestFolder& folder, std::string_view tag = "held") {
    fifo = folder / (std::string(tag) + ".fifo");
    pidFile = folder / (std::string(tag) + ".pid");
    // mkfifo fails on a name that already exists, so a second HeldProgram in one folder needs its
    // own tag.
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // echo $$ writes the shell's pid, and opening the fifo for reading blocks until some writer
    // opens it.
    path = script(folder, std::string(tag) + ".sh",
                  "echo $$ > '" + pidFile.string() + "'\nread line < '" + fifo.string() + "'\n");
  }
  // Blocks until the program has opened the fifo (its pid is written by then), lets it go and
  // (unless someone else reaps it) waits, without reaping it, until it has ended. Returns its pid.
  // A test that failed before releasing the program still lets it go (it would otherwise hold the
  // test's output open for ever): its reader is waited for up to two seconds.
  ~HeldProgram() {
    // A released program has already been let go.
    if (released) return;
    // 200 tries, 10 ms apart, give the script two seconds to reach its read.
    for (int tries = 0; tries < 200; ++tries) {
      // A non-blocking open for writing fails while no reader has the fifo open, so this loop
      // cannot hang.
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        (void)!::write(fd, "go\n", 3);
        ::close(fd);
        return;
      }
      ::usleep(10000);
    }
  }
  int release(bool waitForEnd = true) {
    released = true;
    // This blocking open returns only once the script has opened the fifo, by which time its pid
    // file is written.
    int fd = ::open(fifo.c_str(), O_WRONLY);
    EXPECT_GE(fd, 0);
    int pid = std::stoi(testing::readBytes(pidFile));
    EXPECT_EQ(::write(fd, "go\n", 3), 3);
    ::close(fd);
    // For a program reaped elsewhere, which waitid here could not wait for.
    if (!waitForEnd) return pid;
    siginfo_t info{};
    // WNOWAIT leaves the ended child unreaped, so the RunningProgram under test can still collect
    // its status.
    EXPECT_EQ(::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
    return pid;
  }
  std::filesystem::path fifo, pidFile, path;
  bool released = false;
};

TEST(ProgramLaunchTest, ExitStatusOfEndedPrograms) {
  static const struct {
    const char* name;
    std::vector<std::string> argv;
    int expected;
  } kCases[] = {
      {"full path", {"/bin/true"}, 0},
      {"found on PATH", {"true"}, 0},
      {"exit code", {"/bin/sh", "-c", "exit 7"}, 7},
      {"ended by a signal", {"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
  };
  // After wait, polling must say ended and keep the same status: kill -TERM $$ gives 128 + 15 =
  // 143.
  for (const auto& c : kCases) {
    Result<RunningProgram> program = RunningProgram::start(c.argv);
    ASSERT_TRUE(program) << c.name << ": " << program.status().toString();
    EXPECT_GT(program->pid(), 0) << c.name;
    EXPECT_EQ(program->wait(), c.expected) << c.name;
    EXPECT_FALSE(program->stillRunning()) << c.name;
    EXPECT_EQ(program->exitStatus(), c.expected) << c.name;
  }
}

TEST(ProgramLaunchTest, ProgramsThatCannotStart) {
  TestFolder folder;
  // Written without the execute bit, unlike script, so starting it is refused.
  std::filesystem::path notExecutable = folder.file("plain.sh", "#!/bin/sh\n");
  static const struct {
    const char* name;
    std::vector<std::string> argv;
    StatusCode expected;
  } kCases[] = {
      {"missing file", {(folder / "missing").string()}, StatusCode::kNotFound},
      {"not on PATH", {"veldiag-no-such-program-here"}, StatusCode::kNotFound},
      {"missing folder", {"/no/such/folder/program"}, StatusCode::kNotFound},
      {"not executable", {notExecutable.string()}, StatusCode::kAccessDenied},
      {"nothing to start", {}, StatusCode::kInvalidArgument},
  };
  // Each argv must fail to start, and the status code tells which kind of failure it was.
  for (const auto& c : kCases) {
    Result<RunningProgram> program = RunningProgram::start(c.argv);
    ASSERT_FALSE(program) << c.name;
    EXPECT_EQ(program.status().code(), c.expected) << c.name << ": " << program.status().toString();
  }
  ProgramLauncher launcher;
  // The launcher passes the spawn error through rather than answering false.
  Result<bool> launched = launcher.launch({(folder / "missing").string()});
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.status().code(), StatusCode::kNotFound);
  // A failed launch leaves nothing counted as running.
  EXPECT_FALSE(launcher.lastStillRunning());
}

TEST(ProgramLaunchTest, ArgumentsPassUnchangedWithoutAShell) {
  TestFolder folder;
  std::filesystem::path out = folder / "args.out";
  // The script's name holds a space, and printf ends each argument with a NUL byte, so empty
  // arguments and line breaks survive the comparison.
  std::filesystem::path echo =
      script(folder, "echo args.sh", "printf '%s\\0' \"$@\" > '" + out.string() + "'\n");
  const std::vector<std::string> args = {"two words",
                                         "\"double\" and 'single' quotes",
                                         "a; rm -rf /tmp/nothing",
                                         "$HOME",
                                         "`true` $(false)",
                                         "",
                                         "line\nbreak",
                                         "*",
                                         "> redirected",
                                         "-x"};
  std::vector<std::string> argv = {echo.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  Result<RunningProgram> program = RunningProgram::start(argv);
  ASSERT_TRUE(program) << program.status().toString();
  ASSERT_EQ(program->wait(), 0);
  std::string expected;
  // Built the same way as the script's output: each argument followed by a NUL byte.
  for (const auto& a : args) expected += a + '\0';
  EXPECT_EQ(testing::readBytes(out), expected);
  // "> redirected" stayed an argument; no shell made a file of it.
  EXPECT_FALSE(folder.exists("redirected"));
}

TEST(ProgramLaunchTest, CallersEnvironmentAndFolder) {
  TestFolder folder;
  std::filesystem::path out = folder / "seen.out";
  std::filesystem::path show = script(
      folder, "show.sh", "{ pwd; echo \"$VELDIAG_LAUNCH_PROBE\"; } > '" + out.string() + "'\n");
  ScopedEnv env("VELDIAG_LAUNCH_PROBE", "probe value");
  std::filesystem::path before = std::filesystem::current_path();
  // The current folder is changed only around start; the child takes it at spawn time, so
  // restoring it at once does not affect the child.
  std::filesystem::current_path(folder.path());
  Result<RunningProgram> program = RunningProgram::start({show.string()});
  std::filesystem::current_path(before);
  ASSERT_TRUE(program) << program.status().toString();
  ASSERT_EQ(program->wait(), 0);
  // Compared in canonical form, so a temporary folder reached through a symbolic link still
  // matches what pwd prints.
  EXPECT_EQ(testing::readBytes(out),
            std::filesystem::canonical(folder.path()).string() + "\nprobe value\n");
}

TEST(ProgramLaunchTest, PollingDoesNotWaitForTheProgram) {
  TestFolder folder;
  HeldProgram held(folder);
  Result<RunningProgram> program = RunningProgram::start({held.path.string()});
  ASSERT_TRUE(program) << program.status().toString();
  // The script is blocked on its fifo, so it must still be running here.
  EXPECT_TRUE(program->stillRunning());
  EXPECT_FALSE(program->exitStatus());
  // release returns only after the script has ended, so the next poll must see the end.
  EXPECT_EQ(held.release(), program->pid());
  EXPECT_FALSE(program->stillRunning());
  EXPECT_EQ(program->exitStatus(), 0);
  // wait on a program that has ended returns the status already kept.
  EXPECT_EQ(program->wait(), 0);
}

TEST(ProgramLaunchTest, DroppingARunningProgramLeavesItRunning) {
  TestFolder folder;
  HeldProgram held(folder);
  {
    // The RunningProgram is dropped at the closing brace while the script is still blocked.
    Result<RunningProgram> program = RunningProgram::start({held.path.string()});
    ASSERT_TRUE(program) << program.status().toString();
  }
  // Still there to be released: the destructor neither waited for it nor stopped it (it is
  // reaped in the background, so this test cannot wait for its end).
  held.release(false);
}

TEST(ProgramLaunchTest, LauncherRefusesWhileTheLastProgramRuns) {
  TestFolder folder;
  HeldProgram held(folder);
  std::filesystem::path touch =
      script(folder, "touch.sh", "touch '" + (folder / "second.ran").string() + "'\n");
  ProgramLauncher launcher;
  EXPECT_FALSE(launcher.lastStillRunning());

  Result<bool> first = launcher.launch({held.path.string()});
  ASSERT_TRUE(first) << first.status().toString();
  // true means started; a refusal would be an ok result holding false.
  EXPECT_TRUE(*first);
  EXPECT_TRUE(launcher.lastStillRunning());

  Result<bool> second = launcher.launch({touch.string()});
  ASSERT_TRUE(second) << second.status().toString();
  // Refused because the held script still runs; touch.sh never runs, as checked below.
  EXPECT_FALSE(*second);

  held.release();
  // Once the first program has ended, the launcher no longer counts it as running.
  EXPECT_FALSE(launcher.lastStillRunning());
  EXPECT_FALSE(folder.exists("second.ran"));

  // A new tag gives a new fifo name, since held.fifo already exists.
  HeldProgram next(folder, "next");
  // With the last program ended, the launcher starts again.
  Result<bool> third = launcher.launch({next.path.string()});
  ASSERT_TRUE(third) << third.status().toString();
  EXPECT_TRUE(*third);
  EXPECT_TRUE(launcher.lastStillRunning());
  next.release();
  EXPECT_FALSE(launcher.lastStillRunning());
}

TEST(ProgramLaunchTest, FindOnPathAndTheHostCommands) {
  TestFolder folder;
  std::filesystem::path tools = folder.folder("tools");
  std::filesystem::path empty = folder.folder("empty");
  script(folder, "tools/xdg-open", "exit 0\n");
  script(folder, "tools/wine", "exit 0\n");
  folder.file("tools/notexec", "#!/bin/sh\n");
  {
    // The empty folder comes first on PATH, so the lookup must go past a folder that lacks the
    // program.
    ScopedEnv path("PATH", empty.string() + ":" + tools.string());
    EXPECT_EQ(findOnPath("xdg-open"), tools / "xdg-open");
    // A file on PATH without the execute bit is not taken.
    EXPECT_EQ(findOnPath("notexec"), std::filesystem::path());
    EXPECT_EQ(findOnPath("missing"), std::filesystem::path());
    // A name holding "/" is used as given, not searched for.
    EXPECT_EQ(findOnPath((tools / "wine").string()), tools / "wine");
    // The command names xdg-open as is, not by its full path.
    EXPECT_EQ(fileManagerCommand("/srv/q/Courses"),
              (std::vector<std::string>{"xdg-open", "/srv/q/Courses"}));
    // The prefix's own loader first; a runner the settings name before any.
    EXPECT_EQ(windowsProgramCommand("/srv/q/Ruvavure.exe", "", false),
              (std::vector<std::string>{(tools / "wine").string(), "/srv/q/Ruvavure.exe"}));
    // wine64 appears only now, so the 32-bit case above could not have picked it; with it present,
    // a 64-bit prefix prefers it.
    script(folder, "tools/wine64", "exit 0\n");
    EXPECT_EQ(windowsProgramCommand("/srv/q/Ruvavure.exe", "", true),
              (std::vector<std::string>{(tools / "wine64").string(), "/srv/q/Ruvavure.exe"}));
    // A runner named in the settings overrides the 64-bit preference.
    EXPECT_EQ(windowsProgramCommand("/srv/q/Ruvavure.exe", "wine", true),
              (std::vector<std::string>{(tools / "wine").string(), "/srv/q/Ruvavure.exe"}));
    // A named runner that does not exist gives an empty command, even though wine is on PATH.
    EXPECT_TRUE(windowsProgramCommand("/srv/q/Ruvavure.exe", "/nonexistent/runner").empty());
    // A relative name is made absolute, so "-x" cannot pass for an option.
    EXPECT_EQ(
        fileManagerCommand("-x"),
        (std::vector<std::string>{"xdg-open", (std::filesystem::current_path() / "-x").string()}));
  }
  {
    // PATH now holds only the empty folder, so nothing can be found through it.
    ScopedEnv path("PATH", empty.string());
    EXPECT_EQ(findOnPath("xdg-open"), std::filesystem::path());
    EXPECT_TRUE(fileManagerCommand("/srv/q").empty());
    // Debian's loader where it is installed, though not on PATH.
    const std::vector<std::string> found = windowsProgramCommand("/srv/q/Ruvavure.exe");
    // The default arguments (no runner setting, 64-bit prefix) leave Debian's fixed loader path as
    // the only possible answer.
    if (std::filesystem::exists("/usr/lib/wine/wine64")) {
      EXPECT_EQ(found, (std::vector<std::string>{"/usr/lib/wine/wine64", "/srv/q/Ruvavure.exe"}));
    } else {
      EXPECT_TRUE(found.empty());
    }
  }
}

}  // namespace
}  // namespace veldiag::platform
