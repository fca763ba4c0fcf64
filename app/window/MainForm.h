#pragma once
// The program's one window: the server and letter boxes, the letter editor,
// the right-click menu and the commands behind them. Every handler is thin:
// it reads the controls, calls the program logic and shows what fails.
//
// Every handler runs inside Dispatch: an escaping error is shown in the error
// box (caption "Quillet 1.0", stop icon, ErrorBoxText of its message) and the
// window goes on; an EAbort is not shown. Creating the window restores the
// remembered texts and lists (FormCreate: the lists come from a thread of
// their own, and the files that could not be read are told once they are
// in); closing it saves them (FormClose), and a file that cannot be written
// asks whether to close all the same.

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/letter/SendRoad.h"
#include "app/filing/SendAndFile.h"
#include "app/stored/UnreadFiles.h"
#include "app/window/DialogProvider.h"
#include "app/window/ServerSearch.h"

class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextEdit;
class QToolButton;
class QAction;
class QTimer;

namespace quillet {

class FormMemory;
class TKeyringPasswordRead;
class TStoredListsLoad;
class TQlSMTP;
struct Draft;
class TDraftRecorder;
class TSendRunner;
class TOAuthSend;
class TSortedComboBox;
class TAttachmentStrip;
class TServerOffer;
class TWindowRoom;
class TAddressRow;
class TOptionalRows;

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // programDir: the folder whose settings file is used; the list files live
  // in the working directory, or beside a settings file that had to move to
  // the configuration folder (see FormMemory::ForProgramFolder).
  TMainForm(std::unique_ptr<DialogProvider> dialogs, const QString& programDir,
            QWidget* parent = nullptr);
  ~TMainForm() override;

  // Runs the handler; an escaping error is shown. True when it completed.
  bool Dispatch(const std::function<void()>& handler);

  // ---- handlers, named after control and event ----
  void FormCreate();
  // True when the window may close: everything saved, or the user chose to
  // close although a file could not be written.
  bool FormClose();
  void SpeedButton1Click();  // send the letter
  void SpeedButton2Click();  // exit
  void Button1Click();       // hand the letter to the mail client
  void N1Click();            // About
  void N2Click();            // open a file into the editor
  void N3Click();            // save the editor into a file
  void N4Click();            // font of the selection
  void N5Click();            // background colour of the editor
  void N6Click();            // the author's web site
  void N7Click();            // a letter to the author
  void SpeedButton9Click();  // selection from ANSI to UTF-8
  void SpeedButton10Click(); // selection from UTF-8 to ANSI
  void SpeedButton3Click();  // add the sender to its list
  void SpeedButton4Click();  // add the recipient to its list
  void SpeedButton7Click();  // add the subject to its list
  void SpeedButton5Click();  // clear the sender box and its list
  void SpeedButton6Click();  // clear the recipient box and its list
  void SpeedButton8Click();  // clear the subject box and its list
  void ComboSelect();        // an entry picked from a list
  void Combo1Select();
  void Combo2Select();
  void Combo3Select();
  void Combo4Select();
  void AttachFilesClick();    // files chosen in a dialog go with the letter
  void FindServerClick();     // the server of the sender's address, on demand
  void ShowCcClick();         // the row of copies (Cc)
  void ShowBccClick();        // the row of blind copies (Bcc)
  void ShowReplyToClick();    // the row of the reply address (Reply-To)

  // The send in progress, if any (for the progress window).
  TSendRunner& SendRunner() { return *sendRunner_; }
  // Gets an OAuth token before the send where the server takes one.
  TOAuthSend& OAuthSend() { return *oauthSend_; }
  TDraftRecorder& DraftRecorder() { return *draft_; }
  TQlSMTP& SMTP() { return *smtp_; }

