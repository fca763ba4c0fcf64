/*
 * Builds the whole mail window by hand at fixed pixel positions and runs every user action through
 * Dispatch, which turns any exception into an error box instead of letting it reach the event
 * loop. The constructor lays out the controls, shortcuts and menus and connects their handlers
 * before it restores anything. It then restores the saved texts, starts the background keyring
 * read and stored-list load, and reloads the draft. Sending hands the letter form to TOAuthSend,
 * which drives TSendRunner over the SMTP client, and the results come back through signals.
 * Closing stops all background work first, then saves the lists, the settings and the draft.
 */
#include "app/window/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "app/stored/ClosingSaves.h"
#include "app/stored/DraftKeeper.h"
#include "app/ErrorAdvice.h"
#include "app/ErrorText.h"
#include "app/stored/FormMemory.h"
#include "app/stored/IniFile.h"
#include "app/LaunchUrl.h"
#include "app/LetterConversions.h"
#include "app/filing/SentCopySettings.h"
#include "app/ShellExec.h"
#include "app/stored/StoredText.h"
#include "app/window/AddressRow.h"
#include "app/window/AnsiBridge.h"
#include "app/window/AttachmentDrops.h"
#include "app/window/AttachmentStrip.h"
#include "app/window/ApplicationTitle.h"
#include "app/window/BevelLine.h"
#include "app/window/DraftRecorder.h"
#include "app/window/EditorLines.h"
#include "app/window/KeyringPasswordRead.h"
#include "app/window/LetterFile.h"
#include "app/window/OptionalRows.h"
#include "app/window/PasswordKeyring.h"
#include "app/window/Pictures.h"
#include "app/window/PlainToolTip.h"
#include "app/window/OAuthSend.h"
#include "app/window/SendRunner.h"
#include "app/window/ServerOffer.h"
#include "app/window/SortedComboBox.h"
#include "app/window/StoredListsLoad.h"
#include "app/window/WindowRoom.h"
#include "app/window/WordWrapLayout.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "smtp/SMTP.h"

namespace quillet {
namespace {

// Size of the panel and of the window; 8 + 409 + 8 (row left, row width, right margin) gives this
// width.
constexpr int kClientWidth = 425;
constexpr int kClientHeight = 499;
// First position only: showEvent moves the window to the screen's centre on the first show
// whenever a screen is known.
constexpr int kStoredLeft = 192;
constexpr int kStoredTop = 148;
// Every label gets this height; MakeLabel keeps only the width that adjustSize finds for the
// caption.
constexpr int kLabelHeight = 13;
// The server offer is checked this long after the last change to the sender or the login, because
// each keystroke restarts the single-shot timer.
constexpr int kServerOfferDelayMs = 700;
// Where the optional rows go in the default form: the attached files under
// the row of UTF8 and ANSI, the status lines under «Текст письма:».
constexpr int kAttachmentsTop = 208;
// The same top as RE1, so both status rows open where the editor starts.
constexpr int kStatusLinesTop = 232;
// kRowLeft and kRowWidth match the left edge and width of RE1 and the bevels.
constexpr int kRowLeft = 8;
constexpr int kRowWidth = 409;
// Where the rows of copies open: under the subject row.
constexpr int kOptionalRowsTop = 184;

// Sets the object name and geometry and hands back the control with its own type, so the caller
// can keep configuring it.
template <class Control>
Control* Place(Control* control, const char* name, int left, int top, int width, int height) {
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(left, top, width, height);
  return control;
}

// The width comes from the caption through adjustSize; only the height is forced.
QLabel* MakeLabel(QWidget* panel, const char* name, int left, int top, const QString& caption) {
  auto* label = new QLabel(caption, panel);
  label->setObjectName(QString::fromLatin1(name));
  label->move(left, top);
  label->adjustSize();
  label->resize(label->width(), kLabelHeight);
  return label;
}

// All edits share the column at x = 56, 177 × 21 pixels, the same box size the combos use.
QLineEdit* MakeEdit(QWidget* panel, const char* name, int top, const QString& hint) {
  auto* edit = Place(new QLineEdit(panel), name, 56, top, 177, 21);
  edit->setToolTip(hint);
  return edit;
}

TSortedComboBox* MakeCombo(QWidget* panel, const char* name, int left, int top, const QString& hint) {
  auto* box = Place(new TSortedComboBox(panel), name, left, top, 177, 21);
  box->setToolTip(hint);
  return box;
}

// Every tool button is built here, so each one gets Tab-only focus and its hint.
QToolButton* MakeSpeedButton(QWidget* panel, const char* name, int left, int top, int width,
                             int height, const QString& hint) {
  auto* button = Place(new QToolButton(panel), name, left, top, width, height);
  // Reached with Tab; a click leaves the focus (and the editor's selection) where it was.
  button->setFocusPolicy(Qt::TabFocus);
  button->setToolTip(hint);
  return button;
}

QToolButton* MakeGlyphButton(QWidget* panel, const char* name, int left, int top,
                             const QString& hint, const QIcon& glyph) {
  QToolButton* button = MakeSpeedButton(panel, name, left, top, 25, 22, hint);
  button->setIcon(glyph);
  return button;
}

// A line of status under «Текст письма:»: plain text, wrapped to its width.
QLabel* MakeStatusLine(QWidget* panel, const char* name) {
  auto* label = new QLabel(panel);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QToolButton* MakeTextButton(QWidget* panel, const char* name, int left, int top, int width,
                            int height, const QString& caption, const QString& hint = {}) {
  QToolButton* button = MakeSpeedButton(panel, name, left, top, width, height, hint);
  button->setText(caption);
  return button;
}

// Any widget that is not a TSortedComboBox is taken to be a QLineEdit. Every list handed to it
// (RememberedTextControls, DraftBoxes) holds only these two kinds; any other widget would make the
// cast null.
QString TextOf(const QWidget* control) {
  if (const auto* box = qobject_cast<const TSortedComboBox*>(control)) return box->Text();
  return qobject_cast<const QLineEdit*>(control)->text();
}

void SetTextOf(QWidget* control, const QString& text) {
  if (auto* box = qobject_cast<TSortedComboBox*>(control)) {
    box->SetText(text);
  } else {
    qobject_cast<QLineEdit*>(control)->setText(text);
  }
}

// Converts the path to the local file-name encoding, the form the std::string based file code
// expects.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Runs on the library's thread once a launch has ended: a failure goes to the
// window's error box, if the window is still there.
void LaunchEnded(void* context, const char* failure) {
  // The unique_ptr takes ownership of the QPointer that Button1Click allocated, so it is freed on
  // every path, success included.
  const std::unique_ptr<QPointer<TMainForm>> form(static_cast<QPointer<TMainForm>*>(context));
  if (failure == nullptr) return;
  // Only a failure reaches the window; a launch that worked ends here silently.
  const std::string message = std::string("The mail client could not be started: ") + failure;
  QMetaObject::invokeMethod(
      qApp,
      [form = *form, message] {
        // Throwing inside Dispatch lets the ordinary error path format and show the message with
        // its advice.
        if (form) form->Dispatch([&message] { throw EQlException(message); });
      },
      Qt::QueuedConnection);
}

}  // namespace

QFont FormFont() {
  // DejaVu Sans when installed, otherwise the generic sans face with a sans-serif hint.
  const QString face = QFontDatabase::families().contains(QStringLiteral("DejaVu Sans"))
                           ? QStringLiteral("DejaVu Sans")
                           : QStringLiteral("Sans Serif");
  QFont font(face);
  font.setStyleHint(QFont::SansSerif);
  // A pixel size, not points, so the text keeps the same pixel size, whatever the screen's DPI,
  // that the fixed control geometry is measured in.
  font.setPixelSize(11);
  return font;
}

TMainForm::TMainForm(std::unique_ptr<DialogProvider> dialogs, const QString& programDir,
                     QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      dialogs_(std::move(dialogs)),
      programDir_(programDir),
      smtp_(std::make_unique<TQlSMTP>()),
      lastFont_{FormFont(), QColor(Qt::black)} {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(ApplicationTitle());
  setWindowIcon(WindowIcon());
  setFont(FormFont());
  resize(kClientWidth, kClientHeight);
  move(kStoredLeft, kStoredTop);

  // The runner and the OAuth sender below hold the client by reference, so smtp_ must exist first.
  // That is also why the destructor takes them down in reverse.
  smtp_->SetMaxLineAction(TQlMaxLineAction::maException);
  smtp_->SetReadTimeout(0);
  smtp_->SetPort(25);
  smtp_->SetAuthenticationType(TAuthenticationType::atNone);
  sendRunner_ = std::make_unique<TSendRunner>(*smtp_, this);
  oauthSend_ = std::make_unique<TOAuthSend>(*sendRunner_);

  // Build order matters: the menu needs Combo3 and the address rows from BuildControls, and
  // ConnectHandlers needs every control and action.
  BuildControls();
  BuildShortcuts();
  BuildMenu();
  ConnectHandlers();
  // The saved texts are restored before the draft, so a draft's fields override them. A failure
  // here is shown by Dispatch and leaves listsLoad_ unset.
  Dispatch([this] { FormCreate(); });
  // The draft file sits beside the settings file. The recorder is created only after FormCreate,
  // which does not use it.
  draft_ = new TDraftRecorder(TDraftKeeper::PathBeside(MakeFormMemory()->SettingsPath()),
                              [this] { return CurrentDraft(); }, this);
  Dispatch([this] { RestoreDraft(); });
  // When FormCreate did not start the list load, InstallStoredLists will never report the unread
  // files, so they are reported here.
  if (!listsLoad_) ReportUnreadFiles();
  // Both watches are connected only after all the restoring, so the setText calls above neither
  // mark the draft changed nor start a server search.
  WatchForDraftChanges();
  WatchForAddresses();
}

TMainForm::~TMainForm() {
  // The worker must be gone before the client it uses.
  oauthSend_.reset();
  sendRunner_.reset();
}

void TMainForm::BuildControls() {
  // The sunken panel covers the whole client area; every control is its child.
  Panel1 = Place(new QFrame(this), "Panel1", 0, 0, kClientWidth, kClientHeight);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  QWidget* panel = Panel1;

  Label2 = MakeLabel(panel, "Label2", 8, 8, QStringLiteral("Сервер:"));
  Label5 = MakeLabel(panel, "Label5", 8, 32, QStringLiteral("Порт:"));
  Label3 = MakeLabel(panel, "Label3", 8, 56, QStringLiteral("Логин:"));
  Label4 = MakeLabel(panel, "Label4", 8, 80, QStringLiteral("Пароль:"));
  Edit3 = MakeEdit(panel, "Edit3", 5, QStringLiteral("Сервак исходящих телег"));
  Edit6 = MakeEdit(panel, "Edit6", 29, QStringLiteral("Портира"));
  Edit6->setText(QStringLiteral("25"));
  Edit4 = MakeEdit(panel, "Edit4", 53, QStringLiteral("Логин"));
  Edit5 = MakeEdit(panel, "Edit5", 77, QStringLiteral("Паролец, plz"));
  Edit5->setEchoMode(QLineEdit::Password);
  Edit5->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));

