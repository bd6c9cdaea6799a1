// Peer tests: tables written by python3-dbf read identically here and through dbfread, and
// tables this engine writes read identically through dbfread and load through pgdbf. The peers
// are independent DBF implementations from Debian; the tests skip, saying why, when they are
// missing. Helper scripts live in tests/peers/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "dbf/dbf_layout.h"
#include "dbf/engine.h"
#include "dbf/table_dump.h"
#include "dbf/testing/test_tables.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::dbf {

using platform::testing::systemEnv;
using platform::testing::TestFolder;
using platform::testing::writeBytes;
namespace {

using namespace testing;

constexpr const char* kPython = "/usr/bin/python3";

struct CommandRun {
  int exitCode = -1;
  std::string out;
};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

CommandRun run(const std::string& command) {
  CommandRun r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = ::pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string peerScript(const char* name) {
  const char* root = std::getenv("VELDIAG_SOURCE_DIR");
  return std::string(root ? root : ".") + "/tests/peers/" + name;
}

// Why the python peers cannot run here, or "" when they can.
std::string pythonPeersMissing() {
  if (run(std::string(kPython) + " -c 'import dbf, dbfread' 2>/dev/null").exitCode != 0) {
    return "python3-dbf or python3-dbfread is not installed for /usr/bin/python3";
  }
  return "";
}

std::string ourDump(const std::filesystem::path& path) {
  Engine engine(systemEnv());
  engine.setAccessMode(AccessMode::kReadOnly);
  auto t = engine.open(path);
  if (!t) return "cannot open: " + engine.lastFailure().toString();
  std::string out;
  auto result = dumpTable(*t, [&](std::string_view s) { out += s; });
  for (const auto& p : result.problems) out += "problem: " + p + "\n";
  return out;
}

// Our dump with the deleted records moved after the live ones (the order dbfread gives).
std::string liveThenDeleted(const std::string& dump) {
  std::istringstream in(dump);
  std::string line, live, deleted;
  bool header = true;
  while (std::getline(in, line)) {
    // Lines of a memo with CR LF continue a quoted cell; keep them with their record.
    std::string record = line + "\n";
    while (std::count(record.begin(), record.end(), '"') % 2 != 0 && std::getline(in, line)) {
      record += line + "\n";
    }
    if (header) {
      live += record;
      header = false;
    } else if (record[0] == '*') {
      deleted += record;
    } else {
      live += record;
    }
  }
  return live + deleted;
}

TEST(Peers, TablesWrittenByPython3DbfReadIdentically) {
  if (auto why = pythonPeersMissing(); !why.empty()) GTEST_SKIP() << why;
  TestFolder dir;
  CommandRun made = run(std::string(kPython) + " " + quoted(peerScript("make_tables.py")) + " " +
                        quoted(dir.path().string()) + " 2>&1");
  ASSERT_EQ(made.exitCode, 0) << made.out;
  for (const char* name : {"fp_all.dbf", "vfp_all.dbf", "plain.dbf"}) {
    SCOPED_TRACE(name);
    CommandRun peer = run(std::string(kPython) + " " + quoted(peerScript("dump_peer.py")) + " " +
                          quoted((dir / name).string()));
    ASSERT_EQ(peer.exitCode, 0);
    std::string ours = ourDump(dir / name);
    EXPECT_EQ(liveThenDeleted(ours), peer.out);
    EXPECT_NE(ours.find("\n*,"), std::string::npos) << "the deleted records are dumped too";
  }
}

TableLayout peerLayout(TableLayout::Format format) {
  TableLayout layout;
  layout.format = format;
  layout.fields = {fieldOf("NAME", 'C', 12),     fieldOf("QTY", 'N', 6),
                   fieldOf("PRICE", 'N', 10, 2), fieldOf("RATIO", 'F', 10, 3),
                   fieldOf("OK", 'L', 1),        fieldOf("BORN", 'D', 8),
                   fieldOf("NOTE", 'M', 0)};
  if (format == TableLayout::Format::kVisualFoxPro) {
    layout.fields.push_back(fieldOf("CNT", 'I', 4));
    layout.fields.push_back(fieldOf("DBL", 'B', 8));
    layout.fields.push_back(fieldOf("CUR", 'Y', 8));
  }
  return layout;
}

struct Row {
  std::string name, qty, price, ratio, ok, born, note;
  int32_t cnt;
  double dbl, cur;
  bool deleted;
};

const Row kRows[] = {
    {"ALPHA", "12", "3.5", "1.25", "T", "20240131", "hello memo", -2, 1.5, 12.5, false},
    {"  lead", "-3", "-0.25", "0", "F", "", "", 0, 0, 0, true},
    {"B\xE9,ta \"q\"", "0", "0", "-1.5", " ", "19991231", "line1\r\nline2", 2147483647, -2.25,
     -7.1234, false},
    {"", "99999", "-9999.99", "0", "T", "", std::string(5000, 'x'), -2147483647, 1e20, 0.0001,
     true},
    {"\xDCn\xEF"
     "c\xF6"
     "d\xE9",
     "-12345", "123456.78", "3.141", "F", "20000229", "accents \xE9\xE0\xFC, \"q\"", 40000, 0.1,
     1234.5678, false},
};

TEST(Peers, TablesWeWriteReadIdenticallyThroughThePeers) {
  if (auto why = pythonPeersMissing(); !why.empty()) GTEST_SKIP() << why;
  for (auto format : {TableLayout::Format::kFoxPro2, TableLayout::Format::kVisualFoxPro}) {
    bool visual = format == TableLayout::Format::kVisualFoxPro;
    SCOPED_TRACE(visual ? "VFP" : "FoxPro 2.x");
    TestFolder dir;
    {
      Engine engine(systemEnv());
      auto created = engine.create(dir / "ours.dbf", peerLayout(format));
      ASSERT_TRUE(created.isOk()) << created.status().toString();
      Table& t = **created;
      for (const Row& r : kRows) {
        ASSERT_EQ(t.appendStart(false), kOk);
        t.blank();
        ASSERT_EQ(t.field("name")->assignText(r.name), kOk);
        ASSERT_EQ(t.field("qty")->assignText(r.qty), kOk);
        ASSERT_EQ(t.field("price")->assignText(r.price), kOk);
        ASSERT_EQ(t.field("ratio")->assignText(r.ratio), kOk);
        ASSERT_EQ(t.field("ok")->assignText(r.ok), kOk);
        ASSERT_EQ(t.field("born")->assignText(r.born), kOk);
        ASSERT_EQ(t.field("note")->memoAssign(r.note), kOk);
        if (visual) {
          ASSERT_EQ(t.field("cnt")->assignLong(r.cnt), kOk);
          ASSERT_EQ(t.field("dbl")->assignDouble(r.dbl), kOk);
          ASSERT_EQ(t.field("cur")->assignDouble(r.cur), kOk);
        }
        if (r.deleted) {
          ASSERT_EQ(t.deleteRecord(), kOk);
        }
        ASSERT_EQ(t.append(), kOk);
      }
      ASSERT_EQ(t.close(), kOk);
    }
    CommandRun peer = run(std::string(kPython) + " " + quoted(peerScript("dump_peer.py")) + " " +
                          quoted((dir / "ours.dbf").string()) + " 2>&1");
    ASSERT_EQ(peer.exitCode, 0) << peer.out;
    EXPECT_EQ(liveThenDeleted(ourDump(dir / "ours.dbf")), peer.out);

    if (run("test -x /usr/bin/pgdbf").exitCode != 0) {
      std::fprintf(stderr, "pgdbf is not installed; its half of this test is skipped\n");
      continue;
    }
    CommandRun pg = run("/usr/bin/pgdbf -m " + quoted((dir / "ours.fpt").string()) + " " +
                        quoted((dir / "ours.dbf").string()) + " 2>&1");
    ASSERT_EQ(pg.exitCode, 0) << pg.out;
    EXPECT_NE(pg.out.find("ALPHA"), std::string::npos);
    EXPECT_NE(pg.out.find("hello memo"), std::string::npos);
    EXPECT_EQ(pg.out.find(std::string(5000, 'x')), std::string::npos)
        << "pgdbf leaves deleted records out";
    EXPECT_NE(pg.out.find("line1\\r\\nline2"), std::string::npos) << pg.out;
  }
}

// Tables other writers make that the engine once refused or misread: what the peers read from
// them we read too.
TEST(Peers, TablesOtherWritersMakeReadAsThePeersReadThem) {
  if (auto why = pythonPeersMissing(); !why.empty()) GTEST_SKIP() << why;
  std::vector<FieldInfo> fields = {fieldOf("NAME", 'C', 10), fieldOf("QTY", 'N', 5),
                                   fieldOf("OK", 'L', 1), fieldOf("BORN", 'D', 8)};
  std::string plain = tableBytes(kVersionFoxBase, fields,
                                 {"ALPHA        12T20240131", "*BETA         -3F        "});
  const size_t headerEnd = 32 + 32 * fields.size() + 1;
  // dBASE III/Clipper convention: 0x0D 0x00 and header length 162.
  std::string clipper = plain;
  clipper.insert(headerEnd, 1, '\0');
  clipper[8] = char(headerEnd + 1);
  // FoxPro 2.x with 0x07 in the reserved descriptor byte 18.
  std::string reserved = plain;
  for (size_t i = 0; i < fields.size(); ++i) reserved[32 + 32 * i + 18] = 0x07;
  // Visual FoxPro with a V field holding full-width values (no length bit).
  std::vector<FieldInfo> varFields = {fieldOf("CODE", 'V', 6), fieldOf("QTY", 'N', 3),
                                      fieldOf("_NULLFLAGS", '0', 1)};
  varFields[2].flags = 0x05;
  std::string varchar = tableBytes(
      kVersionVisualVarchar, varFields,
      {" ABCDEF  7" + std::string(1, '\0'), " 012345 42" + std::string(1, '\0')}, true, true);
  const struct {
    const char* name;
    std::string bytes;
    bool pgdbfReads;  // pgdbf knows neither V fields nor the 263-byte area of version 0x32
  } kCases[] = {{"0x0D 0x00", clipper, true},
                {"reserved byte 0x07", reserved, true},
                {"varchar", varchar, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TestFolder dir;
    writeBytes(dir / "t.dbf", c.bytes);
    CommandRun peer = run(std::string(kPython) + " " + quoted(peerScript("dump_peer.py")) + " " +
                          quoted((dir / "t.dbf").string()) + " 2>&1");
    ASSERT_EQ(peer.exitCode, 0) << peer.out;
    std::string ours = ourDump(dir / "t.dbf");
    EXPECT_EQ(liveThenDeleted(ours), peer.out);
    if (!c.pgdbfReads || run("test -x /usr/bin/pgdbf").exitCode != 0) continue;
    CommandRun pg = run("/usr/bin/pgdbf " + quoted((dir / "t.dbf").string()) + " 2>&1");
    EXPECT_EQ(pg.exitCode, 0) << pg.out;
    EXPECT_NE(pg.out.find("ALPHA"), std::string::npos) << pg.out;
  }
}

}  // namespace
}  // namespace veldiag::dbf
