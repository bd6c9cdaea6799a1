// The repair manifest as JSON; see repair_manifest.h.
#include "tablestore/repair_manifest.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "tablestore/repair_file_ops.h"

namespace veldiag::tablestore {
namespace {

constexpr const char* kStateNames[] = {"started", "backed-up", "rebuilt", "restored", "done"};

}  // namespace

const char* repairStateName(RepairState state) { return kStateNames[int(state)]; }

bool isUnfinished(RepairState state) {
  return state == RepairState::kStarted || state == RepairState::kBackedUp ||
         state == RepairState::kRebuilt;
}

Status writeManifest(const std::filesystem::path& path, const RepairManifest& m) {
  nlohmann::json files = nlohmann::json::array();
  for (const auto& f : m.files) {
    files.push_back(
        {{"original", f.original}, {"backup", f.backup}, {"existed", f.existed}, {"size", f.size}});
  }
  nlohmann::json j = {{"table", m.table},    {"hostTable", m.hostTable},
                      {"reason", m.reason},  {"backupFolder", m.backupFolder},
                      {"stamp", m.stamp},    {"state", repairStateName(m.state)},
                      {"files", files},      {"temporaries", m.temporaries},
                      {"outcome", m.outcome}};
  // Table paths may hold any byte; replace what is not UTF-8 rather than fail the repair.
  std::string text = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  return durableWrite(path, {text});
}

Result<RepairManifest> readManifest(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return Status::notFound(path.string());
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Status::fromErrno(errno, "open " + path.string());
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    return Status::corruption(path.string() + " is not a repair manifest");
  }
  RepairManifest m;
  try {
    m.table = j.value("table", "");
    m.hostTable = j.value("hostTable", "");
    m.reason = j.value("reason", "");
    m.backupFolder = j.value("backupFolder", "");
    m.stamp = j.value("stamp", "");
    m.outcome = j.value("outcome", "");
    std::string state = j.value("state", "");
    bool known = false;
    for (int i = 0; i < 5; ++i) {
      if (state == kStateNames[i]) {
        m.state = RepairState(i);
        known = true;
      }
    }
    if (!known) return Status::corruption(path.string() + ": unknown state \"" + state + "\"");
    for (const auto& f : j.at("files")) {
      m.files.push_back({f.value("original", ""), f.value("backup", ""), f.value("existed", false),
                         f.value("size", uint64_t(0))});
    }
    for (const auto& t : j.at("temporaries")) m.temporaries.push_back(t.get<std::string>());
  } catch (const nlohmann::json::exception&) {
    return Status::corruption(path.string() + " is not a repair manifest");
  }
  return m;
}

std::vector<std::filesystem::path> findManifests(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return found;
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && endsWith(it->path().filename().string(), ".repair.json")) {
      found.push_back(it->path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace veldiag::tablestore