  Combo = MakeCombo(panel, "Combo", 240, 8, QStringLiteral("Тема сообщения"));
  Combo->SetItems({QStringLiteral("От меня, любимого (любимой) - нужное подчеркнуть"),
                   QStringLiteral("Письмецо"), QStringLiteral("Послание"),
                   QStringLiteral("Сообщение")});
  Combo1 = MakeCombo(panel, "Combo1", 240, 32, QStringLiteral("Вставка в тело письма"));
  Combo1->SetItems({QStringLiteral("Здравствуйте, "),
                    QStringLiteral("Здравствуйте, глубокоуважаемый и глубокопочитаемый "),
                    QStringLiteral("Привет,")});
  // A QPushButton, not a tool button: ConnectHandlers wires it by hand, since ConnectClick takes
  // QToolButton.
  Button1 = Place(new QPushButton(QStringLiteral("Запуск"), panel), "Button1", 240, 64, 177, 33);
  Button1->setToolTip(QStringLiteral("Запуск Outlook Express с указанными параметрами"));

  Bevel2 = Place(new TBevelLine(panel), "Bevel2", 8, 104, 409, 9);
  Label1 = MakeLabel(panel, "Label1", 8, 112, QStringLiteral("От кого:"));
  Combo2 = MakeCombo(panel, "Combo2", 56, 112, QStringLiteral("Адрес отправителя"));
  SpeedButton3 = MakeGlyphButton(panel, "SpeedButton3", 240, 112,
                                 QStringLiteral("Добавить адрес в список"), AddGlyph());
  SpeedButton5 = MakeGlyphButton(panel, "SpeedButton5", 272, 112,
                                 QStringLiteral("Удалить адрес из списка"), RemoveGlyph());
  Label8 = MakeLabel(panel, "Label8", 8, 136, QStringLiteral("Кому:"));
  Combo3 = MakeCombo(panel, "Combo3", 56, 136, QStringLiteral("Адрес получателя"));
  SpeedButton4 = MakeGlyphButton(panel, "SpeedButton4", 240, 136,
                                 QStringLiteral(" Добавить адрес в список"), AddGlyph());
  SpeedButton6 = MakeGlyphButton(panel, "SpeedButton6", 272, 136,
                                 QStringLiteral("Удалить адрес из списка"), RemoveGlyph());
  Label6 = MakeLabel(panel, "Label6", 8, 160, QStringLiteral("Тема:"));
  Combo4 = MakeCombo(panel, "Combo4", 56, 160, QStringLiteral("Тема сообщения для Outlook Express"));
  SpeedButton7 = MakeGlyphButton(panel, "SpeedButton7", 240, 160,
                                 QStringLiteral("Добавить адрес в список"), AddGlyph());
  SpeedButton8 = MakeGlyphButton(panel, "SpeedButton8", 272, 160,
                                 QStringLiteral("Удалить адрес из списка"), RemoveGlyph());
  Image1 = Place(new QLabel(panel), "Image1", 312, 112, 105, 73);
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image1->setPixmap(DecorativePicture());

  SpeedButton9 = MakeTextButton(panel, "SpeedButton9", 8, 184, 41, 22, QStringLiteral("UTF8"),
                                QStringLiteral("Перекодировка из АNSI в UTF8"));
  SpeedButton10 = MakeTextButton(panel, "SpeedButton10", 56, 184, 41, 22, QStringLiteral("ANSI"),
                                 QStringLiteral("UTF8 в ANSI"));
  Bevel1 = Place(new TBevelLine(panel), "Bevel1", 8, 208, 409, 9);
  Label7 = MakeLabel(panel, "Label7", 8, 216, QStringLiteral("Текст письма:"));

