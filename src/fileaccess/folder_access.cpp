/*
 * Proves a folder usable by deleting any old test.dat, writing a random number from 1 to 500 into
 * it, reading it back and deleting it again. Each folder that passes is recorded in
 * state.testedFolders in canonical form, so it is tested once per run. state.testBusy turns away
 * calls made while a test is running. CanonicalFolder folds case and separators and turns a mapped
 * drive into its network name, so one folder reached by letter or by UNC path gives one entry.
 */
#include "fileaccess/folder_access.h"

#include <cmath>
#include <random>

#include "base/text.h"
#include "fileaccess/access_state.h"
#include "fileaccess/file_helpers.h"
#include "fileaccess/path_routines.h"
#include "platform/env.h"

namespace veldiag::fileaccess {

namespace {

// Length of the network-name buffer; the name plus its NUL must fit, so names of 255 characters or
// more are refused.
constexpr size_t kNetworkNameBuffer = 255;

// Clears the busy flag on every way out of the test.
class BusyFlag {
 public:
  // Sets the flag on construction and clears it on destruction, so every return from the test
  // leaves testBusy false.
  explicit BusyFlag(bool& flag) : m_flag(flag) { m_flag = true; }
  ~BusyFlag() { m_flag = false; }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

 private:
  bool& m_flag;
};

// Writes the number as one line, reads the line back and compares.
bool writeAndReadBack(platform::Env& env, const std::string& file, int number) {
  {
    auto out = env.openFile(file, platform::OpenMode::kReplace);
    if (!out) return false;
    out->setScratch();  // deleted again at once
    if (!out->write(std::to_string(number) + "\r\n").isOk()) return false;
    if (!out->close().isOk()) return false;
  }
  // The file must still exist after closing before it is reopened for the read-back.
  if (!FileExists(env, file)) return false;
  auto in = env.openFile(file, platform::OpenMode::kRead);
  if (!in) return false;
  auto line = in->readLine();
  if (!line || !in->readStatus().isOk()) return false;
  if (!in->close().isOk()) return false;
  auto value = leadingInteger(*line);
  return value.has_value() && *value == number;
}

}  // namespace

bool TestFolderAccess(AccessState& state, std::string_view path, bool onlyUnderApp) {
  // A call during a running test reports false rather than true, so the caller does not treat the
  // folder as proven.
  if (state.testBusy) return false;
  BusyFlag busy(state.testBusy);
  state.testedFoldersCreated = true;
  platform::Env& env = *state.env;

  // Canonical text is used for every later check, so different spellings of one folder match the
  // list.
  std::string folder = CanonicalFolder(env, FolderOf(env, path));
  if (!FolderExists(env, folder)) return true;
  if (IndexInCollection(state.testedFolders, folder) != -1) return true;
  if (onlyUnderApp) {
    std::string app = CanonicalFolder(env, state.appPath);
    // A plain prefix test on canonical text. With AppPath empty, app is "\\", so only network
    // paths count as inside and local folders return true untested.
    if (!folder.starts_with(app)) return true;
  }

  std::string file = folder + "test.dat";
  (void)DeleteFile(env, file);  // whether it worked is what the next line checks
  // A leftover that survives the delete means the folder cannot be cleaned, so the test fails
  // before writing.
  if (FileExists(env, file)) return false;
  int number = RandomBetween(state, 1, 500);
  if (!writeAndReadBack(env, file, number)) {
    (void)DeleteFile(env, file);  // leave nothing behind where the delete works
    return false;
  }
  (void)DeleteFile(env, file);  // checked by the next line
  if (FileExists(env, file)) return false;
  state.testedFolders.push_back(folder);
  return true;
}

std::string CanonicalFolder(platform::Env& env, std::string_view path) {
  std::string p = toUpper(path);
  std::string remote =
      toLower(trimBlanks(GetNetworkName(env, p.substr(0, std::min<size_t>(2, p.size())))));
  if (!remote.empty()) {
    // After trimming, the NUL is the last character. For "Q:\Quenvale" the name becomes
    // "\\fileserver\quen", and p becomes "\\fileserver\quen\QUENVALE".
    remote.pop_back();  // the name's terminating NUL
    p = remote + (p.size() > 2 ? p.substr(2) : std::string());
  }
  if (p.empty() || p.back() != '\\') p += '\\';
  while (p.find("\\\\") != std::string::npos) p = replaceAll(p, "\\\\", "\\");
  // The collapse also shrinks a network path's leading "\\" to one, and this line restores it. It
  // also turns "\x" into "\\X\".
  if (p.starts_with("\\") && !p.starts_with("\\\\")) p = "\\" + p;
  return toUpper(p);
}

std::string GetNetworkName(platform::Env& env, std::string_view drive) {
  std::string name = env.networkNameOfDrive(drive);
  if (name.empty() || name.size() + 1 > kNetworkNameBuffer) return "";
  name += '\0';
  name.resize(kNetworkNameBuffer, ' ');
  return name;
}

int16_t RandomBetween(AccessState& state, int16_t low, int16_t high) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double r = unit(state.random);
  // r lies in [0, 1), so for 1 and 500 the value 500*r+1 floors to 1 through 500.
  return int16_t(std::floor((double(high) - double(low) + 1.0) * r + double(low)));
}

}  // namespace veldiag::fileaccess
