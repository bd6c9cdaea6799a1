// Fuzz target for the PE version reader: any bytes must give a version or a Status, never a read
// outside the input. Built with VELDIAG_FUZZ_REPLAY_MAIN it is a plain program that runs each
// file (or each file of each folder) named on its command line once, so kept inputs replay in
// every test build.
#include <cstddef>
#include <cstdint>
#include <span>

#include "environment/pe_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldiag::environment;
  veldiag::Result<FileVersion> version = readFileVersion(std::span<const uint8_t>(data, size));
  if (version.isOk()) {
    (void)versionText(*version, true);
  }
  return 0;
}

#ifdef VELDIAG_FUZZ_REPLAY_MAIN
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else {
      inputs.push_back(arg);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 2;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return inputs.empty() ? 1 : 0;
}
#endif