  static FileDialogSetup OpenDialogSetup();
  static FileDialogSetup SaveDialogSetup();
  static FileDialogSetup AttachDialogSetup();
  static QString AboutText();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls();
  void BuildAddressRows();
  void BuildCopiesMenu();
  void BuildShortcuts();
  void BuildMenu();
  void ConnectHandlers();
  void OnSendFinished(std::exception_ptr failure, bool cancelled);
  void OnFilingIncomplete(const QString& copyFailure, const QString& recordFailure,
                          const QString& recordWarning);
  void ClearFilingStatus();
  void TakeBackActivation();
  // A status message (empty for none), its tooltip tip.
  void ShowStatus(const QString& text, const QString& tip = {});
  SentFiling FilingFor(const std::string& server) const;
  std::string PlainPasswordHint();
  // advice: the Russian sentence shown above the message, in UTF-8; may be empty.
  void ShowError(const std::string& message, const std::string& advice = {});
  LetterForm ReadLetterForm();
  void ConnectClick(QToolButton* button, void (TMainForm::*handler)());
  void AddToList(TSortedComboBox& box);
  void ClearList(TSortedComboBox& box);
  void TakePicked(TSortedComboBox& box);
  void ReplaceSelection(const std::function<std::string(std::string_view)>& convert);
  std::unique_ptr<FormMemory> MakeFormMemory() const;
  void SaveRememberedTexts(const FormMemory& memory);
  void ReportUnreadFiles();
  void StartStoredListsLoad();
  void InstallStoredLists();
  void RestorePasswordFromKeyring();
  std::string PasswordForSettings() const;
  // ---- the draft (DraftRecorder) ----
  void RestoreDraft();
  void RestoreAttachments(const std::vector<std::string>& paths);
  void WatchForDraftChanges();
  Draft CurrentDraft() const;
  std::array<QWidget*, 11> DraftBoxes() const;
  std::array<TSortedComboBox*, 8> RememberedBoxes() const;
  std::array<QWidget*, 9> RememberedTextControls() const;
  // ---- the server found from the address (the offer line) ----
  void WatchForAddresses();
  QString AddressForSearch() const;
  void OfferServerWhenEmpty();
  void SearchServer(const QString& address, bool onDemand);
  void OnServerFound(const QString& address, const std::optional<FoundServer>& found,
                     const QString& reason);
  void ShowServerOffer(bool shown);
  void FillFoundServer();
  void AddFoundSentCopy(const std::string& server, SentFiling& filing) const;

  std::unique_ptr<DialogProvider> dialogs_;
  QString programDir_;
  std::unique_ptr<TQlSMTP> smtp_;
  std::unique_ptr<TSendRunner> sendRunner_;
  std::unique_ptr<TOAuthSend> oauthSend_;
  TDraftRecorder* draft_ = nullptr;
  std::unique_ptr<TKeyringPasswordRead> passwordRead_;  // the keyring's answer, still to come
  std::unique_ptr<TStoredListsLoad> listsLoad_;  // the lists, still to come
  TUnreadFiles unreadFiles_;  // found at start; never written over
  FontChoice lastFont_;
  QColor lastColor_ = Qt::black;
  bool centred_ = false;
  QPointer<QWidget> focusBeforeSend_;  // where the focus was as the send began

  QFrame* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  QWidget* Bevel1 = nullptr;
  QWidget* Bevel2 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QLineEdit* Edit5 = nullptr;
  QLineEdit* Edit6 = nullptr;
  TSortedComboBox* Combo = nullptr;
  TSortedComboBox* Combo1 = nullptr;
  TSortedComboBox* Combo2 = nullptr;
  TSortedComboBox* Combo3 = nullptr;
  TSortedComboBox* Combo4 = nullptr;
  QPushButton* Button1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* SendStatus = nullptr;  // «Письмо отправлено» after a send went through
  QLabel* StatusLine = nullptr;  // a status message too long for SendStatus's place
  QLabel* SentCopyStatus = nullptr;  // what filing a sent letter left undone
  QTextEdit* RE1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QToolButton* SpeedButton3 = nullptr;
  QToolButton* SpeedButton4 = nullptr;
  QToolButton* SpeedButton5 = nullptr;
  QToolButton* SpeedButton6 = nullptr;
  QToolButton* SpeedButton7 = nullptr;
  QToolButton* SpeedButton8 = nullptr;
  QToolButton* SpeedButton9 = nullptr;
  QToolButton* SpeedButton10 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* N1 = nullptr;
  QAction* N2 = nullptr;
  QAction* N3 = nullptr;
  QAction* N4 = nullptr;
  QAction* N5 = nullptr;
  QAction* N6 = nullptr;
  QAction* N7 = nullptr;
  QAction* AttachFilesItem = nullptr;  // «Вложить файлы…»
  TAttachmentStrip* Attachments = nullptr;
  TServerOffer* ServerOffer = nullptr;  // under everything, shown on demand
  QAction* FindServerItem = nullptr;    // «Найти сервер по адресу»
  TServerSearch* serverSearch_ = nullptr;
  QTimer* serverOfferDelay_ = nullptr;  // the typing of an address settles first
  std::optional<FoundServer> offered_;
  // The answer the user took: its Sent copy serves letters through its server.
  std::optional<FoundServer> accepted_;
  QString searchedAddress_;
  QString declinedAddress_;
  bool searchOnDemand_ = false;
  // The default form and the rows shown on demand below its controls.
  TWindowRoom* room_ = nullptr;
  TOptionalRows* OptionalRows = nullptr;  // between the subject row and «UTF8», «ANSI»
  TAddressRow* CcRow = nullptr;
  TAddressRow* BccRow = nullptr;
  TAddressRow* ReplyToRow = nullptr;
  QMenu* CopiesMenu = nullptr;  // from the button in the recipient box and the right-click menu
  QAction* CopiesButton = nullptr;
  QAction* ShowCcItem = nullptr;
  QAction* ShowBccItem = nullptr;
  QAction* ShowReplyToItem = nullptr;
};

// The window's font: a sans-serif of 11 pixels (DejaVu Sans when installed).
QFont FormFont();

}  // namespace quillet
