// The upload form on the offscreen platform: its controls, the sender's checks in the
// "Incomplete" box, and whole uploads against real FTP and web servers on loopback. Every message
// box the form opens is answered (and recorded) by a poller, so no case waits on a box.
#include "gui/upload_form.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <string>
#include <vector>

#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "upload/sender_details.h"
#include "upload/testing/loopback_servers.h"

namespace veldiag::gui {
namespace {

using platform::testing::readBytes;
using platform::testing::TestFolder;
using upload::testing::closedPort;
using upload::testing::FtpServer;
using upload::testing::WebServer;

// The FTP login given both to the loopback server and to every form's endpoints, so the two always
// agree.
constexpr const char* kUser = "uploader";
constexpr const char* kPassword = "s3cret!pw";
// The failure message's e-mail instruction is built from this address; the both-failing case
// rebuilds that instruction from it to compare texts.
constexpr const char* kSupport = "help@vendor.test";
// Upper bound for an upload to end and the form to close: the QTRY waits poll until then, and
// showTransferFormReturns forces the dialog shut after it.
constexpr int kUploadWaitMs = 60000;

// What a message box showed, and the form's state while it was up.
struct ShownBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  // Read from the form while the box is up, so a case can check the form's state at that moment,
  // such as the send button still disabled under the closing message.
  QString status;
  bool sendEnabled = false;
  int progress = 0;
};

// Answers every message box that comes up with its first button, after recording it.
class BoxAnswerer : public QObject {
 public:
  // The 10 ms timer fires from the event loop, which a box's exec() keeps spinning, so each box is
  // answered while it is modal and no case blocks on it.
  BoxAnswerer(UploadForm& form, std::vector<std::string>& events) : m_form(form), m_events(events) {
    connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::answer);
    m_timer.start(10);
  }
  std::vector<ShownBox> boxes;

 private:
  void answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The form itself can be the active modal widget when shown by exec(); the cast gives null for
    // it and for no modal at all, so only message boxes are answered.
    if (box == nullptr || !box->isVisible()) return;
    ShownBox shown;
    shown.title = box->windowTitle();
    shown.text = box->text();
    shown.icon = box->icon();
    shown.buttons = box->standardButtons();
    shown.status = m_form.findChild<QLabel*>("lblStatus")->text();
    shown.sendEnabled = m_form.findChild<QPushButton*>("btnSend")->isEnabled();
    shown.progress = m_form.findChild<QProgressBar*>("progressUpload")->value();
    boxes.push_back(shown);
    // A "box" entry lets a case check its order against the folder opener's "open" entry in the
    // same list.
    m_events.push_back("box");
    // Every box the form opens carries OK alone, so the first button is OK.
    box->buttons().first()->click();
  }

  // Both references must outlive the answerer; each case declares the answerer after the form and
  // the Sending.
  UploadForm& m_form;
  std::vector<std::string>& m_events;
  QTimer m_timer;
};

// A package-like file with every byte value inside.
std::string packageBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Since 7 and 256 share no factor, the first 256 bytes hold each value once: i=0 gives 0, i=37
  // gives 259 % 256 = 3; NUL, CR and LF bytes are therefore inside, so a transfer that altered
  // them would not compare equal.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 % 256);
  return bytes;
}

// A loopback address on the port closedPort() returns, used wherever a case needs a host that does
// not answer.
std::string down() { return "127.0.0.1:" + std::to_string(closedPort()); }

// A form over a package in a folder of its own, sending to the given hosts; opening the package
// folder is recorded in events.
struct Sending {
  TestFolder folder;
  // Members are initialised in declaration order, so folder exists before the package file is
  // written into it.
  std::filesystem::path package =
      folder.file("DiagnosticInfo/DiagnosticInfo.zip", packageBytes(300000));
  std::vector<std::string> events;

  // Each call makes a fresh setup over the same package and event list; the opener captures this,
  // so the Sending must outlive any form built from it.
  UploadFormSetup setup(const std::string& ftpHost, const std::string& webHost) {
    UploadFormSetup s;
    s.endpoints.ftpHost = ftpHost;
    s.endpoints.webHost = webHost;
    s.endpoints.supportEmail = kSupport;
    s.endpoints.ftpUser = kUser;
    s.endpoints.ftpPassword = kPassword;
    // A 5-second answer limit keeps an HTTP attempt well inside kUploadWaitMs.
    s.endpoints.httpLimits.answer = std::chrono::milliseconds(5000);
    s.packagePath = package;
    s.openPackageFolder = [this] { events.push_back("open"); };
    s.env = &platform::testing::systemEnv();
    return s;
  }
};

