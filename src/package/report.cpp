#include "package/report.h"

#include <fmt/format.h>

#include <ctime>
#include <iterator>

namespace veldiag::package {

std::string reportDate(platform::Env& env, std::chrono::system_clock::time_point time) {
  const std::tm local = env.localTime(time);
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", local.tm_mon + 1, local.tm_mday,
                     local.tm_year + 1900, local.tm_hour, local.tm_min);
}

std::string buildGeneralReport(platform::Env& env, const environment::ProbeFacts& facts,
                               std::chrono::system_clock::time_point now) {
  const std::string lines[] = {
      "Quenvale Diagnostic Information",
      "",
      "Date: " + reportDate(env, now),
      "",
      "General Information",
      "     Veldrin Version = " + facts.testMakerVersion,
      "     Quengame Version = " + facts.playerVersion,
      "     Installation Type = " + facts.installationType.text,
      "     Quenvale Font = " + facts.font.text,
      "     Admin Rights = " + facts.adminRights.text,
      "     Permission to System32 = " + facts.systemPermission.text,
      "     OS Version: " + facts.osVersion,
      "",
      "Folders",
      "     Program Location: " + facts.programLocation,
      "     Database Location: " + facts.databaseLocation,
  };
  std::string text;
  for (size_t i = 0; i < std::size(lines); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

std::vector<diagnosis::GridRow> systemFilesGrid(const environment::ProbeFacts& facts) {
  std::vector<diagnosis::GridRow> rows;
  rows.push_back({"File", "Registered", "File Size"});
  for (const environment::SystemFileRow& file : facts.systemFiles) {
    rows.push_back({file.name, file.registered.text, file.sizeText()});
  }
  return rows;
}

std::vector<diagnosis::GridRow> problemGrid(const diagnosis::CheckReport* report) {
  if (report != nullptr) return diagnosis::ProblemGrid(*report);
  return {diagnosis::GridRow(std::begin(diagnosis::kProblemHeaders),
                             std::end(diagnosis::kProblemHeaders))};
}

}  // namespace veldiag::package
