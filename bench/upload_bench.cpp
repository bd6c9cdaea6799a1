// The upload's two transfers of a 100 MB package to servers on loopback (pyftpdlib, PHP's
// built-in server) against the curl tool doing the same: `curl -T` for the FTP store, `curl -F`
// for the multipart POST. Goal: at least 0.8 of the tool's throughput, and our process's peak
// memory (peak_rss_MB, read from /proc/self/status) under 32 MB while the file is 100 MB.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/testing/command_output.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "platform/transfer/internet_transfer.h"
#include "upload/http_upload.h"
#include "upload/testing/loopback_servers.h"

namespace {

using namespace veldiag;

constexpr std::uint64_t kPackageBytes = 100u << 20;
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-pw";

struct Servers {
  platform::testing::TestFolder folder{platform::testing::TestFolder::Backing::kMemory};
  std::filesystem::path package = folder / "DiagnosticInfo.zip";
  upload::testing::FtpServer ftp{folder / "ftp", kUser, kPassword};
  upload::testing::WebServer web{folder / "www"};
  Servers() {
    std::ofstream out(package, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::uint64_t i = 0; i < kPackageBytes / block.size(); ++i) {
      for (std::size_t j = 0; j < block.size(); j += 4096) block[j] = char(i + j);
      out.write(block.data(), std::streamsize(block.size()));
    }
  }
};

Servers& servers() {
  static Servers s;
  return s;
}

// VmHWM of this process in MB.
double peakResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void finish(benchmark::State& state) {
  state.SetBytesProcessed(std::int64_t(state.iterations() * kPackageBytes));
  state.counters["peak_rss_MB"] = peakResidentMegabytes();
}

void BM_FtpOurs(benchmark::State& state) {
  Servers& s = servers();
  platform::FtpUpload ftp;
  ftp.host = s.ftp.host();
  ftp.remotePath = "/public_html/customerupload/ours.zip";
  ftp.user = kUser;
  ftp.password = kPassword;
  ftp.localFile = s.package;
  for (auto _ : state) {
    Status st = platform::ftpUploadFile(platform::testing::systemEnv(), ftp);
    if (!st.isOk()) state.SkipWithError(st.message().c_str());
  }
  finish(state);
}

void BM_HttpOurs(benchmark::State& state) {
  Servers& s = servers();
  const std::string url = "http://" + s.web.host() + "/customerupload/phpupload.php";
  for (auto _ : state) {
    Status st = upload::httpUploadFile(platform::testing::systemEnv(), url, s.package, "ours.zip");
    if (!st.isOk()) state.SkipWithError(st.message().c_str());
  }
  finish(state);
}

void BM_FtpCurlTool(benchmark::State& state) {
  Servers& s = servers();
  const std::string command = "curl -s -S -o /dev/null --user " + std::string(kUser) + ":" +
                              kPassword + " -T '" + s.package.string() + "' 'ftp://" +
                              s.ftp.host() + "/public_html/customerupload/tool.zip' && echo ok";
  for (auto _ : state) {
    if (platform::testing::commandOutput(command) != "ok\n") state.SkipWithError("curl -T");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * kPackageBytes));
}

// With noExpect (argument 1) the tool sends no "Expect: 100-continue", which otherwise makes it
// wait a second for an answer PHP's server never gives before the body.
void BM_HttpCurlTool(benchmark::State& state) {
  Servers& s = servers();
  const std::string expect = state.range(0) != 0 ? "-H 'Expect:' " : "";
  const std::string command = "curl -s -S -f -o /dev/null " + expect + "-F 'file=@" +
                              s.package.string() + "' 'http://" + s.web.host() +
                              "/customerupload/phpupload.php' && echo ok";
  for (auto _ : state) {
    if (platform::testing::commandOutput(command) != "ok\n") state.SkipWithError("curl -F");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * kPackageBytes));
}

// Ours first, so that peak_rss_MB is not raised by anything the tool runs need.
BENCHMARK(BM_FtpOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_HttpOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FtpCurlTool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_HttpCurlTool)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
