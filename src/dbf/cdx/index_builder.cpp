#include "dbf/cdx/index_builder.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include "base/bytes.h"
#include "dbf/cdx/cdx_file.h"
#include "dbf/cdx/cdx_layout.h"
#include "dbf/cdx/node_page.h"
#include "dbf/cdx/tag_header.h"
#include "dbf/cdx/tree_writer.h"
#include "platform/file.h"
#include "platform/host_path.h"

namespace veldiag::dbf::cdx {

namespace {

// Pairs from a vector already in order (the tag directory).
class VectorSource : public SortedKeySource {
 public:
  explicit VectorSource(const std::vector<std::pair<std::string, uint32_t>>& pairs)
      : m_pairs(pairs) {}
  Result<bool> next(std::string_view& key, uint32_t& recno) override {
    if (m_at >= m_pairs.size()) return false;
    key = m_pairs[m_at].first;
    recno = m_pairs[m_at].second;
    ++m_at;
    return true;
  }

 private:
  const std::vector<std::pair<std::string, uint32_t>>& m_pairs;
  size_t m_at = 0;
};

TreeLayout layoutOf(const TagDescription& description) {
  return TreeLayout{description.keyLength, fillByte(description.keyType),
                    isUniqueDescription(description)};
}

Status writeTagHeader(PageFile& file, uint64_t headerAt, const TagDescription& description,
                      uint32_t rootOffset) {
  HeaderBytes bytes = encodeTagHeader(headerOf(description, rootOffset));
  return file.write(headerAt, bytes.data(), bytes.size());
}

// The tag of tags over the tags whose headers lie at headerAt, and the file header last. Its
// root leaf goes to 0x400 when the names fit one page, as FoxPro lays a file out, else to `end`.
Status writeDirectory(PageFile& file, const std::vector<TagDescription>& tags,
                      const std::vector<uint64_t>& headerAt, uint64_t end) {
  std::vector<std::pair<std::string, uint32_t>> directory;
  for (size_t i = 0; i < tags.size(); ++i) {
    std::string name = storedTagName(tags[i].name);
    name.resize(kTagNameLength, ' ');
    directory.emplace_back(std::move(name), uint32_t(headerAt[i]));
  }
  std::sort(directory.begin(), directory.end());
  LeafSizer sizer(kTagNameLength, ' ');
  bool fitsOnePage = true;
  for (size_t i = 0; i < directory.size() && fitsOnePage; ++i) {
    fitsOnePage = sizer.tryAdd(directory[i].first, i ? directory[i - 1].first : std::string(),
                               directory[i].second);
  }
  uint64_t directoryAt = fitsOnePage ? kHeaderSize : end;
  PageBytes blank{};
  VELDIAG_RETURN_IF_ERROR(file.write(kHeaderSize, blank.data(), blank.size()));
  VectorSource source(directory);
  auto tree = writeTree(file, directoryAt, source, TreeLayout{kTagNameLength, ' ', true});
  if (!tree) return tree.status();
  TagHeader top;
  top.rootOffset = tree->rootOffset;
  top.keyLength = kTagNameLength;
  top.options = kOptionTagOfTags;
  HeaderBytes bytes = encodeTagHeader(top);
  return file.write(0, bytes.data(), bytes.size());
}

// The tags follow the directory's first leaf in definition order, each header before its tree.
Status writeAll(PageFile& file, const std::vector<TagDescription>& tags,
                std::vector<std::unique_ptr<KeySorter>>& sorters) {
  std::vector<uint64_t> headerAt;
  uint64_t at = kHeaderSize + kPageSize;
  for (size_t i = 0; i < tags.size(); ++i) {
    headerAt.push_back(at);
    auto tree = writeTree(file, at + kHeaderSize, *sorters[i], layoutOf(tags[i]));
    if (!tree) return tree.status();
    VELDIAG_RETURN_IF_ERROR(writeTagHeader(file, at, tags[i], tree->rootOffset));
    at = tree->endOffset;
    sorters[i].reset();  // frees the tag's sort memory before the next tag
  }
  return writeDirectory(file, tags, headerAt, at);
}

Status firstFailure(const std::vector<Status>& failures) {
  for (const Status& st : failures) {
    if (!st) return st;
  }
  return Status::ok();
}

}  // namespace

Result<IndexBuilder> IndexBuilder::create(platform::Env& env, std::vector<TagDescription> tags,
                                          SortOptions options) {
  for (size_t i = 0; i < tags.size(); ++i) {
    VELDIAG_RETURN_IF_ERROR(CdxFile::validateDescription(tags[i]));
    for (size_t j = 0; j < i; ++j) {
      if (storedTagName(tags[i].name) == storedTagName(tags[j].name)) {
        return Status::invalidArgument("two tags are named " + storedTagName(tags[i].name));
      }
    }
  }
  IndexBuilder builder(env);
  SortOptions perTag = options;
  if (!tags.empty())
    perTag.memoryBudget = std::max<size_t>(options.memoryBudget / tags.size(), 4096);
  for (const TagDescription& description : tags) {
    builder.m_sorters.push_back(std::make_unique<KeySorter>(env, description.keyLength, perTag));
  }
  builder.m_tags = std::move(tags);
  return builder;
}

Status IndexBuilder::add(size_t tag, std::string_view key, uint32_t recno) {
  if (tag >= m_sorters.size() || !m_sorters[tag]) return Status::invalidArgument("no such tag");
  return m_sorters[tag]->add(key, recno);
}

Status IndexBuilder::write(const std::filesystem::path& path) {
  for (auto& sorter : m_sorters) {
    if (!sorter) return Status::invalidArgument("index already written");
    VELDIAG_RETURN_IF_ERROR(sorter->finish());
  }
  return replace(path, [this](PageFile& file) { return writeAll(file, m_tags, m_sorters); });
}

namespace {

// The work of a parallel build, handed out to workers as it becomes ready. Each tag goes
// through three steps: fill (its pairs, then the sort), plan (the cut into pages, which fixes
// the tag's size) and write (its pages, at the offset the plans of the tags before it give).
// A worker takes the first of: a tag to fill (dearest first), a filled tag to plan, a tag
// whose place is known to write (both in definition order); or waits for one.
class BuildSchedule {
 public:
  enum class Step { kFill, kPlan, kWrite, kNone };
  struct Task {
    Step step = Step::kNone;
    size_t tag = 0;
  };

