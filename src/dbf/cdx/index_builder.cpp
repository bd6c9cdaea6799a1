#include "dbf/cdx/index_builder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/bytes.h"
#include "dbf/cdx/cdx_file.h"
#include "dbf/cdx/cdx_layout.h"
#include "dbf/cdx/node_page.h"
#include "dbf/cdx/tag_header.h"
#include "dbf/cdx/tree_writer.h"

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

void syncFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // best effort: the rename is already done and the data synced
    ::close(fd);
  }
}

Status writeAll(PageFile& file, const std::vector<TagDescription>& tags,
                std::vector<std::unique_ptr<KeySorter>>& sorters) {
  // Tag of tags header at 0 and its root leaf at 0x400 when the names fit one page, as FoxPro
  // lays a file out; the tags follow in definition order.
  std::vector<std::pair<std::string, uint32_t>> directory;
  uint64_t at = kHeaderSize + kPageSize;
  for (size_t i = 0; i < tags.size(); ++i) {
    const TagDescription& description = tags[i];
    uint64_t headerAt = at;
    auto tree = writeTree(file, headerAt + kHeaderSize, *sorters[i],
                          TreeLayout{description.keyLength, fillByte(description.keyType),
                                     isUniqueDescription(description)});
    if (!tree) return tree.status();
    TagHeader header;
    header.rootOffset = tree->rootOffset;
    header.keyLength = description.keyLength;
    header.options = optionsOf(description);
    header.isDescending = description.isDescending;
    header.keyExpression = description.keyExpression;
    header.forExpression = description.forExpression;
    HeaderBytes bytes = encodeTagHeader(header);
    VELDIAG_RETURN_IF_ERROR(file.write(headerAt, bytes.data(), bytes.size()));
    std::string name = storedTagName(description.name);
    name.resize(kTagNameLength, ' ');
    directory.emplace_back(std::move(name), uint32_t(headerAt));
    at = tree->endOffset;
    sorters[i].reset();  // frees the tag's sort memory before the next tag
  }
  std::sort(directory.begin(), directory.end());
  LeafSizer sizer(kTagNameLength, ' ');
  bool fitsOnePage = true;
  for (size_t i = 0; i < directory.size() && fitsOnePage; ++i) {
    fitsOnePage = sizer.tryAdd(directory[i].first, i ? directory[i - 1].first : std::string(),
                               directory[i].second);
  }
  uint64_t directoryAt = fitsOnePage ? kHeaderSize : at;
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

}  // namespace

Result<IndexBuilder> IndexBuilder::create(std::vector<TagDescription> tags, SortOptions options) {
  for (size_t i = 0; i < tags.size(); ++i) {
    VELDIAG_RETURN_IF_ERROR(CdxFile::validateDescription(tags[i]));
    for (size_t j = 0; j < i; ++j) {
      if (storedTagName(tags[i].name) == storedTagName(tags[j].name)) {
        return Status::invalidArgument("two tags are named " + storedTagName(tags[i].name));
      }
    }
  }
  IndexBuilder builder;
  SortOptions perTag = options;
  if (!tags.empty())
    perTag.memoryBudget = std::max<size_t>(options.memoryBudget / tags.size(), 4096);
  for (const TagDescription& description : tags) {
    builder.m_sorters.push_back(std::make_unique<KeySorter>(description.keyLength, perTag));
  }
  builder.m_tags = std::move(tags);
  return builder;
}

Status IndexBuilder::add(size_t tag, std::string_view key, uint32_t recno) {
  if (tag >= m_sorters.size() || !m_sorters[tag]) return Status::invalidArgument("no such tag");
  return m_sorters[tag]->add(key, recno);
}

Status IndexBuilder::write(const std::string& path) {
  for (auto& sorter : m_sorters) {
    if (!sorter) return Status::invalidArgument("index already written");
    VELDIAG_RETURN_IF_ERROR(sorter->finish());
  }
  std::string temp = path + ".vdtmp";
  Status st;
  {
    auto file = PageFile::create(temp);
    if (!file) return file.status();
    // A replaced index keeps the permissions the old one had.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) (void)::chmod(temp.c_str(), old.st_mode & 07777);
    st = writeAll(*file, m_tags, m_sorters);
    if (st.isOk()) st = file->sync();
  }
  if (st.isOk() && std::rename(temp.c_str(), path.c_str()) != 0) {
    st = Status::fromErrno(errno, "rename " + temp);
  }
  if (!st.isOk()) {
    std::remove(temp.c_str());
    return st;
  }
  syncFolderOf(path);
  return Status::ok();
}

}  // namespace veldiag::dbf::cdx