  RE1 = Place(new QTextEdit(panel), "RE1", 8, 232, 409, 225);
  RE1->setAcceptRichText(false);
  // A custom document layout goes in before the wrap mode is set.
  RE1->document()->setDocumentLayout(new TWordWrapLayout(RE1->document()));
  RE1->setLineWrapMode(QTextEdit::WidgetWidth);
  RE1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves the focus on instead of inserting a tab, so the tab order below reaches the send
  // buttons.
  RE1->setTabChangesFocus(true);

  SpeedButton1 = MakeTextButton(panel, "SpeedButton1", 8, 464, 353, 25,
                                QStringLiteral("Отправить письмо"),
                                QStringLiteral("Отправить письмо (Ctrl+Enter)"));
  SpeedButton1->setAutoRaise(true);
  SpeedButton1->setIcon(SendGlyph());
  SpeedButton1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SpeedButton2 = MakeTextButton(panel, "SpeedButton2", 368, 464, 49, 25, QStringLiteral("Выход"));

  // The panel and the picture are passed over by Tab and by clicks alike.
  for (QWidget* passive : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(Image1)}) {
    passive->setFocusPolicy(Qt::NoFocus);
  }
  // SendStatus spans x 120 to 417 in the row of Label7; ShowStatus measures text against this
  // width of 297 to decide whether it needs its own row.
  SendStatus = Place(new QLabel(panel), "SendStatus", 120, 216, 297, kLabelHeight);
  SendStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SendStatus->setTextFormat(Qt::PlainText);

  // The rows shown on demand, each making the window taller while it shows.
  room_ = new TWindowRoom(*this, *Panel1, *RE1);
  Attachments = new TAttachmentStrip(panel);
  // The strip measures the letter as the form stands now, through ReadLetterForm and LetterSize.
  Attachments->SetLetterMeasure([this] { return LetterSize(ReadLetterForm()); });
  room_->AddRow(*Attachments, kAttachmentsTop, kRowLeft, kRowWidth);
  // The attachments row takes room only while it holds a file.
  connect(Attachments, &TAttachmentStrip::Changed, this,
          [this] { room_->FitRow(*Attachments, !Attachments->IsEmpty()); });
  // Messages too long for the row of «Текст письма:», whole and wrapped.
  StatusLine = MakeStatusLine(panel, "StatusLine");
  room_->AddRow(*StatusLine, kStatusLinesTop, kRowLeft, kRowWidth);
  // What filing a sent letter left undone, with its reason.
  SentCopyStatus = MakeStatusLine(panel, "SentCopyStatus");
  room_->AddRow(*SentCopyStatus, kStatusLinesTop, kRowLeft, kRowWidth);
  // The server found from the address, offered under everything.
  ServerOffer = new TServerOffer(panel);
  // Placed at the old bottom edge across the full width, so the offer opens below everything else.
  room_->AddRow(*ServerOffer, kClientHeight, 0, kClientWidth);

  BuildAddressRows();
  // Reading order: row by row, top to bottom, each row left to right; a
  // hidden row is passed over.
  QWidget* order[] = {Edit3,        Combo,        Edit6,        Combo1,       Edit4,
                      Button1,      Edit5,        Combo2,       SpeedButton3, SpeedButton5,
                      Combo3,       SpeedButton4, SpeedButton6, Combo4,       SpeedButton7,
                      SpeedButton8,
                      &CcRow->Box(),      &CcRow->AddButton(),      &CcRow->RemoveButton(),
                      &BccRow->Box(),     &BccRow->AddButton(),     &BccRow->RemoveButton(),
                      &ReplyToRow->Box(), &ReplyToRow->AddButton(), &ReplyToRow->RemoveButton(),
                      SpeedButton9, SpeedButton10, Attachments->focusProxy(), RE1,
                      SpeedButton1, SpeedButton2};
  // Links each widget to the next: 31 widgets give 30 setTabOrder calls. A widget added to the
  // window must be added here too, or Tab skips it.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

// Copies, blind copies and the reply address: rows like the recipient's,
// shown when asked for or when they hold text, below the subject row.
void TMainForm::BuildAddressRows() {
  // Must run after room_ exists and before the tab order, which reads the three rows' boxes and
  // buttons.
  OptionalRows = new TOptionalRows(Panel1);
  CcRow = new TAddressRow(QStringLiteral("CcBox"), QStringLiteral("Копия:"),
                          QStringLiteral("Адреса копии: их видят все получатели"), OptionalRows);
  // «СК» for «скрытая копия», as Russian mail programs put it: the caption fits the label's room.
  BccRow = new TAddressRow(QStringLiteral("BccBox"), QStringLiteral("СК:"),
                           QStringLiteral("Адреса скрытой копии: их не видит никто из получателей"),
                           OptionalRows);
  ReplyToRow = new TAddressRow(QStringLiteral("ReplyToBox"), QStringLiteral("Ответ:"),
                               QStringLiteral("Адрес, на который придут ответы"), OptionalRows);
  for (TAddressRow* row : {CcRow, BccRow, ReplyToRow}) {
    OptionalRows->AddRow(row);
    // A row asked for, or holding text, reports WantedChanged; the optional rows decide what
    // shows, and their new height reaches room_ below.
    connect(row, &TAddressRow::WantedChanged, this,
            [this, row](bool wanted) { OptionalRows->SetRowShown(row, wanted); });
  }
  room_->AddRow(*OptionalRows, kOptionalRowsTop, 0, kClientWidth);
  connect(OptionalRows, &TOptionalRows::HeightChanged, this,
          [this](int height) { room_->SetRowHeight(*OptionalRows, height); });
}

void TMainForm::BuildShortcuts() {
  // Ctrl+Enter sends, as in desktop mail programs; the keypad's Enter too.
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return),
                                  QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
    // The shortcut belongs to the window, so it works from any control in it. Clicking the button
    // sends through the same clicked → Dispatch path as the mouse.
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, SpeedButton1, &QToolButton::click);
  }
}

void TMainForm::BuildMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  // The object names N1…N7 follow this order, and ConnectHandlers pairs each action with its
  // handler by the same pointers.
  const std::pair<QAction**, const char16_t*> items[] = {
      {&N1, u"О..."},         {&N2, u"Открыть файл"}, {&N3, u"Сохранить файл"}, {&N4, u"Шрифт"},
      {&N5, u"Цвет"},         {&N6, u"Сайт автора"},  {&N7, u"Мыло автора"}};
  int number = 1;
  for (const auto& [action, caption] : items) {
    *action = PopupMenu1->addAction(QString::fromUtf16(caption));
    (*action)->setObjectName(QStringLiteral("N%1").arg(number++));
  }
  PopupMenu1->addSeparator();
  AttachFilesItem = PopupMenu1->addAction(QStringLiteral("Вложить файлы…"));
  AttachFilesItem->setObjectName(QStringLiteral("AttachFilesItem"));
  BuildCopiesMenu();
  FindServerItem = PopupMenu1->addAction(QStringLiteral("Найти сервер по адресу"));
  FindServerItem->setObjectName(QStringLiteral("FindServerItem"));
  // The panel and the editor both open the same menu at the click point.
  Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Panel1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(Panel1->mapToGlobal(at)); });
  RE1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(RE1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(RE1->viewport()->mapToGlobal(at)); });
}

