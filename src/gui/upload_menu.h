// The menu's "Upload Information to Quenvale" (UploadDiagnosticData): when the problem list has
// no rows yet, the question whether to check the databases first (Yes: the Databases tab, automatic
// repair ticked, the check run exactly as cmdTry runs it and waited for while the window keeps
// handling events); then the diagnostic package of the facts and the check's report, the upload
// form opened with its zip, and back to the first tab.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>

#include "environment/probe.h"
#include "fileaccess/installation.h"

class QCheckBox;
class QStandardItemModel;
class QTabWidget;
class QWidget;

namespace veldiag::gui {

class DatabasesCheck;

inline constexpr const char* kUploadQuestionTitle = "Diagnostic";
inline constexpr const char* kUploadQuestion =
    "Would you like to analyze the database for errors before uploading the diagnostic data?\r\n"
    "\r\n"
    "This may take a few minutes, but it will produce more detailed information.";

using TransferFormOpener = std::function<void(const std::filesystem::path& zipPath)>;

struct UploadMenuParts {
  QWidget* window = nullptr;
  QTabWidget* tabs = nullptr;
  QCheckBox* chkAutoRepair = nullptr;
  QStandardItemModel* problems = nullptr;
  DatabasesCheck* check = nullptr;
  const fileaccess::Installation* installation = nullptr;  // null: nothing probed yet
  const environment::ProbeFacts* facts = nullptr;
  TransferFormOpener opener;
};

// Runs the whole menu operation; returns once the upload form has closed (or the package failed,
// which is said in a message box).
void uploadDiagnosticData(const UploadMenuParts& parts);

}  // namespace veldiag::gui
