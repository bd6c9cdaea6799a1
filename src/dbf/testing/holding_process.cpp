// See holding_process.h.
#include "dbf/testing/holding_process.h"

namespace veldiag::dbf::testing {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

constexpr const char* kHoldScript = R"(import fcntl, sys
files = [open(p, 'rb') for p in sys.argv[2:]]
for f in files:
    if sys.argv[1] == 'flock':
        fcntl.flock(f, fcntl.LOCK_SH | fcntl.LOCK_NB)
sys.stdout.write('ready\n')
sys.stdout.flush()
sys.stdin.read()
)";

constexpr const char* kProbeScript = R"(import fcntl, sys
f = open(sys.argv[2], 'rb')
try:
    fcntl.flock(f, (fcntl.LOCK_EX if sys.argv[1] == 'ex' else fcntl.LOCK_SH) | fcntl.LOCK_NB)
    print('free')
except BlockingIOError:
    print('held')
)";

}  // namespace

HoldingProcess::HoldingProcess(const std::vector<std::filesystem::path>& files, How how) {
  std::vector<std::string> args = {"-c", kHoldScript, how == How::kSharedFlock ? "flock" : "open"};
  for (const auto& f : files) args.push_back(f.string());
  auto process = platform::ChildProcess::spawn(kPython, args);
  if (!process) return;
  m_process = std::move(process).value();
  m_holding = m_process.readLine() == "ready\n";
}

HoldingProcess::~HoldingProcess() = default;  // the process ends when its input closes

std::string HoldingProcess::named() const { return "pid " + std::to_string(pid()) + " (python3)"; }

std::optional<bool> flockRefusedToAnotherProcess(const std::filesystem::path& path,
                                                 bool exclusive) {
  auto process = platform::ChildProcess::spawn(
      kPython, {"-c", kProbeScript, exclusive ? "ex" : "sh", path.string()});
  if (!process) return std::nullopt;
  std::string answer = process->readLine();
  (void)process->wait();
  if (answer == "held\n") return true;
  if (answer == "free\n") return false;
  return std::nullopt;
}

}  // namespace veldiag::dbf::testing