// The same three items open the rows from the button at the end of the
// recipient box and from the right-click menu.
void TMainForm::BuildCopiesMenu() {
  CopiesMenu = new QMenu(this);
  CopiesMenu->setObjectName(QStringLiteral("CopiesMenu"));
  const std::pair<QAction**, const char16_t*> items[] = {
      {&ShowCcItem, u"Копия (Cc)"},
      {&ShowBccItem, u"Скрытая копия (Bcc)"},
      {&ShowReplyToItem, u"Адрес для ответа (Reply-To)"}};
  for (const auto& [action, caption] : items) {
    *action = CopiesMenu->addAction(QString::fromUtf16(caption));
    // One QAction per item in both menus, so the single triggered connection in ConnectHandlers
    // serves both.
    PopupMenu1->addAction(*action);
  }
  ShowCcItem->setObjectName(QStringLiteral("ShowCcItem"));
  ShowBccItem->setObjectName(QStringLiteral("ShowBccItem"));
  ShowReplyToItem->setObjectName(QStringLiteral("ShowReplyToItem"));
  // A trailing action inside the recipient box's line edit; its menu opens at the box's
  // bottom-right corner.
  CopiesButton = Combo3->lineEdit()->addAction(CopiesGlyph(), QLineEdit::TrailingPosition);
  CopiesButton->setObjectName(QStringLiteral("CopiesButton"));
  CopiesButton->setToolTip(QStringLiteral("Копия, скрытая копия, адрес для ответа"));
  connect(CopiesButton, &QAction::triggered, this, [this] {
    CopiesMenu->popup(Combo3->mapToGlobal(QPoint(Combo3->width(), Combo3->height())));
  });
}

void TMainForm::ConnectClick(QToolButton* button, void (TMainForm::*handler)()) {
  // The member-function pointer is captured by value, so one helper wires every tool button
  // through Dispatch.
  connect(button, &QToolButton::clicked, this, [this, handler] { Dispatch([=, this] { (this->*handler)(); }); });
}

void TMainForm::ConnectHandlers() {
  ConnectClick(SpeedButton1, &TMainForm::SpeedButton1Click);
  ConnectClick(SpeedButton2, &TMainForm::SpeedButton2Click);
  ConnectClick(SpeedButton3, &TMainForm::SpeedButton3Click);
  ConnectClick(SpeedButton4, &TMainForm::SpeedButton4Click);
  ConnectClick(SpeedButton5, &TMainForm::SpeedButton5Click);
  ConnectClick(SpeedButton6, &TMainForm::SpeedButton6Click);
  ConnectClick(SpeedButton7, &TMainForm::SpeedButton7Click);
  ConnectClick(SpeedButton8, &TMainForm::SpeedButton8Click);
  ConnectClick(SpeedButton9, &TMainForm::SpeedButton9Click);
  ConnectClick(SpeedButton10, &TMainForm::SpeedButton10Click);
  connect(Button1, &QPushButton::clicked, this, [this] { Dispatch([this] { Button1Click(); }); });

  const std::pair<QAction*, void (TMainForm::*)()> menu[] = {
      {N1, &TMainForm::N1Click}, {N2, &TMainForm::N2Click}, {N3, &TMainForm::N3Click},
      {N4, &TMainForm::N4Click}, {N5, &TMainForm::N5Click}, {N6, &TMainForm::N6Click},
      {N7, &TMainForm::N7Click}, {AttachFilesItem, &TMainForm::AttachFilesClick},
      {FindServerItem, &TMainForm::FindServerClick},
      {ShowCcItem, &TMainForm::ShowCcClick}, {ShowBccItem, &TMainForm::ShowBccClick},
      {ShowReplyToItem, &TMainForm::ShowReplyToClick}};
  for (const auto& [action, handler] : menu) {
    // handler is copied into the capture, because a structured binding cannot be captured directly
    // before C++20.
    connect(action, &QAction::triggered, this, [this, handler = handler] {
      Dispatch([=, this] { (this->*handler)(); });
    });
  }

  const std::pair<TSortedComboBox*, void (TMainForm::*)()> boxes[] = {
      {Combo, &TMainForm::ComboSelect},   {Combo1, &TMainForm::Combo1Select},
      {Combo2, &TMainForm::Combo2Select}, {Combo3, &TMainForm::Combo3Select},
      {Combo4, &TMainForm::Combo4Select}};
  for (const auto& [box, handler] : boxes) {
    connect(box, &TSortedComboBox::Picked, this, [this, handler = handler] {
      Dispatch([=, this] { (this->*handler)(); });
    });
  }
  // The three optional rows share the list commands with the fixed rows by passing their box to
  // the generic methods.
  for (TAddressRow* row : {CcRow, BccRow, ReplyToRow}) {
    TSortedComboBox* box = &row->Box();
    connect(&row->AddButton(), &QToolButton::clicked, this,
            [this, box] { Dispatch([=, this] { AddToList(*box); }); });
    connect(&row->RemoveButton(), &QToolButton::clicked, this,
            [this, box] { Dispatch([=, this] { ClearList(*box); }); });
    connect(box, &TSortedComboBox::Picked, this,
            [this, box] { Dispatch([=, this] { TakePicked(*box); }); });
  }
  connect(oauthSend_.get(), &TOAuthSend::Finished, this, &TMainForm::OnSendFinished);
  // Sign-in progress appears through ShowStatus, in the status row or its own wrapped line.
  connect(oauthSend_.get(), &TOAuthSend::SigningIn, this, [this](const QString& text) { ShowStatus(text); });
  connect(sendRunner_.get(), &TSendRunner::FilingIncomplete, this, &TMainForm::OnFilingIncomplete);
  // The drop handler is parented to the panel, so drops on the panel area add files. Dispatch runs
  // the lambda before returning, so paths is used by reference only while it exists.
  connect(new TAttachmentDrops(Panel1), &TAttachmentDrops::FilesDropped, this,
          [this](const QStringList& paths) { Dispatch([&] { Attachments->Add(paths); }); });
}

// Returns true only when the handler finished without throwing. Any exception, EAbort included,
// gives false, and OnSendFinished relies on this to tell a sent letter from a failed one.
bool TMainForm::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const EAbort&) {
    // Silent by design.
  } catch (const Exception& error) {
    // Exception is caught before std::exception, so the framework's own message text and advice
    // are used where there are any.
    ShowError(error.Message(), ErrorAdvice(error));
  } catch (const std::exception& error) {
    ShowError(error.what(), ErrorAdvice(error));
  } catch (...) {
    // Nothing may leave a handler into the event loop.
    ShowError("Unknown error");
  }
  return false;
}

// The advice stands apart from the exact text by an empty line; each is
// converted on its own, since the message may be in the ANSI code page.
void TMainForm::ShowError(const std::string& message, const std::string& advice) {
  // Example: advice "Check the port" with message "Connection refused" shows "Check the port", an
  // empty line, then the boxed message text.
  QString text = FromMessageText(ErrorBoxText(message));
  if (!advice.empty()) text = FromUtf8(advice) + QStringLiteral("\n\n") + text;
  dialogs_->ShowError(this, ApplicationTitle(), text);
}

// ---- settings and lists ----

std::unique_ptr<FormMemory> TMainForm::MakeFormMemory() const {
  // Each call builds a fresh FormMemory. Files that failed to read are passed on to be kept
  // untouched, so a later save does not overwrite them.
  auto memory = std::make_unique<FormMemory>(FormMemory::ForProgramFolder(LocalPath(programDir_)));
  memory->KeepUntouched(unreadFiles_.Paths());
  return memory;
}

// Once, for every stored file that could not be read.
void TMainForm::ReportUnreadFiles() {
  if (!unreadFiles_.Empty()) ShowError(unreadFiles_.Notice());
}

