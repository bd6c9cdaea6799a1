// Raw salvage; see salvage.h. The steps follow the order the step texts name, so a failure
// always carries the text of the step under way.
#include "tablestore/salvage.h"

#include <optional>

#include "base/bytes.h"
#include "base/text.h"
#include "dbf/dbf_layout.h"
#include "fileaccess/access_state.h"
#include "fileaccess/file_helpers.h"
#include "fileaccess/path_routines.h"
#include "tablestore/engine_errors.h"
#include "tablestore/engine_session.h"
#include "tablestore/file_bytes.h"

namespace veldiag::tablestore {
namespace {

uint8_t byteAt(std::string_view bytes, size_t offset) { return uint8_t(bytes[offset]); }

// The file's own descriptors, when they pass the engine's own descriptor checks once the header
// length and record length are set to what the descriptors imply (those two are the fields that
// damage most often leaves wrong, and the salvage measures them instead).
struct OwnLayout {
  std::vector<dbf::FieldInfo> fields;
  size_t descriptorsEnd = 0;  // offset just past the 0x0D terminator
  uint32_t recordWidth = 0;
};

std::optional<OwnLayout> readOwnDescriptors(std::string_view bytes, uint8_t fallbackVersion) {
  if (bytes.size() < dbf::kHeaderSize + 1) return std::nullopt;
  size_t terminator = 0;
  for (size_t k = 0; k <= dbf::kMaxFields; ++k) {
    size_t pos = dbf::kHeaderSize + k * dbf::kDescriptorSize;
    if (pos >= bytes.size()) return std::nullopt;
    if (byteAt(bytes, pos) == dbf::kDescriptorTerminator) {
      terminator = pos;
      break;
    }
  }
  if (terminator == 0) return std::nullopt;
  size_t end = terminator + 1;
  uint32_t width = 1;
  for (size_t pos = dbf::kHeaderSize; pos < terminator; pos += dbf::kDescriptorSize) {
    width += byteAt(bytes, pos + dbf::kDescriptorLengthOffset);
  }
  if (width > 0xFFFF) return std::nullopt;
  std::string header(bytes.substr(0, end));
  auto* p = reinterpret_cast<uint8_t*>(header.data());
  if (!dbf::isKnownVersion(p[dbf::kVersionOffset])) p[dbf::kVersionOffset] = fallbackVersion;
  writeLE16(p + dbf::kHeaderLengthOffset, uint16_t(end));
  writeLE16(p + dbf::kRecordLengthOffset, uint16_t(width));
  dbf::TableHeader decoded;
  if (!dbf::decodeTableHeader(header, &decoded).isOk()) return std::nullopt;
  // The engine passes unknown type letters through; here one means the descriptor is damaged.
  for (const auto& f : decoded.fields) {
    if (std::string_view("CNFLDMIBYTGWVQ0").find(f.type) == std::string_view::npos) {
      return std::nullopt;
    }
  }
  return OwnLayout{std::move(decoded.fields), end, width};
}

// The width of a template field as the damaged header declares it: its name at a descriptor
// position (offset 32 + 32k) with the template's type letter, the length byte 16 bytes on. A
// name found anywhere else (inside record data) does not count; nullopt when the name is nowhere,
// and the caller then takes the template's own width.
std::optional<int> widthByName(std::string_view bytes, const dbf::FieldInfo& field, bool first) {
  const std::string& name = field.name;
  std::string pattern = first ? name : std::string(1, '\0') + name;
  int64_t from = 1;
  while (true) {
    int64_t hit = FindBytes(pattern, bytes, from);
    if (hit < 0) return std::nullopt;
    int64_t nameOffset = first ? hit - 1 : hit;  // 0-based offset of the name's first byte
    int64_t slot = nameOffset - int64_t(dbf::kHeaderSize);
    if (slot >= 0 && slot % int64_t(dbf::kDescriptorSize) == 0 &&
        slot / int64_t(dbf::kDescriptorSize) < int64_t(dbf::kMaxFields) &&
        size_t(nameOffset) + dbf::kDescriptorSize <= bytes.size()) {
      // A descriptor whose type byte is damaged too cannot vouch for its width.
      char type = char(byteAt(bytes, size_t(nameOffset) + dbf::kDescriptorTypeOffset));
      int width = byteAt(bytes, size_t(nameOffset) + dbf::kDescriptorLengthOffset);
      if (width > 0 && asciiUpper(type) == asciiUpper(field.type)) return width;
    }
    // Descriptors come before the records, so a later hit can only be further descriptors.
    if (nameOffset > int64_t(dbf::kHeaderSize + dbf::kMaxFields * dbf::kDescriptorSize)) {
      return std::nullopt;
    }
    from = hit + 1;
  }
}

Status stepFailure(const char* step, StatusCode code = StatusCode::kCorruption) {
  switch (code) {
    case StatusCode::kNotFound:
      return Status::notFound(step);
    case StatusCode::kAccessDenied:
      return Status::accessDenied(step);
    case StatusCode::kIoError:
      return Status::ioError(step);
    default:
      return Status::corruption(step);
  }
}

std::optional<uint64_t> fileLength(platform::Env& env, std::string_view windowsPath) {
  auto host = env.resolve(windowsPath);
  if (!host) return std::nullopt;
  auto facts = env.hostFacts(*host);
  if (!facts) return std::nullopt;
  return facts->length;
}

// The byte offset of the first record in an empty copy of the template: its file length, less
// the end-of-file mark that an empty table may end with.
std::optional<uint32_t> emptyTemplateOffset(StoreSession& session, std::string_view emptyDbf) {
  auto length = fileLength(session.env(), emptyDbf);
  if (!length || *length == 0) return std::nullopt;
  auto host = session.env().resolve(emptyDbf);
  if (!host) return std::nullopt;
  std::string last = "";
  if (auto bytes = ReadFileBytes(session.access(), emptyDbf); bytes && !bytes->empty())
    last = bytes->substr(bytes->size() - 1);
  uint64_t offset = *length;
  if (last == std::string(1, char(dbf::kEndOfFile))) offset -= 1;
  return uint32_t(offset);
}

// Step 5 of the salvage: a template holding records is emptied in "_" copies so that the
// template itself stays as it is.
std::optional<uint32_t> templateDataOffset(StoreSession& session,
                                           std::unique_ptr<dbf::Table>& blank,
                                           const std::string& blankFolder,
                                           const std::string& name) {
  std::string templateDbf = blankFolder + name + ".dbf";
  if (blank->recCount() == 0) {
    (void)blank->close();  // read-only use: nothing to write
    blank.reset();
    return emptyTemplateOffset(session, templateDbf);
  }
  (void)blank->close();
  blank.reset();
  platform::Env& env = session.env();
  const char* kExtensions[] = {".dbf", ".cdx", ".fpt"};
  for (const char* ext : kExtensions) {
    std::string from = blankFolder + name + ext;
    if (fileaccess::FileExists(env, from)) {
      (void)fileaccess::CopyFileReplacing(env, from, blankFolder + "_" + name + ext);
    }
  }
  std::optional<uint32_t> offset;
  std::string copyDbf = blankFolder + "_" + name + ".dbf";
  if (auto host = env.resolve(copyDbf)) {
    dbf::Engine& engine = session.engine();
    bool autoOpen = engine.autoOpen();
    engine.setAutoOpen(false);
    std::unique_ptr<dbf::Table> copy = engine.open(*host);
    engine.setAutoOpen(autoOpen);
    if (copy) {
      int rc = copy->top();
      while (rc == dbf::kOk) {
        (void)copy->deleteRecord();
        rc = copy->skip(1);
      }
      // The "_" copy is this salvage's own scratch file: its pack asks only the locks.
      bool scan = engine.scanForHolders();
      engine.setScanForHolders(false);
      int packed = copy->pack();
      engine.setScanForHolders(scan);
      int closed = copy->close();
      if (packed == dbf::kOk && closed == dbf::kOk) offset = emptyTemplateOffset(session, copyDbf);
    }
  }
  for (const char* ext : kExtensions) {
    // Best effort: a leftover "_" copy is replaced on the next salvage.
    (void)fileaccess::DeleteFile(env, blankFolder + "_" + name + ext);
  }
  return offset;
}

}  // namespace

Result<Salvage> salvageTable(StoreSession& session, std::string_view name,
                             std::string_view folder) {
  clearPendingEngineErrors(session.engine());
  Salvage s;

  std::string tablePath = std::string(folder) + "\\" + std::string(name) + ".dbf";
  auto bytes = ReadFileBytes(session.access(), tablePath);
  if (!bytes) return stepFailure(kStepReadBytes, bytes.status().code());
  s.bytes = std::move(bytes).value();

  std::string blankFolder = session.installation().databasesPath + "\\blank\\";
  std::string templateDbf = blankFolder + std::string(name) + ".dbf";
  if (!fileaccess::FileExists(session.env(), templateDbf))
    return stepFailure(kStepOpenBlank, StatusCode::kNotFound);
  auto templateHost = session.env().resolve(templateDbf);
  if (!templateHost) return stepFailure(kStepOpenBlank, StatusCode::kNotFound);
  std::unique_ptr<dbf::Table> blank = session.engine().open(*templateHost);
  if (!blank) {
    (void)session.engine().errorCode(0);
    return stepFailure(kStepOpenBlank, StatusCode::kNotFound);
  }
  s.templateHeader = blank->header().header;

  // Record width: the file's own descriptors, else each template field by name.
  std::optional<OwnLayout> own = readOwnDescriptors(s.bytes, s.templateHeader.version);
  if (own) {
    s.fields = own->fields;
    s.recordWidth = own->recordWidth;
    s.ownDescriptors = true;
  } else {
    s.fields = s.templateHeader.fields;
    for (size_t i = 0; i < s.fields.size(); ++i) {
      if (auto width = widthByName(s.bytes, s.fields[i], i == 0)) s.fields[i].length = *width;
    }
    s.recordWidth = uint32_t(dbf::assignFieldOffsets(s.fields));
  }
  if (s.recordWidth < 2 || s.recordWidth > 0xFFFF) {
    (void)blank->close();
    return stepFailure(kStepRecordWidth);
  }

  // Data offset: the file's own header length where it agrees with its descriptors.
  std::optional<uint32_t> templateOffset =
      templateDataOffset(session, blank, blankFolder, std::string(name));
  if (own && s.bytes.size() >= dbf::kHeaderSize) {
    uint32_t declared =
        readLE16(reinterpret_cast<const uint8_t*>(s.bytes.data()) + dbf::kHeaderLengthOffset);
    uint32_t plain = uint32_t(own->descriptorsEnd);
    uint32_t withBacklink = plain + uint32_t(dbf::kBacklinkSize);
    if (declared == plain || declared == withBacklink) {
      s.dataOffset = declared;
      s.ownDataOffset = true;
    } else if (templateOffset && (*templateOffset == plain || *templateOffset == withBacklink)) {
      s.dataOffset = *templateOffset;
    } else {
      bool visual = dbf::isVisualVersion(byteAt(s.bytes, dbf::kVersionOffset)) ||
                    (!dbf::isKnownVersion(byteAt(s.bytes, dbf::kVersionOffset)) &&
                     dbf::isVisualVersion(s.templateHeader.version));
      s.dataOffset = visual ? withBacklink : plain;
    }
  } else {
    if (!templateOffset) return stepFailure(kStepDataOffset);
    s.dataOffset = *templateOffset;
  }

  // Record count: every whole record from the data offset on; a cut one is lost, not counted.
  if (s.dataOffset < s.bytes.size()) {
    uint64_t area = s.bytes.size() - s.dataOffset;
    uint64_t whole = area / s.recordWidth;
    uint64_t rest = area % s.recordWidth;
    bool endMark = rest == 1 && byteAt(s.bytes, s.bytes.size() - 1) == dbf::kEndOfFile;
    s.cutRecord = rest > 0 && !endMark;
    if (whole > uint64_t(INT32_MAX)) return stepFailure(kStepRecordCount);
    s.recordCount = int32_t(whole);
    for (uint64_t r = 0; r < whole; ++r) {
      if (byteAt(s.bytes, s.dataOffset + r * s.recordWidth) == dbf::kLiveFlag) ++s.liveRecords;
    }
  }
  return s;
}

Result<int32_t> salvagedRecordCount(StoreSession& session, std::string_view name,
                                    std::string_view folder) {
  auto s = salvageTable(session, name, folder);
  if (!s) return s.status();
  return s->liveRecords > 0 ? s->recordCount : 0;
}

}  // namespace veldiag::tablestore
