// The upload form ("Send Diagnostic Information"): the sender's first name, last name and e-mail
// address, their checks in the "Incomplete" box, then the package sent on a worker thread
// (upload::sendPackage: FTP, else HTTP) with its status texts and a progress bar, and
// "Upload complete!" or the e-mail instruction with the package's folder opened. The form is
// modal and closes after every attempt but a failed validation.
//
// Every control's objectName is its name in the product (txtFirstName, btnSend, lblStatus, ...);
// the progress bar, which the product did not have, is "progressUpload". The closing boxes carry
// the application's title (QGuiApplication::applicationDisplayName). While an upload runs the
// form cannot be closed (the transfer cannot be stopped half way); destroying it then waits for
// the upload to end. Why a method failed is not shown: the command line's upload prints it.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/env.h"
#include "upload/upload_sequence.h"

namespace veldiag::gui {

struct UploadFormSetup {
  upload::UploadEndpoints endpoints;
  // The zip to send (host path).
  std::filesystem::path packagePath;
  // Opens the package's folder when both methods failed (the main window passes its folder
  // opener; tests pass a recorder).
  std::function<void()> openPackageFolder;
  // The door through which the zip is read, from the upload's worker thread: the installation's
  // Env. Never null when the form sends; it outlives the form.
  platform::Env* env = nullptr;
};

class UploadForm : public QDialog {
  Q_OBJECT

 public:
  explicit UploadForm(UploadFormSetup setup, QWidget* parent = nullptr);
  ~UploadForm() override;

  // ShowTransferForm: shows the form modally; returns when it closes.
  void showTransferForm();

  // TakeControl: the inputs and the send button disabled while taken (sending), enabled again
  // when given back.
  void takeControl(bool take);
  // From the send button's click until the form closes; the form refuses to close meanwhile.
  bool isSending() const;

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // btnSend: the sender's checks, then the upload on a worker thread.
  void send();
  // Back on the interface thread once the upload ended: the closing message, then the form closes.
  void finishSending(const upload::UploadOutcome& outcome);
  void showMessage(QMessageBox::Icon icon, const QString& title, const QString& text);

  struct Parts;
  std::unique_ptr<Parts> m_parts;
};

}  // namespace veldiag::gui