  BuildSchedule(std::vector<size_t> fillOrder, size_t tagCount)
      : m_fillOrder(std::move(fillOrder)), m_state(tagCount, 0) {}

  // The next task, or kNone once everything is done or a task has failed.
  Task take() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      if (m_hasFailed || m_done == m_state.size()) return {};
      if (m_nextFill < m_fillOrder.size()) return {Step::kFill, m_fillOrder[m_nextFill++]};
      for (size_t i = 0; i < m_state.size(); ++i) {
        if (m_state[i] == kFilled) {
          m_state[i] = kPlanning;
          return {Step::kPlan, i};
        }
      }
      for (size_t i = 0; i < m_plannedPrefix; ++i) {
        if (m_state[i] == kPlanned) {
          m_state[i] = kWriting;
          return {Step::kWrite, i};
        }
      }
      m_changed.wait(lock);
    }
  }

  void finished(Task task, bool isOk) {
    {
      std::lock_guard lock(m_mutex);
      if (!isOk) {
        m_hasFailed = true;
      } else if (task.step == Step::kFill) {
        m_state[task.tag] = kFilled;
      } else if (task.step == Step::kPlan) {
        m_state[task.tag] = kPlanned;
        while (m_plannedPrefix < m_state.size() && m_state[m_plannedPrefix] >= kPlanned)
          ++m_plannedPrefix;
      } else {
        m_state[task.tag] = kWritten;
        ++m_done;
      }
    }
    m_changed.notify_all();
  }

 private:
  enum : uint8_t { kFilling, kFilled, kPlanning, kPlanned, kWriting, kWritten };
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<size_t> m_fillOrder;
  size_t m_nextFill = 0;
  std::vector<uint8_t> m_state;  // per tag; kFilling until filled
  size_t m_plannedPrefix = 0;    // tags 0 .. this-1 are planned: their places are known
  size_t m_done = 0;
  bool m_hasFailed = false;
};

}  // namespace