// The order is the RememberedList index: FormClose casts i to RememberedList and
// InstallStoredLists matches lists.entries[i]. Reordering this array mixes up the stored lists.
std::array<TSortedComboBox*, 8> TMainForm::RememberedBoxes() const {
  return {Combo, Combo1, Combo2, Combo3, Combo4, &CcRow->Box(), &BccRow->Box(), &ReplyToRow->Box()};
}

// The order is the RememberedText index, and the size must equal kRememberedTextCount.
// SaveRememberedTexts finds the password and server slots by those enum values.
std::array<QWidget*, 9> TMainForm::RememberedTextControls() const {
  return {Combo, Combo1, Combo2, Combo3, Combo4, Edit3, Edit6, Edit4, Edit5};
}

void TMainForm::FormCreate() {
  const std::unique_ptr<FormMemory> memory = MakeFormMemory();
  if (const auto failure = memory->SettingsReadFailure()) {
    unreadFiles_.Add(memory->SettingsPath(), *failure);
  }
  const auto controls = RememberedTextControls();
  std::array<std::string, kRememberedTextCount> current;
  // The current texts (Edit6's "25", for one) go in as defaults, so restored[i] differs only where
  // the settings hold something.
  for (std::size_t i = 0; i < controls.size(); ++i) current[i] = ToUtf8(TextOf(controls[i]));
  const auto restored = memory->RestoreTexts(current);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    // Only changed controls are touched, so the others emit no change signal.
    if (restored[i] != current[i]) SetTextOf(controls[i], FromUtf8(restored[i]));
  }
  // Comes after the texts, because it reads Edit5 to see whether the settings already gave a
  // password.
  RestorePasswordFromKeyring();
  StartStoredListsLoad();
}

// The lists go in when they are read, or sooner where a box's items are
// needed; what could not be read, of the lists and the other files, is told then.
void TMainForm::StartStoredListsLoad() {
  listsLoad_ = std::make_unique<TStoredListsLoad>(
      FormMemory::ForProgramFolder(LocalPath(programDir_)), [this] {
        // The callback may come from the loader's side, so it is queued onto the window's thread
        // before touching any box.
        QMetaObject::invokeMethod(this, [this] { InstallStoredLists(); }, Qt::QueuedConnection);
      });
  // A box that needs its items early pulls the lists itself. Whichever call comes first installs
  // them; the later one finds listsLoad_ empty and returns.
  for (TSortedComboBox* box : RememberedBoxes()) box->SetItemsToCome([this] { InstallStoredLists(); });
}

void TMainForm::InstallStoredLists() {
  if (!listsLoad_) return;
  // Taken first, so the boxes filled below find nothing left to bring.
  const std::unique_ptr<TStoredListsLoad> load = std::move(listsLoad_);
  const auto boxes = RememberedBoxes();
  for (TSortedComboBox* box : boxes) box->SetItemsToCome({});
  Dispatch([&] {
    // Take may throw; Dispatch then shows the error, and the load object is still destroyed when
    // the function returns.
    TStoredListsLoad::Lists lists = load->Take();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      // The box's text stays as it is: not a change to the letter.
      const QSignalBlocker quiet(boxes[i]);
      // A list with no entries leaves that box's current items as they are.
      if (lists.entries[i]) boxes[i]->SetSortedItems(*lists.entries[i]);
    }
    for (const auto& [path, message] : lists.unread) unreadFiles_.Add(path, message);
  });
  // Reports what this load could not read together with what FormCreate and RestoreDraft recorded.
  ReportUnreadFiles();
}

// A password still in Quillet.ini is the latest one (it goes to the keyring
// at the next save); otherwise the keyring's, if there is one, filled in
// when the keyring answers: the window does not wait for it.
void TMainForm::RestorePasswordFromKeyring() {
  // A password already restored from the settings wins, and the keyring is not read at all.
  if (!Edit5->text().isEmpty()) return;
  // The read fills Edit5 later, unless the user has typed in it first; it must stay alive until
  // the box no longer needs it.
  passwordRead_ = std::make_unique<TKeyringPasswordRead>(Edit5);
}

// The password as Quillet.ini keeps it: nothing once the keyring holds it.
// An empty box before the keyring answered is not the user's: the keyring
// keeps what it has.
std::string TMainForm::PasswordForSettings() const {
  // Example: the box is empty and the keyring has not answered, so the settings get nothing and
  // the keyring is not written, keeping its stored password.
  if (Edit5->text().isEmpty() && passwordRead_ && !passwordRead_->Answered()) return {};
  // A password the keyring accepted is left out of Quillet.ini; any other outcome keeps it there
  // in plain text.
  if (TPasswordKeyring().Write(Edit5->text()) == TPasswordKeyring::Outcome::done) return {};
  return ToUtf8(Edit5->text());
}

void TMainForm::SaveRememberedTexts(const FormMemory& memory) {
  std::array<std::string, kRememberedTextCount> texts;
  const auto controls = RememberedTextControls();
  for (std::size_t i = 0; i < controls.size(); ++i) texts[i] = ToUtf8(TextOf(controls[i]));
  // The password slot takes the keyring-aware value instead of the box's raw text.
  texts[static_cast<std::size_t>(RememberedText::Edit5)] = PasswordForSettings();
  memory.SaveTexts(texts);
  // Records the server named in Edit3 as well as saving the texts.
  memory.RememberServer(texts[static_cast<std::size_t>(RememberedText::Edit3)]);
}

// The lists, the settings and the draft, each file on its own: every file
// that can be written is, and those that cannot are named in one question
// whether to close all the same.
bool TMainForm::FormClose() {
  // A list not yet read must not be written over, nor a file that could not be.
  InstallStoredLists();
  const std::unique_ptr<FormMemory> memory = MakeFormMemory();
  std::vector<ClosingSave> saves;
  const auto boxes = RememberedBoxes();
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    // One save per list, indexed as RememberedBoxes orders them. memory is captured by reference
    // and outlives Run, which is called below in the same scope.
    saves.push_back({[&memory, box = boxes[i], i] {
      memory->SaveList(static_cast<RememberedList>(i), ToUtf8List(box->Items()));
    }});
  }
  saves.push_back({[this, &memory] { SaveRememberedTexts(*memory); }});
  // Only the draft save is marked as keeping the letter, so the question can say whether the
  // letter itself would be lost.
  saves.push_back({[this] { draft_->Flush(); }, /*keepsLetter=*/true});
  const auto ask = [this](const std::vector<std::string>& reasons, bool letterLost) {
    // The question lists every failed file's reason, one per line, then asks whether to close
    // anyway.
    QString text = FromUtf8(CloseSaveFailedLine(reasons.size()));
    for (const std::string& reason : reasons) text += QStringLiteral("\n") + FromMessageText(ErrorBoxText(reason));
    text += QStringLiteral("\n\n") + FromUtf8(CloseAnywayQuestion(letterLost));
    return dialogs_->AskYesNo(this, ApplicationTitle(), text);
  };
  bool closing = false;
  // If Run throws, closing stays false and the window stays open.
  Dispatch([&] { closing = TClosingSaves::Run(saves, ask); });
  return closing;
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Background searches, the sign-in and the send are stopped, and the send is waited for, before
  // anything is saved, so none of them touches the form during or after the saves.
  serverSearch_->Stop();
  oauthSend_->Cancel();
  sendRunner_->CancelAndWait();
  // A refused close ignores the event and keeps the window as it was.
  if (FormClose()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // centred_ keeps a later show, after minimizing for one, from moving the window again.
  if (centred_ || screen() == nullptr) return;
  centred_ = true;
  const QRect area = screen()->availableGeometry();
  move(area.center() - QPoint(width() / 2, height() / 2));
}

