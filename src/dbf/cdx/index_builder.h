// Builds a whole index file from scratch: every tag's pairs are sorted (KeySorter, within a
// shared memory budget), the trees are written bottom-up, the tag directory last, and the new
// file replaces the old one by rename only after it is complete and synced, so a failed rebuild
// leaves the previous index untouched. This is the reindex and the universal repair. The tags
// can be built side by side on several threads (buildParallel), to the same bytes. Every file,
// the sort runs' among them, is reached through the Env the builder was made with.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "dbf/cdx/key_sorter.h"
#include "dbf/cdx/page_file.h"
#include "dbf/cdx/tag_description.h"
#include "platform/env.h"

namespace veldiag::dbf::cdx {

class IndexBuilder {
 public:
  // InvalidArgument for a bad definition or two tags with one stored name. env must outlive the
  // builder.
  static Result<IndexBuilder> create(platform::Env& env, std::vector<TagDescription> tags,
                                     SortOptions options = {});

  // The pair of one record for one tag (the caller applies FOR filters).
  Status add(size_t tag, std::string_view key, uint32_t recno);
  // Writes path.vdtmp, syncs it and renames it over path. REQUIRES: called once.
  Status write(const std::filesystem::path& path);

  // Fills one tag: adds that tag's pairs through add(tag, ...). Called once per tag, from the
  // worker that builds the tag, so it may run beside the fillers of other tags.
  using TagFiller = std::function<Status(size_t tag)>;
  // Builds on up to `workers` threads (the caller's own among them): each tag is filled, sorted
  // and cut into pages on one worker, then the trees are written side by side at the offsets
  // the cuts give. The file is the same, byte for byte, as add() for every tag then write().
  // The first failure (in tag order) is returned after every worker has stopped.
  // REQUIRES: called once, instead of write(), with nothing added before.
  Status buildParallel(const std::filesystem::path& path, unsigned workers, const TagFiller& fill);

  // Called once the new file is complete and synced, just before it is renamed over the old
  // one: the caller lets go of its own handles on the old file there. Windows (before its POSIX
  // rename, and Wine always) refuses to replace a file that any handle holds open. When the
  // rename then fails, the old file is still in place for the caller to open again.
  void setReleaseTarget(std::function<void()> release) { m_releaseTarget = std::move(release); }

 private:
  explicit IndexBuilder(platform::Env& env) : m_env(&env) {}
  // Creates path.vdtmp, lets body write it, syncs it and renames it over path.
  Status replace(const std::filesystem::path& path, const std::function<Status(PageFile&)>& body);
  platform::Env* m_env;
  std::function<void()> m_releaseTarget;
  std::vector<TagDescription> m_tags;
  std::vector<std::unique_ptr<KeySorter>> m_sorters;
};

}  // namespace veldiag::dbf::cdx