Status IndexBuilder::buildParallel(const std::filesystem::path& path, unsigned workers,
                                   const TagFiller& fill) {
  for (auto& sorter : m_sorters) {
    if (!sorter) return Status::invalidArgument("index already written");
  }
  const size_t n = m_tags.size();
  if (workers <= 1 || n <= 1) {
    for (size_t i = 0; i < n; ++i) VELDIAG_RETURN_IF_ERROR(fill(i));
    return write(path);
  }
  // The dearest tags are filled first, so that the last fill to end is a cheap one. A tag's
  // cost is guessed from its expressions and key length: evaluating them and sorting and
  // writing the keys are most of the work.
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  auto costOf = [this](size_t i) {
    const TagDescription& d = m_tags[i];
    return d.keyExpression.size() + d.forExpression.size() + d.keyLength;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return costOf(a) > costOf(b); });

  std::vector<TreePlan> plans(n);
  std::vector<uint64_t> headerAt(n);  // set for tag i once tags 0..i are planned
  std::vector<Status> failures(n);
  BuildSchedule schedule(std::move(order), n);
  Status st = replace(path, [&](PageFile& file) -> Status {
    auto run = [&](BuildSchedule::Task task) -> Status {
      const size_t i = task.tag;
      KeySorter& sorter = *m_sorters[i];
      switch (task.step) {
        case BuildSchedule::Step::kFill:
          VELDIAG_RETURN_IF_ERROR(fill(i));
          return sorter.finish();
        case BuildSchedule::Step::kPlan: {
          auto plan = planTree(sorter, layoutOf(m_tags[i]));
          if (!plan) return plan.status();
          plans[i] = std::move(plan).value();
          return sorter.rewind();
        }
        default: {
          // The places of the tags before this one are known (their plans are done); the
          // same places as writeAll gives them: headers and trees in definition order.
          uint64_t at = kHeaderSize + kPageSize;
          for (size_t j = 0; j < i; ++j) at += kHeaderSize + plans[j].pageCount * kPageSize;
          headerAt[i] = at;
          // Each worker writes through a descriptor of its own (pwrite at its tree's pages);
          // the fsync of the caller's descriptor then flushes the whole file.
          auto own = PageFile::open(*m_env, file.path(), true);
          if (!own) return own.status();
          auto tree = writeTree(*own, at + kHeaderSize, sorter, layoutOf(m_tags[i]), &plans[i]);
          if (!tree) return tree.status();
          m_sorters[i].reset();  // frees the tag's sort memory
          return writeTagHeader(*own, at, m_tags[i], tree->rootOffset);
        }
      }
    };
    auto work = [&] {
      for (BuildSchedule::Task task = schedule.take(); task.step != BuildSchedule::Step::kNone;
           task = schedule.take()) {
        Status done = run(task);
        bool isOk = done.isOk();
        if (!isOk) failures[task.tag] = std::move(done);
        schedule.finished(task, isOk);
      }
    };
    {
      // When the system gives fewer threads than asked, the ones it gives do the work.
      std::vector<std::jthread> threads;
      for (size_t k = 1; k < std::min<size_t>(workers, n); ++k) {
        try {
          threads.emplace_back(work);
        } catch (const std::system_error&) {
          break;
        }
      }
      work();
    }  // every worker has ended here
    VELDIAG_RETURN_IF_ERROR(firstFailure(failures));
    uint64_t end = headerAt[n - 1] + kHeaderSize + plans[n - 1].pageCount * kPageSize;
    if (end > 0xFFFFFE00ull) return Status::unsupported("the index would outgrow 4 GB");
    return writeDirectory(file, m_tags, headerAt, end);
  });
  for (auto& sorter : m_sorters) sorter.reset();
  return st;
}

Status IndexBuilder::replace(const std::filesystem::path& path,
                             const std::function<Status(PageFile&)>& body) {
  std::filesystem::path temp = path;
  temp += ".vdtmp";
  Status st;
  {
    auto file = PageFile::create(*m_env, temp);
    if (!file) return file.status();
    // A replaced index keeps the permissions the old one had.
    if (auto old = m_env->pathPermissions(path)) (void)m_env->setPathPermissions(temp, *old);
    st = body(*file);
    if (st.isOk()) st = file->sync();
  }
  if (st.isOk()) {
    if (m_releaseTarget) m_releaseTarget();
    if (Status moved = m_env->renameFile(temp, path); !moved) {
      st = platform::retitled(moved, "rename " + platform::hostPathText(temp));
    }
  }
  if (!st.isOk()) {
    (void)m_env->removeHostFile(temp);  // best effort: the old index is still in place
    return st;
  }
  (void)m_env->syncFolderOf(path);  // best effort: the rename is already done, the data synced
  return Status::ok();
}

}  // namespace veldiag::dbf::cdx