// ---- send ----

LetterForm TMainForm::ReadLetterForm() {
  LetterForm form;
  form.lines = DisplayedLines(*RE1);
  form.softBreaks = SoftBreaks(*RE1);
  form.sender = ToUtf8(Combo2->Text());
  form.recipient = ToUtf8(Combo3->Text());
  form.cc = ToUtf8(CcRow->Box().Text());
  form.bcc = ToUtf8(BccRow->Box().Text());
  form.replyTo = ToUtf8(ReplyToRow->Box().Text());
  form.subject = ToUtf8(Combo4->Text());
  form.login = ToUtf8(Edit4->text());
  form.password = ToUtf8(Edit5->text());
  form.server = ToUtf8(Edit3->text());
  form.portText = ToUtf8(Edit6->text());
  // Read from the settings each time, so a flag set in the file is honoured at the next send
  // without a restart.
  form.allowPlainPassword = MakeFormMemory()->PlainPasswordAllowed(form.server);
  form.attachments = Attachments->Paths();
  return form;
}

void TMainForm::SpeedButton1Click() {
  // A second press while a send runs does nothing.
  if (sendRunner_->Busy()) return;
  // Only a focus inside this window is remembered; TakeBackActivation restores it after the send.
  focusBeforeSend_ = isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget() : nullptr;
  ShowStatus({});
  ClearFilingStatus();
  // A send pressed the moment the window appeared takes the keyring's password.
  if (passwordRead_ && Edit5->text().isEmpty()) passwordRead_->Finish();
  LetterForm form = ReadLetterForm();
  // The filing target is worked out now, from the server as typed at this moment.
  SentFiling filing = FilingFor(form.server);
  oauthSend_->Start(std::move(form), MakeFormMemory()->SettingsPath(), std::move(filing));
}

// Where the settings file says a letter sent through this server is filed.
SentFiling TMainForm::FilingFor(const std::string& server) const {
  const SentCopySettings settings(MakeFormMemory()->SettingsPath());
  SentFiling filing;
  // Servers named in the settings come first; AddFoundSentCopy adds the found server's Sent copy
  // only when none are named.
  filing.imapServers = settings.ImapServersFor(server);
  filing.recordPath = settings.RecordPath();
  AddFoundSentCopy(server, filing);
  return filing;
}

// ---- the server found from the address ----

// Typing an address with the server box empty offers the server; typing a
// server ends a search that nobody asked for.
void TMainForm::WatchForAddresses() {
  serverSearch_ = new TServerSearch(
      [this](const QString& address, const std::optional<FoundServer>& found, const QString& reason) {
        OnServerFound(address, found, reason);
      },
      this);
  serverOfferDelay_ = new QTimer(this);
  serverOfferDelay_->setSingleShot(true);
  serverOfferDelay_->setInterval(kServerOfferDelayMs);
  connect(serverOfferDelay_, &QTimer::timeout, this, [this] { OfferServerWhenEmpty(); });
  // Every change restarts the single-shot timer, so the check runs once typing pauses.
  const auto settle = [this] { serverOfferDelay_->start(); };
  connect(Combo2, &QComboBox::editTextChanged, this, settle);
  connect(Edit4, &QLineEdit::textChanged, this, settle);
  connect(Edit3, &QLineEdit::textChanged, this, [this](const QString& text) {
    // An emptied server box and an on-demand search are both left alone.
    if (text.isEmpty() || searchOnDemand_) return;
    serverSearch_->Stop();
    ShowServerOffer(false);
  });
  connect(ServerOffer, &TServerOffer::Accepted, this, [this] { FillFoundServer(); });
  connect(ServerOffer, &TServerOffer::Declined, this, [this] {
    declinedAddress_ = searchedAddress_;
    ShowServerOffer(false);
  });
}

// The sender, else the login, when it holds an address.
QString TMainForm::AddressForSearch() const {
  // The sender is tried before the login.
  for (const QString& text : {Combo2->Text().trimmed(), Edit4->text().trimmed()}) {
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    if (at > 0 && text.indexOf(QLatin1Char('.'), at + 2) > at + 1) return text;
  }
  return {};
}

void TMainForm::OfferServerWhenEmpty() {
  if (!Edit3->text().trimmed().isEmpty()) return;
  const QString address = AddressForSearch();
  // An address the user declined is not offered again until the address changes.
  if (address.isEmpty() || address == declinedAddress_) return;
  // The same address is not searched again while its search runs or its offer is showing.
  if (address == searchedAddress_ && (serverSearch_->Running() || ServerOffer->isVisible())) return;
  SearchServer(address, false);
}

void TMainForm::FindServerClick() {
  const QString address = AddressForSearch();
  if (address.isEmpty()) {
    // Offered with no accept, so the row only tells why no search started.
    ServerOffer->Offer(QStringLiteral("Нет адреса ни в «От кого», ни в «Логин»: сервер искать не по чему."),
                       false);
    ShowServerOffer(true);
    return;
  }
  SearchServer(address, true);
}

void TMainForm::SearchServer(const QString& address, bool onDemand) {
  // searchedAddress_ is what a decline records, and searchOnDemand_ decides how the result and
  // later typing in Edit3 are handled.
  searchedAddress_ = address;
  searchOnDemand_ = onDemand;
  serverSearch_->Start(address);
}

void TMainForm::OnServerFound(const QString& address, const std::optional<FoundServer>& found,
                              const QString& reason) {
  // Unasked, the offer never covers a server the user typed meanwhile.
  if (!searchOnDemand_ && !Edit3->text().trimmed().isEmpty()) return;
  // Set before any check, so a failed search also clears an earlier offer, and FillFoundServer
  // then does nothing.
  offered_ = found;
  if (found) {
    ServerOffer->Offer(QStringLiteral("%1:%2, %3, логин %4 — %5")
                           .arg(found->host, QString::number(found->port), found->security,
                                found->login, found->source),
                       true);
  } else if (searchOnDemand_) {
    ServerOffer->Offer(QStringLiteral("Для %1 сервер не найден: %2").arg(address, reason), false);
  } else {
    // An unasked search that found nothing stays silent.
    return;
  }
  ShowServerOffer(true);
}

void TMainForm::ShowServerOffer(bool shown) {
  room_->SetRowHeight(*ServerOffer, shown ? TServerOffer::kHeight : 0);
  // Once the row hides, typing in Edit3 stops searches again.
  if (!shown) searchOnDemand_ = false;
}

void TMainForm::FillFoundServer() {
  if (!offered_) return;
  // accepted_ stays after the offer hides, so a later send can file through the found Sent copy.
  accepted_ = offered_;
  // Setting Edit3 fires its watch, which hides the offer when the search was unasked. Setting
  // Edit4 restarts the offer timer, but the check then finds Edit3 filled and stops.
  Edit3->setText(offered_->host);
  Edit6->setText(QString::number(offered_->port));
  Edit4->setText(offered_->login);
  ShowServerOffer(false);
}

