// The repair manifest as JSON; see repair_manifest.h.
#include "tablestore/repair_manifest.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "platform/dos_attributes.h"
#include "platform/host_path.h"
#include "tablestore/repair_file_ops.h"

namespace veldiag::tablestore {
namespace {

// Indexed by int(RepairState), so the order must follow the enumerators; readManifest maps a name
// back to its index.
constexpr const char* kStateNames[] = {"started", "backed-up", "rebuilt", "restored", "done"};

namespace fs = std::filesystem;

// A path below the installation as "Databases/Quenvale/quests.dbf"; any other as it is.
std::string stored(const fs::path& hostPath, const fs::path& installFolder) {
  if (installFolder.empty() || hostPath.empty()) return platform::hostPathText(hostPath);
  fs::path relative = hostPath.lexically_relative(installFolder);
  // With install /srv/vel, /srv/vel/Databases/Q/quests.dbf is stored as "Databases/Q/quests.dbf".
  // /other/quests.dbf gives a relative path starting with "..", so it is stored whole, as is a
  // path lexically_relative cannot relate (empty result).
  if (relative.empty() || *relative.begin() == "..") return platform::hostPathText(hostPath);
  return relative.generic_string();
}

fs::path loaded(const std::string& text, const fs::path& installFolder) {
  fs::path path = platform::hostPathOf(text);
  // An absolute path, or an empty text (the backup of a file that did not exist), is returned as
  // it is; only a relative one is joined to the installation.
  if (installFolder.empty() || text.empty() || path.is_absolute()) return path;
  return (installFolder / path).lexically_normal();
}

}  // namespace

// No range check: state must be one of the five enumerators.
const char* repairStateName(RepairState state) { return kStateNames[int(state)]; }

bool isUnfinished(RepairState state) {
  return state == RepairState::kStarted || state == RepairState::kBackedUp ||
         state == RepairState::kRebuilt;
}

Status writeManifest(platform::Env& env, const std::filesystem::path& path,
                     const RepairManifest& m) {
  const fs::path& install = m.installFolder;
  nlohmann::json files = nlohmann::json::array();
  for (const auto& f : m.files) {
    files.push_back({{"original", stored(f.original, install)},
                     {"backup", stored(f.backup, install)},
                     {"existed", f.existed},
                     {"size", f.size}});
  }
  nlohmann::json temporaries = nlohmann::json::array();
  for (const auto& t : m.temporaries) temporaries.push_back(stored(t, install));
  nlohmann::json j = {{"table", m.table},    {"hostTable", stored(m.hostTable, install)},
                      {"reason", m.reason},  {"backupFolder", m.backupFolder},
                      {"stamp", m.stamp},    {"state", repairStateName(m.state)},
                      {"files", files},      {"temporaries", temporaries},
                      {"outcome", m.outcome}};
  if (!install.empty()) {
    // Written relative to the manifest's own folder: a manifest in <install>/A/B gets "../..".
    // readManifest reverses this from wherever the file is found.
    j["installation"] = install.lexically_relative(path.parent_path()).generic_string();
  }
  // Table paths may hold any byte; replace what is not UTF-8 rather than fail the repair.
  std::string text = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // Written through a temporary and a rename, so a reader finds either the previous manifest or
  // this one whole.
  return durableWrite(env, path, {text});
}

Result<RepairManifest> readManifest(platform::Env& env, const std::filesystem::path& path) {
  // A path hostFacts cannot describe is kNotFound before any read.
  if (!env.hostFacts(path)) return Status::notFound(path.string());
  auto text = env.readWholeFile(path);
  if (!text) return platform::retitled(text.status(), "open " + path.string());
  // Parsed without exceptions: bad JSON yields a discarded value instead of throwing.
  nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    return Status::corruption(path.string() + " is not a repair manifest");
  }
  RepairManifest m;
  // Missing scalar keys fall back to their defaults. A key of the wrong type, a missing "files" or
  // "temporaries", or a temporary that is not a string throws and becomes kCorruption.
  try {
    std::string installation = j.value("installation", "");
    if (!installation.empty()) {
      m.installFolder =
          (path.parent_path() / platform::hostPathOf(installation)).lexically_normal();
    }
    const fs::path& install = m.installFolder;
    m.table = j.value("table", "");
    m.hostTable = loaded(j.value("hostTable", ""), install);
    m.reason = j.value("reason", "");
    m.backupFolder = j.value("backupFolder", "");
    m.stamp = j.value("stamp", "");
    m.outcome = j.value("outcome", "");
    std::string state = j.value("state", "");
    bool known = false;
    // Matches the text against all five names; a text that matches none leaves known false.
    for (int i = 0; i < 5; ++i) {
      if (state == kStateNames[i]) {
        m.state = RepairState(i);
        known = true;
      }
    }
    if (!known) return Status::corruption(path.string() + ": unknown state \"" + state + "\"");
    for (const auto& f : j.at("files")) {
      m.files.push_back({loaded(f.value("original", ""), install),
                         loaded(f.value("backup", ""), install), f.value("existed", false),
                         f.value("size", uint64_t(0))});
    }
    for (const auto& t : j.at("temporaries")) {
      m.temporaries.push_back(loaded(t.get<std::string>(), install));
    }
  } catch (const nlohmann::json::exception&) {
    return Status::corruption(path.string() + " is not a repair manifest");
  }
  return m;
}

std::vector<std::filesystem::path> findManifests(platform::Env& env,
                                                 const std::filesystem::path& root) {
  std::vector<std::filesystem::path> found;
  auto rootFacts = env.hostFacts(root);
  // A root that is missing or not a folder yields no manifests.
  if (!rootFacts || (rootFacts->attributes & platform::kAttributeDirectory) == 0) return found;
  forEachBelow(env, root, [&](const fs::path& path, const platform::HostEntry& entry) {
    if (!endsWith(entry.name, ".repair.json")) return;
    bool file = entry.kind == platform::HostEntry::Kind::kFile;
    if (entry.kind == platform::HostEntry::Kind::kLink) {  // a link counts by what it leads to
      auto facts = env.hostFacts(path);
      // The link counts only when what hostFacts reports for it is not a folder.
      file = facts && (facts->attributes & platform::kAttributeDirectory) == 0;
    }
    if (file) found.push_back(path);
  });
  // Sorted, so manifests come back in path order whatever order the listing gave.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace veldiag::tablestore
