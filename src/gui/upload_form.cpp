#include "gui/upload_form.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <thread>
#include <utility>

#include "platform/host_path.h"
#include "upload/http_upload.h"
#include "upload/sender_details.h"

namespace veldiag::gui {

namespace {

// The core joins message lines with CR LF; a label breaks lines at LF alone.
QString shownText(const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

QLabel* labelFor(const char* name, const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text);
  label->setObjectName(QString::fromLatin1(name));
  label->setBuddy(buddy);
  return label;
}

QLineEdit* textBox(const char* name) {
  auto* box = new QLineEdit;
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

}  // namespace

struct UploadForm::Parts {
  UploadFormSetup setup;
  QLineEdit* txtFirstName = nullptr;
  QLineEdit* txtLastName = nullptr;
  QLineEdit* txtEmail = nullptr;
  QPushButton* btnSend = nullptr;
  QLabel* lblStatus = nullptr;
  QProgressBar* progress = nullptr;
  // The upload under way; joined when it reports back (or, at the latest, by the destructor).
  std::thread worker;
  bool sending = false;
};

UploadForm::UploadForm(UploadFormSetup setup, QWidget* parent)
    : QDialog(parent), m_parts(std::make_unique<Parts>()) {
  Parts& p = *m_parts;
  p.setup = std::move(setup);
  setObjectName(QStringLiteral("frmInternet"));
  setWindowTitle(QStringLiteral("Send Diagnostic Information"));
  setModal(true);

  auto* frame = new QGroupBox(QStringLiteral("Enter Your Information"));
  frame->setObjectName(QStringLiteral("frameContainer"));
  p.txtFirstName = textBox("txtFirstName");
  p.txtLastName = textBox("txtLastName");
  p.txtEmail = textBox("txtEmail");
  auto* fields = new QFormLayout(frame);
  fields->addRow(labelFor("lblFirstName", QStringLiteral("First Name"), p.txtFirstName),
                 p.txtFirstName);
  fields->addRow(labelFor("lblLastName", QStringLiteral("Last Name"), p.txtLastName),
                 p.txtLastName);
  fields->addRow(labelFor("Label1", QStringLiteral("Email"), p.txtEmail), p.txtEmail);

  p.btnSend = new QPushButton(QStringLiteral("Upload Diagnostic Data"));
  p.btnSend->setObjectName(QStringLiteral("btnSend"));
  p.btnSend->setDefault(true);
  p.progress = new QProgressBar;
  p.progress->setObjectName(QStringLiteral("progressUpload"));
  p.progress->setRange(0, 100);
  p.progress->setValue(0);
  p.lblStatus = new QLabel(QStringLiteral("Status: Idle."));
  p.lblStatus->setObjectName(QStringLiteral("lblStatus"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  layout->addWidget(p.btnSend);
  layout->addWidget(p.progress);
  layout->addWidget(p.lblStatus);

  connect(p.btnSend, &QPushButton::clicked, this, &UploadForm::send);
}

UploadForm::~UploadForm() {
  // The form cannot be closed while sending, but its owner may still destroy it (the program
  // ending): wait for the transfer, whose reports to this form are then dropped with it.
  if (m_parts->worker.joinable()) m_parts->worker.join();
}

void UploadForm::showTransferForm() { exec(); }

void UploadForm::takeControl(bool take) {
  Parts& p = *m_parts;
  for (QWidget* input : {static_cast<QWidget*>(p.btnSend), static_cast<QWidget*>(p.txtFirstName),
                         static_cast<QWidget*>(p.txtLastName), static_cast<QWidget*>(p.txtEmail)}) {
    input->setEnabled(!take);
  }
}

bool UploadForm::isSending() const { return m_parts->sending; }

void UploadForm::reject() {
  if (m_parts->sending) return;  // Escape while sending: the transfer cannot be stopped
  QDialog::reject();
}

void UploadForm::closeEvent(QCloseEvent* event) {
  if (m_parts->sending) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void UploadForm::showMessage(QMessageBox::Icon icon, const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void UploadForm::send() {
  Parts& p = *m_parts;
  if (p.sending) return;
  const upload::Validation validation = upload::validateSender(
      {p.txtFirstName->text().toStdString(), p.txtLastName->text().toStdString(),
       p.txtEmail->text().toStdString()});
  if (!validation.isValid) {
    showMessage(QMessageBox::Critical, QStringLiteral("Incomplete"), shownText(validation.message));
    return;
  }
  // The address as it will be sent, without its CR, LF and TAB characters.
  p.txtEmail->setText(QString::fromStdString(validation.cleaned.email));

  takeControl(true);
  p.sending = true;
  p.progress->setValue(0);

  upload::UploadCallbacks callbacks;
  callbacks.status = [this](std::string_view status) {
    QString text = QString::fromUtf8(status.data(), qsizetype(status.size()));
    QMetaObject::invokeMethod(
        this, [this, text] { m_parts->lblStatus->setText(text); }, Qt::QueuedConnection);
  };
  // Each transfer reports from 0; only a change of the whole percentage reaches the window.
  callbacks.progress = [this, last = -1](std::uint64_t done, std::uint64_t total) mutable {
    if (total == 0) return;
    const int percent = int(std::min<std::uint64_t>(done, total) * 100 / total);
    if (percent == last) return;
    last = percent;
    QMetaObject::invokeMethod(
        this, [this, percent] { m_parts->progress->setValue(percent); }, Qt::QueuedConnection);
  };
  p.worker = std::thread([this, env = p.setup.env, endpoints = p.setup.endpoints,
                          sender = validation.cleaned, package = p.setup.packagePath,
                          callbacks = std::move(callbacks)] {
    upload::UploadOutcome outcome =
        upload::sendPackage(*env, endpoints, sender, package, callbacks);
    QMetaObject::invokeMethod(
        this, [this, outcome = std::move(outcome)] { finishSending(outcome); },
        Qt::QueuedConnection);
  });
}

void UploadForm::finishSending(const upload::UploadOutcome& outcome) {
  Parts& p = *m_parts;
  if (p.worker.joinable()) p.worker.join();
  if (outcome.sent()) {
    showMessage(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                QStringLiteral("Upload complete!"));
  } else {
    // The instruction, then why each way failed and where the package is, so that a technician
    // can act on it; the status line no longer claims an upload under way.
    p.lblStatus->setText(QStringLiteral("Upload failed."));
    // The product's own box for a web address without a host, raised where its HTTP upload
    // refuses it; the upload runs on a worker, so it comes up once the upload has ended.
    if (upload::isInvalidHost(outcome.http)) {
      showMessage(QMessageBox::Critical, QStringLiteral("ERROR"),
                  QString::fromUtf8(upload::kInvalidHostText));
    }
    const std::string package = platform::hostPathText(p.setup.packagePath);
    showMessage(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                shownText(upload::emailInstruction(p.setup.endpoints.supportEmail) + "\r\n\r\n" +
                          upload::failureDetails(outcome, package)));
    if (p.setup.openPackageFolder) p.setup.openPackageFolder();
  }
  takeControl(false);
  p.sending = false;
  accept();
}

}  // namespace veldiag::gui