// A server found with the Sent copy's server beside it files there, unless
// the settings file says otherwise for it.
void TMainForm::AddFoundSentCopy(const std::string& server, SentFiling& filing) const {
  // Only when the accepted server has a Sent copy and the settings name no IMAP server for it.
  if (!accepted_ || accepted_->sentCopy.isEmpty() || !filing.imapServers.empty()) return;
  // The host must match the server being sent through exactly; a server retyped since the accept
  // gets nothing.
  if (ToUtf8(accepted_->host) != server) return;
  const std::string key = FormMemory::PlainPasswordKey(server);
  const std::string value =
      TIniFile(MakeFormMemory()->SettingsPath()).ReadString(SentCopySettings::kCopySection, key, "");
  // A non-empty value under the server's key in the copy section leaves the filing as the settings
  // set it.
  if (key.empty() || !Trim(value).empty()) return;
  if (const auto endpoint = ParseImapUrl(ToUtf8(accepted_->sentCopy))) filing.imapServers = {*endpoint};
}

// Said under «Письмо отправлено», never instead of it: the letter went. Each
// failure with its reason, whole.
void TMainForm::OnFilingIncomplete(const QString& copyFailure, const QString& recordFailure,
                                   const QString& recordWarning) {
  QStringList lines;
  if (!copyFailure.isEmpty()) lines << QStringLiteral("Копия не сохранена в «Отправленные»: ") + copyFailure;
  if (!recordFailure.isEmpty()) lines << QStringLiteral("Письмо не записано в sent.mbox: ") + recordFailure;
  if (!recordWarning.isEmpty()) lines << QStringLiteral("Письмо записано в sent.mbox, но: ") + recordWarning;
  // Up to three lines, one per kind of failure; the row opens only when there is at least one.
  SentCopyStatus->setText(lines.join(u'\n'));
  room_->FitRow(*SentCopyStatus, !lines.isEmpty());
}

void TMainForm::ClearFilingStatus() {
  SentCopyStatus->clear();
  room_->FitRow(*SentCopyStatus, false);
}

// A short word goes in the row of «Текст письма:», as it always did; one
// that does not fit there gets a wrapped line of its own under it.
void TMainForm::ShowStatus(const QString& text, const QString& tip) {
  // Measured against SendStatus's 297-pixel width. Empty text always fits, so ShowStatus({})
  // clears both places and closes the row.
  const bool fits = SendStatus->fontMetrics().horizontalAdvance(text) <= SendStatus->width();
  SendStatus->setText(fits ? text : QString());
  // The tip goes with whichever label shows the text; the other is cleared.
  SendStatus->setToolTip(fits ? PlainToolTip(tip) : QString());
  StatusLine->setText(fits ? QString() : text);
  StatusLine->setToolTip(fits ? QString() : PlainToolTip(tip));
  room_->FitRow(*StatusLine, !fits);
}

// Without a window manager nothing makes the window active again once the
// progress window (or an error box) has closed, and Ctrl+Enter would be dead
// until a click.
void TMainForm::TakeBackActivation() {
  activateWindow();
  if (focusBeforeSend_) focusBeforeSend_->setFocus(Qt::OtherFocusReason);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Every resize, including the ones the rows cause, lets room_ lay the rows and the editor out
  // again.
  room_->Place(event->size());
}

void TMainForm::OnSendFinished(std::exception_ptr failure, bool cancelled) {
  // sent is true only when there was no failure; an error is shown inside Dispatch before this
  // returns.
  const bool sent = Dispatch([this, &failure] {
    if (!failure) return;
    try {
      std::rethrow_exception(failure);
    } catch (const EQlPlainPasswordRefused& refused) {
      // Nested, so the error box still knows what kind of failure it shows.
      std::throw_with_nested(EQlException(refused.Message() + PlainPasswordHint()));
    }
  });
  // Runs whether the send failed, was cancelled or went through.
  TakeBackActivation();
  if (!sent || cancelled) return;
  // Only a send that went through and was not cancelled tells the draft the letter went.
  draft_->Sent();
  // Said in the window, with no box to dismiss.
  ShowStatus(QStringLiteral("Письмо отправлено"));
}

// ---- the draft ----

// Every box the draft keeps, by name; not the password, which stays where
// the settings keep it.
std::array<QWidget*, 11> TMainForm::DraftBoxes() const {
  // Fields are stored under each box's object name, so renaming a control's object name orphans
  // its saved value.
  return {Combo, Combo1, Combo2, Combo3, Combo4, Edit3, Edit6, Edit4,
          &CcRow->Box(), &BccRow->Box(), &ReplyToRow->Box()};
}

Draft TMainForm::CurrentDraft() const {
  Draft draft;
  for (QWidget* box : DraftBoxes()) {
    // The name and text are stored as std::string through toStdString and read back with
    // fromStdString in RestoreDraft.
    draft.fields.emplace_back(box->objectName().toStdString(), TextOf(box).toStdString());
  }
  draft.letter = RE1->toPlainText().toStdString();
  draft.attachments = Attachments->Paths();
  return draft;
}

void TMainForm::RestoreDraft() {
  std::optional<Draft> draft;
  try {
    draft = draft_->Load();
  } catch (const EFOpenError& error) {
    // A draft that cannot be opened is recorded as an unread file and reported with the others;
    // any other exception goes up to Dispatch.
    unreadFiles_.Add(draft_->Path(), error.Message());
    return;
  }
  if (!draft) return;
  for (QWidget* box : DraftBoxes()) {
    // A field missing from the draft leaves its box as the settings set it.
    if (const auto text = draft->Field(box->objectName().toStdString())) {
      SetTextOf(box, QString::fromStdString(*text));
    }
  }
  RE1->setPlainText(QString::fromStdString(draft->letter));
  RestoreAttachments(draft->attachments);
}

// A file gone since the draft was saved is left out, and the window says so.
void TMainForm::RestoreAttachments(const std::vector<std::string>& paths) {
  const QStringList gone = Attachments->Restore(paths);
  if (gone.isEmpty()) return;
  ShowStatus(TAttachmentStrip::GoneText(gone), gone.join(u'\n'));
  // Marked changed, so the draft is written again without the files that are gone.
  draft_->Changed();
}

void TMainForm::WatchForDraftChanges() {
  // Any edit clears the last status and filing report, marks the draft changed and remeasures the
  // letter.
  const auto changed = [this] {
    ShowStatus({});
    ClearFilingStatus();
    draft_->Changed();
    Attachments->MeasureSoon();
  };
  // Edit5 is not watched, which matches DraftBoxes leaving the password out.
  for (QLineEdit* edit : {Edit3, Edit6, Edit4}) connect(edit, &QLineEdit::textChanged, this, changed);
  for (TSortedComboBox* box : RememberedBoxes()) {
    connect(box, &QComboBox::editTextChanged, this, changed);
  }
  connect(RE1, &QTextEdit::textChanged, this, changed);
  connect(Attachments, &TAttachmentStrip::Changed, this, changed);
  // A failed draft save shows a short status, with the reason as its tip.
  connect(draft_, &TDraftRecorder::SaveFailed, this, [this](const QString& message) {
    ShowStatus(QStringLiteral("Черновик не сохранён"), message);
  });
}

// Where the user may allow the password in clear text for this server; the
// key is written now, so it is there to change.
std::string TMainForm::PlainPasswordHint() {
  const std::unique_ptr<FormMemory> memory = MakeFormMemory();
  const std::string server = ToUtf8(Edit3->text());
  // Remembering the server writes its key into the settings file now, so the hint points at a key
  // that exists.
  memory->RememberServer(server);
  return "\r\nTo send it in clear text all the same, set " + FormMemory::PlainPasswordKey(server) +
         "=1 in section [" + FormMemory::kPlainPasswordSection + "] of " + memory->SettingsPath() + ".";
}

void TMainForm::SpeedButton2Click() { close(); }

