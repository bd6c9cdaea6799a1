// The upload sequence against real servers on loopback: pyftpdlib for FTP, PHP's built-in
// server for the upload page and the notification.
#include "upload/upload_sequence.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/windows1252.h"
#include "platform/fault_env.h"
#include "platform/testing/command_output.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "upload/testing/loopback_servers.h"

namespace veldiag::upload {
namespace {

using platform::testing::readBytes;
using platform::testing::TestFolder;
using testing::closedPort;
using testing::FtpServer;
using testing::SilentServer;
using testing::WebServer;

// The package is read through this machine's Env.
platform::Env& env() { return platform::testing::systemEnv(); }

// Every FtpServer in these tests is created with this account. The endpoints send the same account
// except where a test passes a wrong password, and one test checks that kPassword never appears in
// a failure message.
constexpr const char* kUser = "uploader";
constexpr const char* kPassword = "s3cret!pw";

// A package-like file with every byte value, CR LF and boundary-like text inside.
std::string packageBytes(std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  const std::string marker = "\r\n--\r\n";
  // i*7 mod 256 runs through all 256 byte values every 256 steps because 7 is odd. Every 97th step
  // first adds the marker, which looks like a multipart boundary line. The last step can pass size
  // by a few bytes, which resize trims.
  for (std::size_t i = 0; bytes.size() < size; ++i) {
    if (i % 97 == 0) bytes += marker;
    bytes += char(i * 7 % 256);
  }
  bytes.resize(size);
  return bytes;
}

struct Recorded {
  std::vector<std::string> statuses;
  // The lambda captures this, so the Recorded must outlive the sendPackage call it is passed to;
  // progress is left empty.
  UploadCallbacks callbacks() {
    UploadCallbacks c;
    c.status = [this](std::string_view s) { statuses.emplace_back(s); };
    return c;
  }
};

UploadEndpoints endpoints(const std::string& ftpHost, const std::string& webHost,
                          const std::string& password = kPassword) {
  UploadEndpoints e;
  e.ftpHost = ftpHost;
  e.webHost = webHost;
  e.supportEmail = "help@vendor.test";
  e.ftpUser = kUser;
  e.ftpPassword = password;
  // A 2 s answer limit keeps the silent-server test short and matches its expected "no answer
  // within 2 s".
  e.httpLimits.answer = std::chrono::milliseconds(2000);
  return e;
}

// A loopback host:port with no listener; the tests expect connections to it to fail as kNotFound.
std::string down() { return "127.0.0.1:" + std::to_string(closedPort()); }

// The sender as the vendor's side reads it: in the package's code page.
SenderDetails inWindows1252(const SenderDetails& s) {
  // Repeats the conversion that sendPackage applies, which is internal to its own file, so the
  // tests can compute what the servers should receive.
  return {utf8ToWindows1252(s.firstName), utf8ToWindows1252(s.lastName),
          utf8ToWindows1252(s.email)};
}

// The bytes the servers' records give in hexadecimal.
std::string fromHex(const std::string& hex) {
  std::string bytes;
  // Reads two hex digits at a time: "4c65" gives "Le", and a trailing odd digit is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

const std::vector<std::string> kFtpStatuses = {"Status: Uploading...", "Upload Complete."};
const std::vector<std::string> kHttpStatuses = {"Status: Uploading...",
                                                "Failed to Upload. Using new method...",
                                                "(Blocked) Uploading... (HTTP)", "Done."};

class UploadSequenceTest : public ::testing::Test {
 protected:
  TestFolder folder;
  // 300000 bytes is more than one 256 KiB piece, so the HTTP way needs two reads;
  // PackageReadFailuresNameTheFile relies on that.
  std::filesystem::path package = folder.file("DiagnosticInfo.zip", packageBytes(300000));
  SenderDetails sender{"Ann", "Lee", "ann@school.org"};

  // The notification named the sender (the details as typed) in Windows-1252.
  void expectNotified(const WebServer& web, const SenderDetails& s) {
    const std::string record = web.notifyRecord();
    ASSERT_FALSE(record.empty()) << "no notification";
    nlohmann::json query = nlohmann::json::parse(record)["hex"];
    const SenderDetails sent = inWindows1252(s);
    EXPECT_EQ(fromHex(query["Name"]), sent.firstName + " " + sent.lastName);
    EXPECT_EQ(fromHex(query["Email"]), sent.email);
    EXPECT_EQ(fromHex(query["Subject"]), "Diagnostic");
    // Exactly three keys: a name such as "A=1&Subject=x" must arrive as one encoded Name value,
    // not as extra or overriding parameters.
    EXPECT_EQ(query.size(), 3u);
  }

  void expectReceivedByHttp(const WebServer& web, const SenderDetails& s) {
    const std::string record = web.uploadRecord();
    ASSERT_FALSE(record.empty()) << "the upload page was not called";
    nlohmann::json seen = nlohmann::json::parse(record);
    EXPECT_EQ(seen["method"], "POST");
    // The page is requested with an empty query string, and the file's multipart name must be
    // remoteFileName of the converted sender, compared as bytes through name_hex.
    EXPECT_EQ(seen["uri"], "/customerupload/phpupload.php?");
    EXPECT_EQ(seen["host"], "127.0.0.1");  // the Host header has no port
    EXPECT_EQ(seen["error"], 0);
    EXPECT_EQ(fromHex(seen["name_hex"]), remoteFileName(inWindows1252(s)));
    EXPECT_EQ(readBytes(web.uploadedFile()), readBytes(package));
  }
};

TEST_F(UploadSequenceTest, FtpSuccessNeverTouchesHttp) {
  TestFolder serverFolder;
  FtpServer ftp(serverFolder / "ftp", kUser, kPassword);
  WebServer web(serverFolder / "www");
  ASSERT_NE(ftp.port(), 0);
  ASSERT_NE(web.port(), 0);
  Recorded recorded;
  UploadOutcome outcome =
      sendPackage(env(), endpoints(ftp.host(), web.host()), sender, package, recorded.callbacks());
  EXPECT_EQ(outcome.sentBy, UploadMethod::kFtp) << outcome.ftp.message();
  EXPECT_EQ(recorded.statuses, kFtpStatuses);
  EXPECT_EQ(readBytes(ftp.uploaded("Diagnostic_LeeAnn (ann@school.org).zip")), readBytes(package));
  // An empty upload record shows that the HTTP page was never called, while the notification still
  // reaches the web host after an FTP success.
  EXPECT_TRUE(web.uploadRecord().empty());
  expectNotified(web, sender);
}

TEST_F(UploadSequenceTest, FtpFailuresFallBackToHttp) {
  TestFolder serverFolder;
  FtpServer ftp(serverFolder / "ftp", kUser, kPassword);
  FtpServer readOnlyFtp(serverFolder / "ro", kUser, kPassword, /*readOnly=*/true);
  static const struct {
    const char* name;
    // Selects the FTP host: a closed port, the working server with a wrong password, or the
    // read-only server; one FtpServer serves both the working and the refused-login case.
    int which;  // 0 no server, 1 wrong password, 2 store refused
    StatusCode ftpCode;
  } kCases[] = {
      {"FTP server down", 0, StatusCode::kNotFound},
      {"login refused", 1, StatusCode::kAccessDenied},
      {"PUT refused", 2, StatusCode::kAccessDenied},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new web folder and server for each case, so each case's upload and notify records start
    // absent.
    TestFolder webFolder;
    WebServer web(webFolder.path());
    ASSERT_NE(web.port(), 0);
    std::string host = c.which == 0 ? down() : c.which == 1 ? ftp.host() : readOnlyFtp.host();
    Recorded recorded;
    UploadOutcome outcome =
        sendPackage(env(), endpoints(host, web.host(), c.which == 1 ? "wrong" : kPassword), sender,
                    package, recorded.callbacks());
    // A closed port gives kNotFound, while a refused login and a refused store both give
    // kAccessDenied.
    EXPECT_EQ(outcome.ftp.code(), c.ftpCode) << outcome.ftp.message();
    EXPECT_EQ(outcome.sentBy, UploadMethod::kHttp) << outcome.http.message();
    EXPECT_EQ(recorded.statuses, kHttpStatuses);
    EXPECT_EQ(outcome.ftp.message().find(kPassword), std::string::npos);
    expectReceivedByHttp(web, sender);
    expectNotified(web, sender);
  }
  // The refused store left nothing behind. This sender is plain ASCII, so its name is the same
  // before and after conversion.
  EXPECT_FALSE(std::filesystem::exists(readOnlyFtp.uploaded(remoteFileName(sender))));
}

TEST_F(UploadSequenceTest, BothDownIsNotSent) {
  Recorded recorded;
  UploadOutcome outcome =
      sendPackage(env(), endpoints(down(), down()), sender, package, recorded.callbacks());
  EXPECT_FALSE(outcome.sent());
  EXPECT_EQ(outcome.http.code(), StatusCode::kNotFound);
  // No "Done." at the end: the HTTP failure returns before that status.
  EXPECT_EQ(recorded.statuses, (std::vector<std::string>{"Status: Uploading...",
                                                         "Failed to Upload. Using new method...",
                                                         "(Blocked) Uploading... (HTTP)"}));
  // A failed send does not delete the package.
  EXPECT_TRUE(std::filesystem::exists(package));
}

TEST_F(UploadSequenceTest, HttpErrorAnswerIsAFailure) {
  TestFolder webFolder;
  WebServer web(webFolder.path(), 500);
  ASSERT_NE(web.port(), 0);
  UploadOutcome outcome = sendPackage(env(), endpoints(down(), web.host()), sender, package);
  EXPECT_FALSE(outcome.sent());
  EXPECT_EQ(outcome.http.code(), StatusCode::kIoError);
  // The server's error code reaches the message, and notify.json stays absent because the
  // notification is sent only after the server accepted the file.
  EXPECT_NE(outcome.http.message().find("500"), std::string::npos) << outcome.http.message();
  EXPECT_TRUE(web.notifyRecord().empty());
}

TEST_F(UploadSequenceTest, SilentServerIsBounded) {
  SilentServer silent;
  ASSERT_NE(silent.port(), 0);
  const auto start = std::chrono::steady_clock::now();
  UploadOutcome outcome = sendPackage(env(), endpoints(down(), silent.host()), sender, package);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(outcome.sent());
  EXPECT_EQ(outcome.http.code(), StatusCode::kIoError);
  EXPECT_NE(outcome.http.message().find("no answer within 2 s"), std::string::npos)
      << outcome.http.message();
  // A wide bound over the 2 s answer limit, so only a hang fails the test, not a slow machine.
  EXPECT_LT(took, std::chrono::seconds(20));
}

TEST_F(UploadSequenceTest, AwkwardNamesArriveAsTyped) {
  static const SenderDetails kSenders[] = {
      {"Mary Jo", "O'Brien & \"Sons\"", "m&j+x@school.org"},
      {"Zoë", "Ñúñez 李", "zoë@école.fr"},
      {"A=1&Subject=x", "%20#?", "a b@c.d"},
  };
  TestFolder serverFolder;
  FtpServer ftp(serverFolder / "ftp", kUser, kPassword);
  // Each sender goes both ways with a fresh WebServer per block, so records from the FTP run
  // cannot satisfy the HTTP run's checks; the one FtpServer is shared because each sender's file
  // name differs.
  for (const SenderDetails& s : kSenders) {
    SCOPED_TRACE(s.lastName);
    {
      TestFolder webFolder;
      WebServer web(webFolder.path());
      UploadOutcome outcome = sendPackage(env(), endpoints(ftp.host(), web.host()), s, package);
      EXPECT_EQ(outcome.sentBy, UploadMethod::kFtp) << outcome.ftp.message();
      EXPECT_EQ(readBytes(ftp.uploaded(remoteFileName(inWindows1252(s)))), readBytes(package));
      expectNotified(web, s);
    }
    {
      TestFolder webFolder;
      WebServer web(webFolder.path());
      UploadOutcome outcome = sendPackage(env(), endpoints(down(), web.host()), s, package);
      EXPECT_EQ(outcome.sentBy, UploadMethod::kHttp) << outcome.http.message();
      expectReceivedByHttp(web, s);
      expectNotified(web, s);
    }
  }
}

// The vendor's side reads the sender in Windows-1252: both ways carry the same single bytes, a
// character the code page lacks as "?" (percent-encoded in the notification like any "?").
TEST_F(UploadSequenceTest, SenderGoesOutInWindows1252) {
  static const struct {
    const char* name;
    SenderDetails sender;
    std::string fileName;  // on the FTP server and in the multipart filename
    std::string query;     // of the notification, as received
  } kCases[] = {
      {"accented letters",
       {"José", "Müller-Straß", "jöse@étoile.fr"},
       "Diagnostic_M\xFCller-Stra\xDFJos\xE9 (j\xF6se@\xE9toile.fr).zip",
       "Name=Jos%E9%20M%FCller-Stra%DF&Email=j%F6se%40%E9toile.fr&Subject=Diagnostic"},
      {"outside the code page",
       {"Łukasz", "Wałęsa 李", "łóż@x.pl"},
       "Diagnostic_Wa??sa ??ukasz (?\xF3?@x.pl).zip",
       "Name=%3Fukasz%20Wa%3F%3Fsa%20%3F&Email=%3F%F3%3F%40x.pl&Subject=Diagnostic"},
      {"the code page's bytes 0x80..0x9F",
       {"Zoë", "Œuvre €Ÿ", "z@a.b"},
       "Diagnostic_\x8Cuvre \x80\x9FZo\xEB (z@a.b).zip",
       "Name=Zo%EB%20%8Cuvre%20%80%9F&Email=z%40a.b&Subject=Diagnostic"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    {
      TestFolder servers;
      FtpServer ftp(servers / "ftp", kUser, kPassword);
      WebServer web(servers / "www");
      ASSERT_NE(ftp.port(), 0);
      ASSERT_NE(web.port(), 0);
      UploadOutcome outcome =
          sendPackage(env(), endpoints(ftp.host(), web.host()), c.sender, package);
      EXPECT_EQ(outcome.sentBy, UploadMethod::kFtp) << outcome.ftp.message();
      // Exactly one name in the folder shows that the server stored the converted bytes and no
      // other spelling of the name.
      EXPECT_EQ(ftp.uploadedNames(), std::vector<std::string>{c.fileName});
      EXPECT_EQ(readBytes(ftp.uploaded(c.fileName)), readBytes(package));
      const std::string record = web.notifyRecord();
      ASSERT_FALSE(record.empty()) << "no notification";
      EXPECT_EQ(nlohmann::json::parse(record)["query"], c.query);
    }
    {
      TestFolder servers;
      WebServer web(servers / "www");
      ASSERT_NE(web.port(), 0);
      UploadOutcome outcome = sendPackage(env(), endpoints(down(), web.host()), c.sender, package);
      EXPECT_EQ(outcome.sentBy, UploadMethod::kHttp) << outcome.http.message();
      const std::string upload = web.uploadRecord();
      ASSERT_FALSE(upload.empty()) << "the upload page was not called";
      EXPECT_EQ(fromHex(nlohmann::json::parse(upload)["name_hex"]), c.fileName);
      EXPECT_EQ(readBytes(web.uploadedFile()), readBytes(package));
      const std::string record = web.notifyRecord();
      ASSERT_FALSE(record.empty()) << "no notification";
      EXPECT_EQ(nlohmann::json::parse(record)["query"], c.query);
    }
  }
}

TEST_F(UploadSequenceTest, CleanedAddressIsWhatIsSent) {
  TestFolder serverFolder;
  FtpServer ftp(serverFolder / "ftp", kUser, kPassword);
  WebServer web(serverFolder / "www");
  // The typed address has a tab after "@" and a CR LF at its end; the cleaned copy without them is
  // what reaches both the FTP name and the notification.
  Validation v = validateSender({"Ann", "Lee", "ann@\tschool.org\r\n"});
  ASSERT_TRUE(v.isValid);
  UploadOutcome outcome = sendPackage(env(), endpoints(ftp.host(), web.host()), v.cleaned, package);
  EXPECT_EQ(outcome.sentBy, UploadMethod::kFtp) << outcome.ftp.message();
  EXPECT_TRUE(std::filesystem::exists(ftp.uploaded("Diagnostic_LeeAnn (ann@school.org).zip")));
  expectNotified(web, {"Ann", "Lee", "ann@school.org"});
}

// The package is read through the run's Env: one that is missing or a folder is named before
// anything is sent, and a read failing half-way ends each way's upload, the file named.
TEST_F(UploadSequenceTest, PackageReadFailuresNameTheFile) {
  const std::string name = package.string();
  UploadOutcome missing =
      sendPackage(env(), endpoints(down(), down()), sender, folder / "missing.zip");
  EXPECT_FALSE(missing.sent());
  // Both ways read the package through the Env, so a missing file fails FTP and then HTTP with the
  // same code and message.
  EXPECT_EQ(missing.ftp.code(), StatusCode::kNotFound);
  EXPECT_EQ(missing.ftp.message(),
            "cannot read " + (folder / "missing.zip").string() + ": No such file or directory");
  EXPECT_EQ(missing.http.code(), StatusCode::kNotFound);
  EXPECT_EQ(missing.http.message(), missing.ftp.message());
  UploadOutcome aFolder = sendPackage(env(), endpoints(down(), down()), sender, folder.path());
  EXPECT_EQ(aFolder.ftp.code(), StatusCode::kIoError);
  // A folder passed as the package fails both ways as kIoError with the system's "Is a directory"
  // text.
  EXPECT_EQ(aFolder.ftp.message(), "cannot read " + folder.path().string() + ": Is a directory");
  EXPECT_EQ(aFolder.http.message(), aFolder.ftp.message());

  TestFolder serverFolder;
  FtpServer ftp(serverFolder / "ftp", kUser, kPassword);
  WebServer web(serverFolder / "www");
  ASSERT_NE(ftp.port(), 0);
  ASSERT_NE(web.port(), 0);
  platform::FaultEnv fault(env());
  // The first read fails with EIO, so the FTP upload stops and the file on the server differs from
  // the package.
  fault.failAt(platform::FaultPoint::kRead, 1, EIO);
  UploadOutcome byFtp = sendPackage(fault, endpoints(ftp.host(), down()), sender, package);
  EXPECT_EQ(fault.failed(), 1);
  EXPECT_EQ(byFtp.ftp.code(), StatusCode::kIoError);
  EXPECT_EQ(byFtp.ftp.message(), "cannot read " + name);
  EXPECT_NE(readBytes(ftp.uploaded(remoteFileName(sender))), readBytes(package));
  // The HTTP way reads the package in pieces of 256 KiB: the second fails.
  fault.failAt(platform::FaultPoint::kRead, 2, EIO);
  UploadOutcome byHttp = sendPackage(fault, endpoints(down(), web.host()), sender, package);
  EXPECT_EQ(fault.failed(), 1);
  EXPECT_FALSE(byHttp.sent());
  EXPECT_EQ(byHttp.http.code(), StatusCode::kIoError);
  // 262144 bytes is the one piece read before the failing second read.
  EXPECT_EQ(byHttp.http.message(), "cannot read " + name + " after 262144 of 300000 bytes");
  EXPECT_TRUE(web.notifyRecord().empty());
}

// A package of 100 MB arrives whole both ways (the HTTP way streams it from the file).
TEST(UploadLargeTest, HundredMegabytesArriveWhole) {
  TestFolder folder;
  const auto package = folder / "DiagnosticInfo.zip";
  {
    std::string block = packageBytes(1 << 20);
    std::string all;
    all.reserve(100u << 20);
    for (int i = 0; i < 100; ++i) {
      // Changing the first byte of each 1 MiB block makes every megabyte distinct, so a repeated
      // or misplaced block would not compare equal.
      block[0] = char(i);  // no two megabytes alike
      all += block;
    }
    platform::testing::writeBytes(package, all);
  }
  auto same = [&](const std::filesystem::path& arrived) {
    // cmp -s prints nothing, so "same\n" comes only from echo when the files are equal; the 100 MB
    // files are compared on disk rather than read into strings.
    return platform::testing::commandOutput("cmp -s '" + package.string() + "' '" +
                                            arrived.string() + "' && echo same") == "same\n";
  };
  const SenderDetails sender{"Ann", "Lee", "ann@school.org"};
  FtpServer ftp(folder / "ftp", kUser, kPassword);
  WebServer web(folder / "www");
  ASSERT_NE(ftp.port(), 0);
  ASSERT_NE(web.port(), 0);
  UploadOutcome byFtp = sendPackage(env(), endpoints(ftp.host(), web.host()), sender, package);
  EXPECT_EQ(byFtp.sentBy, UploadMethod::kFtp) << byFtp.ftp.message();
  EXPECT_TRUE(same(ftp.uploaded(remoteFileName(sender))));
  UploadEndpoints httpOnly = endpoints("127.0.0.1:" + std::to_string(closedPort()), web.host());
  // The 2 s answer limit from endpoints() is raised so that it does not end a 100 MB upload.
  httpOnly.httpLimits.answer = std::chrono::seconds(60);
  UploadOutcome byHttp = sendPackage(env(), httpOnly, sender, package);
  EXPECT_EQ(byHttp.sentBy, UploadMethod::kHttp) << byHttp.http.message();
  EXPECT_TRUE(same(web.uploadedFile()));
}

TEST(UploadTextsTest, EmailInstructionAndUrls) {
  EXPECT_EQ(emailInstruction("help@vendor.test"),
            "The program could not send diagnostic information to Quenvale.\r\n\r\n"
            "Please attach the file \"Diagnostic Info.zip\" to an e-mail and send it "
            "help@vendor.test\r\n\r\n"
            "The folder containing this file will be opened when you click \"OK\"");
  EXPECT_EQ(notificationUrl("w.test:81", "Mary Jo", "m&j@a.b", "Diagnostic"),
            "http://w.test:81/customerupload/notify.php?Name=Mary%20Jo&Email=m%26j%40a.b"
            "&Subject=Diagnostic");
  // Each byte on its own: single Windows-1252 bytes, and "?" escaped like any reserved sign.
  EXPECT_EQ(notificationUrl("w.test", "Zo\xEB ?", "\xE9@a.b", "Diagnostic"),
            "http://w.test/customerupload/notify.php?Name=Zo%EB%20%3F&Email=%E9%40a.b"
            "&Subject=Diagnostic");
  EXPECT_EQ(uploadPageUrl("w.test"), "http://w.test/customerupload/phpupload.php");
}

TEST(UploadTextsTest, UnconfiguredEndpointsGoNowhere) {
  // An empty settings text and a lookup that finds nothing, so every value comes from the defaults
  // or is empty.
  Settings none("", [](const std::string&) { return std::nullopt; });
  UploadEndpoints e = uploadEndpointsFrom(none);
  // The ".invalid" suffix shows that the unconfigured hosts cannot resolve.
  EXPECT_TRUE(e.ftpHost.ends_with(".invalid"));
  EXPECT_TRUE(e.webHost.ends_with(".invalid"));
  EXPECT_TRUE(e.ftpUser.empty());
  EXPECT_TRUE(e.ftpPassword.empty());
  Settings some("[veldiag]\nftp_host = 127.0.0.1:2121\nftp_user=u\nftp_password=p\n",
                [](const std::string& name) -> std::optional<std::string> {
                  // The lookup answers VELDIAG_WEB_HOST, and the web host is taken from it, as the
                  // text has no web_host line.
                  if (name == "VELDIAG_WEB_HOST") return "web.test:8080";
                  return std::nullopt;
                });
  e = uploadEndpointsFrom(some);
  EXPECT_EQ(e.ftpHost, "127.0.0.1:2121");
  EXPECT_EQ(e.webHost, "web.test:8080");
  EXPECT_EQ(e.ftpUser, "u");
  EXPECT_EQ(e.ftpPassword, "p");
}

}  // namespace
}  // namespace veldiag::upload