template <typename T>
T* child(UploadForm& form, const char* name) {
  // A missing child warns with its name and yields null; callers dereference the result directly,
  // except designTexts, which checks it first.
  T* found = form.findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) qWarning("no %s", name);
  return found;
}

void typeSender(UploadForm& form, const QString& first, const QString& last, const QString& email) {
  // setText is enough: send() reads the boxes' text() at the click, not typing events.
  child<QLineEdit>(form, "txtFirstName")->setText(first);
  child<QLineEdit>(form, "txtLastName")->setText(last);
  child<QLineEdit>(form, "txtEmail")->setText(email);
}

// True only when the three boxes and btnSend are all enabled, the state the form starts in and
// takeControl(false) restores.
bool inputsEnabled(UploadForm& form) {
  for (const char* name : {"txtFirstName", "txtLastName", "txtEmail"}) {
    if (!child<QLineEdit>(form, name)->isEnabled()) return false;
  }
  return child<QPushButton>(form, "btnSend")->isEnabled();
}

QString lines(const std::string& crlfText) {
  // Does what the form does to the core's CR LF texts, so an expected text built from them
  // compares with a box's LF-separated text.
  return QString::fromStdString(crlfText).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace

class UploadFormTest : public QObject {
  Q_OBJECT

 private slots:
  // The closing boxes are titled with the display name; setting a known one lets the upload cases
  // compare titles.
  void initTestCase() { QApplication::setApplicationDisplayName(QStringLiteral("VelDiag Test")); }

  // Only builds the form and reads it; nothing is sent, so the hosts that are down are never used.
  void designTexts() {
    Sending sending;
    UploadForm form(sending.setup(down(), down()));
    QCOMPARE(form.objectName(), QStringLiteral("frmInternet"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Send Diagnostic Information"));
    QVERIFY(form.isModal());
    QGroupBox* frame = child<QGroupBox>(form, "frameContainer");
    QVERIFY(frame != nullptr);
    QCOMPARE(frame->title(), QStringLiteral("Enter Your Information"));
    static const struct {
      const char* label;
      const char* text;
      const char* box;
    } kFields[] = {
        {"lblFirstName", "First Name", "txtFirstName"},
        {"lblLastName", "Last Name", "txtLastName"},
        {"Label1", "Email", "txtEmail"},
    };
    for (const auto& f : kFields) {
      QLabel* label = child<QLabel>(form, f.label);
      QLineEdit* box = child<QLineEdit>(form, f.box);
      QVERIFY2(label != nullptr && box != nullptr, f.label);
      QCOMPARE(label->text(), QString::fromLatin1(f.text));
      QCOMPARE(label->buddy(), box);
      // Each text box must sit inside the "Enter Your Information" group box.
      QVERIFY(frame->isAncestorOf(box));
      QVERIFY(box->text().isEmpty());
    }
    QCOMPARE(child<QPushButton>(form, "btnSend")->text(), QStringLiteral("Upload Diagnostic Data"));
    QCOMPARE(child<QLabel>(form, "lblStatus")->text(), QStringLiteral("Status: Idle."));
    QCOMPARE(child<QProgressBar>(form, "progressUpload")->value(), 0);
    QVERIFY(inputsEnabled(form));
    QVERIFY(!form.isSending());
  }

  void takeControl() {
    Sending sending;
    UploadForm form(sending.setup(down(), down()));
    // Called directly, without sending, so only the enabling is tested.
    form.takeControl(true);
    for (const char* name : {"txtFirstName", "txtLastName", "txtEmail", "btnSend"}) {
      QVERIFY2(!child<QWidget>(form, name)->isEnabled(), name);
    }
    form.takeControl(false);
    QVERIFY(inputsEnabled(form));
  }

  // Failing checks show their messages, one per line, in the "Incomplete" box and leave the form
  // open and idle; passing ones write the cleaned address back and start the upload (here to
  // hosts that are down, so it ends with the e-mail instruction).
  void validation_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("message");  // empty: the checks pass
    QTest::addColumn<QString>("sentEmail");
    // The single message for an address failing the shape check; the rows with "@" but no "." and
    // with "." but no "@" both expect it.
    const QString format = QStringLiteral("Email must be in the format: yourname@yourschool.com");
    // Several failing fields give one message each, joined by LF in field order: first name, last
    // name, e-mail.
    QTest::newRow("both names empty") << ""
                                      << ""
                                      << "ann@school.org"
                                      << "First Name cannot be empty.\nLast Name cannot be empty."
                                      << "";
    QTest::newRow("everything empty")
        << ""
        << ""
        << ""
        << "First Name cannot be empty.\nLast Name cannot be empty.\nEmail cannot be empty."
        << "";
    QTest::newRow("last name empty") << "Ann"
                                     << ""
                                     << "ann@school.org"
                                     << "Last Name cannot be empty."
                                     << "";
    QTest::newRow("@ without .") << "Ann"
                                 << "Lee"
                                 << "ann@school" << format << "";
    QTest::newRow(". without @") << "Ann"
                                 << "Lee"
                                 << "ann.school.org" << format << "";
    // Messages from different fields combine: the first name's, then the address format's.
    QTest::newRow("first name empty, bad address")
        << ""
        << "Lee"
        << "ann"
        << "First Name cannot be empty.\n" + format << "";
    // The order of "@" and "." does not matter: these two rows both pass and send the address
    // unchanged.
    QTest::newRow("@ before .") << "Ann"
                                << "Lee"
                                << "ann@school.org"
                                << ""
                                << "ann@school.org";
    QTest::newRow(". before @") << "Ann"
                                << "Lee"
                                << "ann.lee@school"
                                << ""
                                << "ann.lee@school";
    // TAB, CR and LF anywhere in the address are dropped, and the cleaned address is written back
    // to the box before sending.
    QTest::newRow("TAB and line breaks removed") << "Ann"
                                                 << "Lee"
                                                 << "\tann@school\r.org\n"
                                                 << ""
                                                 << "ann@school.org";
  }

  void validation() {
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, email);
    QFETCH(QString, message);
    QFETCH(QString, sentEmail);
    Sending sending;
    UploadForm form(sending.setup(down(), down()));
    BoxAnswerer answerer(form, sending.events);
    form.show();
    typeSender(form, first, last, email);
    // The raw text stays in the box until the click; cleaning happens only in send().
    QCOMPARE(child<QLineEdit>(form, "txtEmail")->text(), email);
    // click() runs send() synchronously, so a failing check's box is shown and answered before
    // click() returns.
    child<QPushButton>(form, "btnSend")->click();
    if (!message.isEmpty()) {
      // The box was up, and answered, during the click.
      QCOMPARE(answerer.boxes.size(), std::size_t(1));
      const ShownBox& box = answerer.boxes[0];
      QCOMPARE(box.title, QStringLiteral("Incomplete"));
      QCOMPARE(box.icon, QMessageBox::Critical);
      QCOMPARE(box.text, message);
      QCOMPARE(box.status, QStringLiteral("Status: Idle."));
      QVERIFY(box.sendEnabled);
      QVERIFY(form.isVisible());
      QVERIFY(!form.isSending());
      QVERIFY(inputsEnabled(form));
      QCOMPARE(child<QLineEdit>(form, "txtEmail")->text(), email);
      return;
    }
    // Passing checks open no box during the click; the upload is then under way to hosts that are
    // down.
    QVERIFY(answerer.boxes.empty());
    QCOMPARE(child<QLineEdit>(form, "txtEmail")->text(), sentEmail);
    QVERIFY(form.isSending());
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), kUploadWaitMs);
    QCOMPARE(answerer.boxes.size(), std::size_t(1));
    // The single closing box must be the failure instruction, not a second validation box.
    QVERIFY(answerer.boxes[0].title != QStringLiteral("Incomplete"));
  }

  // One whole upload per row against the real servers: FTP (with its notification), HTTP after a
  // refused FTP store, or neither.
  void upload_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("by FTP") << "ftp";
    QTest::newRow("by HTTP after the FTP store was refused") << "http";
    QTest::newRow("both failing") << "none";
  }

  void upload() {
    QFETCH(QString, way);
    Sending sending;
    TestFolder servers;
    // The store is refused on the "http" and "none" rows; on "http" that sends the upload on to
    // HTTP, on "none" both hosts are down anyway.
    FtpServer ftp(servers / "ftp", kUser, kPassword, /*readOnly=*/way != "ftp");
    WebServer web(servers / "www");
    QVERIFY(ftp.port() != 0 && web.port() != 0);
    const bool reachable = way != "none";
    UploadForm form(
        sending.setup(reachable ? ftp.host() : down(), reachable ? web.host() : down()));
    BoxAnswerer answerer(form, sending.events);
    form.show();
    typeSender(form, QStringLiteral("Ann"), QStringLiteral("Lee"),
               QStringLiteral("ann@school.org"));
    child<QPushButton>(form, "btnSend")->click();
    // The worker has started, so sending is set and the inputs are taken until finishSending.
    QVERIFY(form.isSending());
    QVERIFY(!inputsEnabled(form));
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), kUploadWaitMs);

    QCOMPARE(answerer.boxes.size(), std::size_t(1));
    const ShownBox& box = answerer.boxes[0];
    QCOMPARE(box.title, QApplication::applicationDisplayName());
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(!box.sendEnabled);  // still sending while the closing message is up
    // The remote file name expected for the typed sender, looked for on both servers.
    const std::string remoteName = "Diagnostic_LeeAnn (ann@school.org).zip";
    const std::string sent = readBytes(sending.package);
    if (way == "ftp") {
      QCOMPARE(box.text, QStringLiteral("Upload complete!"));
      QCOMPARE(box.status, QStringLiteral("Upload Complete."));
      // Progress above zero shows at least one whole-percent change reached the bar through the
      // queued call.
      QVERIFY(box.progress > 0);
      QVERIFY(readBytes(ftp.uploaded(remoteName)) == sent);
      QVERIFY(web.uploadRecord().empty());
      // The FTP way still posts a notification to the web server but uploads nothing to it.
      QVERIFY(!web.notifyRecord().empty());
      // On success the package folder is not opened, so only the box is recorded.
      QCOMPARE(sending.events, std::vector<std::string>{"box"});
    } else if (way == "http") {
      QCOMPARE(box.text, QStringLiteral("Upload complete!"));
      // The HTTP way ends with its own status text, unlike FTP's "Upload Complete.".
      QCOMPARE(box.status, QStringLiteral("Done."));
      // The read-only FTP server holds no copy of the package.
      QVERIFY(!std::filesystem::exists(ftp.uploaded(remoteName)));
      QVERIFY(web.uploadRecord().find(remoteName) != std::string::npos);
      QVERIFY(readBytes(web.uploadedFile()) == sent);
      QCOMPARE(sending.events, std::vector<std::string>{"box"});
    } else {
      // The instruction, then why each way failed and the package's full path.
      QVERIFY2(box.text.startsWith(lines(upload::emailInstruction(kSupport)) +
                                   "\n\nWhy it failed:\nFTP: "),
               qPrintable(box.text));
      QVERIFY2(box.text.contains("\nHTTP: "), qPrintable(box.text));
      QVERIFY2(
          box.text.endsWith("\nThe package: " + QString::fromStdString(sending.package.string())),
          qPrintable(box.text));
      // finishSending replaces the transfer's last status once both ways failed.
      QCOMPARE(box.status, QStringLiteral("Upload failed."));
      QVERIFY(web.uploadRecord().empty());
      // The folder opens once the instruction was answered.
      QCOMPARE(sending.events, (std::vector<std::string>{"box", "open"}));
    }
    // Once the last box is answered, finishSending gives control back, clears sending and accepts
    // the dialog.
    QVERIFY(!form.isSending());
    QVERIFY(inputsEnabled(form));
    QCOMPARE(form.result(), int(QDialog::Accepted));
  }

  // A web host that is empty: the product's "Invalid Host" box titled "ERROR", then the
  // instruction with both reasons.
  void aWebAddressWithoutAHostIsSaid() {
    Sending sending;
    // An empty web host, with FTP down, makes the HTTP attempt report an invalid host.
    UploadForm form(sending.setup(down(), ""));
    BoxAnswerer answerer(form, sending.events);
    form.show();
    typeSender(form, QStringLiteral("Ann"), QStringLiteral("Lee"),
               QStringLiteral("ann@school.org"));
    child<QPushButton>(form, "btnSend")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), kUploadWaitMs);
    // The "ERROR" box comes first, then the instruction box with both reasons.
    QCOMPARE(answerer.boxes.size(), std::size_t(2));
    QCOMPARE(answerer.boxes[0].title, QStringLiteral("ERROR"));
    QCOMPARE(answerer.boxes[0].text, QStringLiteral("Invalid Host"));
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QVERIFY2(answerer.boxes[1].text.contains("\nHTTP: Invalid Host\n"),
             qPrintable(answerer.boxes[1].text));
  }

  // Closing or Escape during the upload is refused; the upload goes on and the form then closes
  // as usual. A form destroyed while sending waits for its upload first.
  void closingWhileSending() {
    Sending sending;
    TestFolder servers;
    FtpServer ftp(servers / "ftp", kUser, kPassword);
    WebServer web(servers / "www");
    QVERIFY(ftp.port() != 0 && web.port() != 0);
    {
      UploadForm form(sending.setup(ftp.host(), web.host()));
      BoxAnswerer answerer(form, sending.events);
      form.show();
      typeSender(form, QStringLiteral("Ann"), QStringLiteral("Lee"),
                 QStringLiteral("ann@school.org"));
      child<QPushButton>(form, "btnSend")->click();
      // close() returns false because closeEvent ignores the event while sending.
      QVERIFY(!form.close());
      // Escape reaches reject(), which returns without closing while sending; the direct call
      // below is refused the same way.
      QTest::keyClick(&form, Qt::Key_Escape);
      form.reject();
      QVERIFY(form.isVisible());
      QVERIFY(form.isSending());
      QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), kUploadWaitMs);
      QCOMPARE(answerer.boxes.size(), std::size_t(1));
      QCOMPARE(answerer.boxes[0].text, QStringLiteral("Upload complete!"));
    }
    // Removing the first upload's file makes the check below prove that the second upload wrote it
    // anew.
    std::filesystem::remove(ftp.uploaded("Diagnostic_LeeAnn (ann@school.org).zip"));

    // On the heap so it can be deleted mid-upload; no answerer, as the closing box would come from
    // finishSending, which then never runs.
    auto* form = new UploadForm(sending.setup(ftp.host(), web.host()));
    form->show();
    typeSender(*form, QStringLiteral("Ann"), QStringLiteral("Lee"),
               QStringLiteral("ann@school.org"));
    child<QPushButton>(*form, "btnSend")->click();
    QVERIFY(form->isSending());
    // The destructor joins the worker, so the upload has ended once delete returns.
    delete form;
    // Reports the upload posted to the form went with it.
    QCoreApplication::processEvents();
    QVERIFY(readBytes(ftp.uploaded("Diagnostic_LeeAnn (ann@school.org).zip")) ==
            readBytes(sending.package));
  }

  // ShowTransferForm returns when the form closes after an attempt.
  void showTransferFormReturns() {
    Sending sending;
    UploadForm form(sending.setup(down(), down()));
    BoxAnswerer answerer(form, sending.events);
    // Should the form never close, the case fails instead of waiting.
    QTimer::singleShot(kUploadWaitMs, &form, [&form] { form.done(QDialog::Rejected); });
    // A zero-delay timer runs inside showTransferForm's exec() loop, once the dialog is up, and
    // clicks send there.
    QTimer::singleShot(0, &form, [&form] {
      typeSender(form, QStringLiteral("Ann"), QStringLiteral("Lee"),
                 QStringLiteral("ann@school.org"));
      child<QPushButton>(form, "btnSend")->click();
    });
    // Blocks in exec() until finishSending accepts the dialog or the safety timer rejects it.
    form.showTransferForm();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(!form.isVisible());
    // Both hosts are down, so the instruction box is answered first and only then is the package
    // folder opened.
    QCOMPARE(sending.events, (std::vector<std::string>{"box", "open"}));
  }
};

}  // namespace veldiag::gui

// QTEST_MAIN supplies main and, since widgets are used, the QApplication every case needs.
QTEST_MAIN(veldiag::gui::UploadFormTest)
#include "upload_form_test.moc"