// ---- mail client and links ----

void TMainForm::Button1Click() {
  const std::string url =
      BuildLaunchUrl(ToUtf8(Combo3->Text()), ToUtf8(Combo->Text()), ToUtf8(Combo1->Text()),
                     ToUtf8(CcRow->Box().Text()), ToUtf8(BccRow->Box().Text()));
  // The QPointer is heap-allocated, and LaunchEnded takes ownership and frees it, on success or
  // failure.
  ShellExecReport(url.c_str(), &LaunchEnded, new QPointer<TMainForm>(this));
}

void TMainForm::N6Click() { ShellExec(AuthorSiteUrl().c_str()); }

void TMainForm::N7Click() { ShellExec(AuthorMailUrl().c_str()); }

// ---- About ----

QString TMainForm::AboutText() {
  return QStringLiteral(
      "Программа Quillet 1.0 является помощником в деле отправки Вами электронной почты. "
      "Её написали разработчики проекта Quillet. "
      "Дата её выхода: 01.02.2003. "
      "Сейчас я занимаюсь разработкой настоящей почтовой проги.");
}

// An About box titled like the N1 menu item.
void TMainForm::N1Click() { dialogs_->ShowAbout(this, QStringLiteral("О..."), AboutText()); }

// ---- letter files, font and colour ----

FileDialogSetup TMainForm::OpenDialogSetup() {
  return {{{QStringLiteral("TXT файлы"), QStringLiteral("*.txt")},
           {QStringLiteral("RTF файлы"), QStringLiteral("*.rtf")},
           {QStringLiteral("HTM файлы"), QStringLiteral("*.htm")},
           {QStringLiteral("HTML файлы"), QStringLiteral("*.html")},
           {QStringLiteral("SHTML файлы"), QStringLiteral("*.shtml")},
           {QStringLiteral("Все файлы"), QStringLiteral("*.*")}},
          QStringLiteral("txt")};
}

FileDialogSetup TMainForm::SaveDialogSetup() {
  return {{{QStringLiteral("*.html"), QStringLiteral("*.html")},
           {QStringLiteral("*.txt"), QStringLiteral("*.txt")},
           {QStringLiteral("*.rtf"), QStringLiteral("*.rtf")},
           {QStringLiteral("Любые файлы"), QStringLiteral("*.*")}},
          QStringLiteral("HTML")};
}

FileDialogSetup TMainForm::AttachDialogSetup() {
  return {{{QStringLiteral("Все файлы"), QStringLiteral("*")}}, QString()};
}

void TMainForm::AttachFilesClick() { Attachments->Add(dialogs_->AskOpenFiles(this, AttachDialogSetup())); }

void TMainForm::N2Click() {
  const FileDialogSetup setup = OpenDialogSetup();
  const std::optional<QString> chosen = dialogs_->AskOpenFile(this, setup);
  if (!chosen) return;
  // The dialog's default suffix is passed on, so a name chosen without an extension still gets
  // one.
  const std::string path = WithDefaultExtension(LocalPath(*chosen), LocalPath(setup.defaultSuffix));
  // The loaded file's text is converted to UTF-8 and its line ends to line feeds before it
  // replaces the whole editor.
  RE1->setPlainText(WithLineFeeds(FromUtf8(LetterFileText(LoadLetterFile(path)))));
}

void TMainForm::N3Click() {
  const FileDialogSetup setup = SaveDialogSetup();
  const std::optional<QString> chosen = dialogs_->AskSaveFile(this, setup);
  if (!chosen) return;
  const std::string path = WithDefaultExtension(LocalPath(*chosen), LocalPath(setup.defaultSuffix));
  QString text = RE1->toPlainText();
  // The editor's line feeds become CRLF before saving.
  text.replace(QChar(u'\n'), QStringLiteral("\r\n"));
  SaveLetterFile(path, StoredBytes(ToUtf8(text)));
}

void TMainForm::N4Click() {
  // The dialog starts from the font at the caret; the colour chosen last stays.
  const FontChoice current{RE1->currentFont(), lastFont_.color};
  const std::optional<FontChoice> choice = dialogs_->AskFont(this, current);
  if (!choice) return;
  lastFont_ = *choice;
  QTextCharFormat format;
  format.setForeground(choice->color);
  format.setFont(choice->font);
  // Applies to the selection, or to what is typed next at the caret.
  RE1->mergeCurrentCharFormat(format);
}

void TMainForm::N5Click() {
  // Starts from the last colour picked, not from the editor's current background.
  const std::optional<QColor> color = dialogs_->AskColor(this, lastColor_);
  if (!color) return;
  lastColor_ = *color;
  QPalette palette = RE1->palette();
  // The Base role is the editor's background colour.
  palette.setColor(QPalette::Base, *color);
  RE1->setPalette(palette);
}

// ---- conversions of the selection ----

void TMainForm::ReplaceSelection(const std::function<std::string(std::string_view)>& convert) {
  QTextCursor cursor = RE1->textCursor();
  if (!cursor.hasSelection()) return;
  // selectedText ends paragraphs with U+2029 rather than '\n'; the text is brought to line feeds
  // before conversion.
  const QString selection = WithLineFeeds(cursor.selectedText());
  const std::string selected = ToAnsi(selection);
  // A character the code page lacks has no ANSI byte to convert: such a
  // selection is left whole, as is one the conversion does not change.
  const std::string converted = InAnsiCodePage(ToUtf8(selection)).has_value() ? convert(selected) : selected;
  if (converted == selected) {
    // With nothing changed, the caret moves to the selection's end and the selection is dropped;
    // the text stays untouched.
    cursor.setPosition(cursor.selectionEnd());
  } else {
    // insertText replaces the selection and leaves the caret after the new text.
    cursor.insertText(WithLineFeeds(FromAnsi(converted)));
  }
  RE1->setTextCursor(cursor);
}

void TMainForm::SpeedButton9Click() { ReplaceSelection(AnsiToUtf8Bytes); }

void TMainForm::SpeedButton10Click() { ReplaceSelection(Utf8BytesToAnsi); }

// ---- list commands ----

void TMainForm::AddToList(TSortedComboBox& box) { box.AddItem(box.Text()); }

void TMainForm::ClearList(TSortedComboBox& box) { box.ClearAll(); }

// The box's text becomes the selected part of its line edit.
void TMainForm::TakePicked(TSortedComboBox& box) { box.SetText(box.lineEdit()->selectedText()); }

void TMainForm::SpeedButton3Click() { AddToList(*Combo2); }
void TMainForm::SpeedButton4Click() { AddToList(*Combo3); }
void TMainForm::SpeedButton7Click() { AddToList(*Combo4); }
void TMainForm::SpeedButton5Click() { ClearList(*Combo2); }
void TMainForm::SpeedButton6Click() { ClearList(*Combo3); }
void TMainForm::SpeedButton8Click() { ClearList(*Combo4); }
void TMainForm::ComboSelect() { TakePicked(*Combo); }
void TMainForm::Combo1Select() { TakePicked(*Combo1); }
void TMainForm::Combo2Select() { TakePicked(*Combo2); }
void TMainForm::Combo3Select() { TakePicked(*Combo3); }
void TMainForm::Combo4Select() { TakePicked(*Combo4); }
void TMainForm::ShowCcClick() { CcRow->Ask(); }
void TMainForm::ShowBccClick() { BccRow->Ask(); }
void TMainForm::ShowReplyToClick() { ReplyToRow->Ask(); }

}  // namespace quillet
