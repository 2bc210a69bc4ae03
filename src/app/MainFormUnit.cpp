/*
 * The main window builds the interface host with its memo as the line sink, starts the listener as
 * it is constructed, and stops it once, from RunMainWindow after the event loop ends or else from
 * the destructor. Options and password changes ask for the administrator password first, as does
 * closing the window. The Run…Interface routines set the mode and device slot before the window
 * exists, which FormCreate relies on because it reads the mode for the title and the listener.
 */
#include "app/MainFormUnit.h"

#include "app/AboutFormUnit.h"
#include "app/ChangePasswordFormUnit.h"
#include "app/CheckPasswordFormUnit.h"
#include "app/ProgramUnit.h"
#include "app/UiMessageBoxUnit.h"
#include "app/UiTextUnit.h"
#include "core/DateTimeUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockTestFormUnit.h"
#include "member/BaseMemberUnit.h"
#include "member/MemberTestFormUnit.h"
#include "police/BasePoliceUnit.h"
#include "ui_MainFormUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QStyle>

namespace app {

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::TMainForm>()) {
    ui->setupUi(this);
    // The handlers only hold the memo; they never touch it.
    Host = std::make_unique<TInterfaceHost>([this](const std::u16string& line) { AppendMemo(line); },
                                            ui->InfoMemo);
    QStyle* style = this->style();
    // The four icons come from the current style, in the order the header lists, and the lines
    // below index them by that order.
    ImageList = {style->standardIcon(QStyle::SP_FileDialogDetailedView),
                 style->standardIcon(QStyle::SP_DialogResetButton),
                 style->standardIcon(QStyle::SP_MessageBoxInformation),
                 style->standardIcon(QStyle::SP_DialogCloseButton)};
    ui->OptionAction->setIcon(ImageList[0]);
    ui->ChangePasswordAction->setIcon(ImageList[1]);
    ui->AboutAction->setIcon(ImageList[2]);
    ui->ExitAction->setIcon(ImageList[3]);
    connect(ui->OptionAction, &QAction::triggered, this,
            [this] { RunAction(this, [this] { OptionActionExecute(); }); });
    connect(ui->TestAction, &QAction::triggered, this,
            [this] { RunAction(this, [this] { TestActionExecute(); }); });
    connect(ui->ChangePasswordAction, &QAction::triggered, this,
            [this] { RunAction(this, [this] { ChangePasswordActionExecute(); }); });
    connect(ui->AboutAction, &QAction::triggered, this,
            [this] { RunAction(this, [this] { AboutActionExecute(); }); });
    // Exit is not wrapped in RunAction; close() goes through closeEvent, so leaving this way also
    // asks for the password.
    connect(ui->ExitAction, &QAction::triggered, this, [this] { ExitActionExecute(); });
    FormCreate();
}

// After RunMainWindow has stopped the server, this call only returns the stored result.
TMainForm::~TMainForm() {
    StopServer();
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::FormCreate() {
    core::SetProcessFormats();
    const QString title = FromUtf16(ModeTitle(InterfaceMode));
    if (!title.isEmpty()) {
        SetApplicationTitle(title);
        setWindowTitle(title);
    }
    // Moves the window so its centre meets the centre of the screen's free area.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // A start failure is shown in a message box, but the window stays open.
    StartServer();
}

void TMainForm::StartServer() {
    if (std::optional<std::string> error = Host->StartServer())
        ShowError(this, FromAnsi(*error));
}

// Stopped makes later calls return the first result without stopping again or rewriting the stop
// line; StopComplete starts true.
bool TMainForm::StopServer() {
    if (Stopped)
        return StopComplete;
    Stopped = true;
    StopComplete = Host->StopServer();
    if (!StopComplete)
        ShowError(nullptr, FromAnsi(StopTimeoutMessage()));
    return StopComplete;
}

void TMainForm::AppendMemo(const std::u16string& line) {
    ui->InfoMemo->appendPlainText(FromUtf16(line));
}

bool TMainForm::FormCloseQuery() {
    return CheckPassword(this);
}

// A refused or cancelled password ignores the event and the window stays open.
void TMainForm::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

void TMainForm::OptionActionExecute() {
    if (!CheckPassword(this))
        return;
    // The device slot of the current mode is configured only after the password, and an empty slot
    // does nothing.
    switch (InterfaceMode) {
    case DoorlockMode:
        if (doorlock::DoorlockDevice)
            doorlock::DoorlockDevice->Configure();
        break;
    case PoliceMode:
        if (police::PoliceDevice)
            police::PoliceDevice->Configure();
        break;
    case MemberMode:
        if (member::MemberDevice)
            member::MemberDevice->Configure();
        break;
    default:
        break;
    }
}

// Unlike options, the test needs no password; the police case reads a card and shows the guest as
// XML in a message.
void TMainForm::TestActionExecute() {
    switch (InterfaceMode) {
    case DoorlockMode:
        if (doorlock::DoorlockDevice) {
            doorlock::TDoorlockTestForm form(this);
            form.exec();
        }
        break;
    case PoliceMode:
        if (police::PoliceDevice) {
            // A failed read has already been logged by the reader; nothing to show.
            if (std::unique_ptr<police::TGuest> guest = police::PoliceDevice->ReadCard())
                ShowSimpleMessage(this, FromAnsi(police::GuestToXml(*guest)));
        }
        break;
    case MemberMode:
        if (member::MemberDevice) {
            // The member test form has no owner, unlike the door lock one.
            member::TMemberTestForm form;
            form.exec();
        }
        break;
    default:
        break;
    }
}

void TMainForm::ChangePasswordActionExecute() {
    if (!CheckPassword(this))
        return;
    ChangePassword(this);
}

void TMainForm::AboutActionExecute() {
    // No owner: the About box is centred on the screen, not over the main window.
    TAboutForm form;
    form.exec();
}

void TMainForm::ExitActionExecute() {
    close();
}

// MainForm points at the window only while it lives; StopServer runs before reset so its result is
// returned, and the destructor's call then reuses it.
bool RunMainWindow() {
    auto form = std::make_unique<TMainForm>();
    MainForm = form.get();
    form->show();
    QApplication::exec();
    bool complete = form->StopServer();
    form.reset();
    return complete;
}

// A null device keeps whatever the slot already held.
bool RunPoliceInterface(police::TBasePolice* device) {
    EnterPoliceInterface(device);
    return RunMainWindow();
}

bool RunDoorlockInterface(doorlock::TBaseDoorlock* device) {
    EnterDoorlockInterface(device);
    return RunMainWindow();
}

bool RunMemberInterface(member::TBaseMember* device) {
    EnterMemberInterface(device);
    return RunMainWindow();
}

} // namespace app
