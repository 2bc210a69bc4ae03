#include "gui/MainFormUnit.h"

#include "core/DateTimeUnit.h"
#include "gui/AboutFormUnit.h"
#include "gui/ChangePasswordFormUnit.h"
#include "gui/CheckPasswordFormUnit.h"
#include "gui/ModeWindowsUnit.h"
#include "gui/UiMessageBoxUnit.h"
#include "gui/UiTextUnit.h"
#include "program/ModeTableUnit.h"
#include "program/ServicesUnit.h"
#include "ui_MainFormUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace gui {

TMainForm::TMainForm(const program::TModeDescriptor& mode, std::shared_ptr<program::TServices> services,
                     QWidget* parent)
    : QMainWindow(parent), Mode(mode), Services(std::move(services)), ui(std::make_unique<Ui::TMainForm>()) {
    ui->setupUi(this);
    Host = std::make_unique<program::TInterfaceHost>(
        Mode, Services, [this](const std::u16string& line) { AppendMemo(line); });
    QStyle* style = this->style();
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
    connect(ui->ExitAction, &QAction::triggered, this, [this] { ExitActionExecute(); });
    FormCreate();
}

TMainForm::~TMainForm() {
    StopServer();
}

void TMainForm::FormCreate() {
    core::SetProcessFormats();
    const QString title = FromUtf16(Mode.Title);
    SetApplicationTitle(title);
    setWindowTitle(title);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    StartServer();
}

void TMainForm::StartServer() {
    if (std::optional<std::string> error = Host->StartServer())
        ShowError(this, FromAnsi(*error));
}

bool TMainForm::StopServer() {
    if (Stopped)
        return StopComplete;
    Stopped = true;
    StopComplete = Host->StopServer();
    if (!StopComplete)
        ShowError(nullptr, FromAnsi(program::StopTimeoutMessage()));
    return StopComplete;
}

void TMainForm::AppendMemo(const std::u16string& line) {
    ui->InfoMemo->appendPlainText(FromUtf16(line));
}

bool TMainForm::FormCloseQuery() {
    return CheckPassword(this, *Services->Options);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

void TMainForm::OptionActionExecute() {
    if (!CheckPassword(this, *Services->Options))
        return;
    if (Services->Device)
        Services->Device->Configure();
}

void TMainForm::TestActionExecute() {
    if (const TModeWindows* windows = FindModeWindows(Mode.Name))
        windows->Test(this, *Services);
}

void TMainForm::ChangePasswordActionExecute() {
    if (!CheckPassword(this, *Services->Options))
        return;
    ChangePassword(this, *Services->Options);
}

void TMainForm::AboutActionExecute() {
    // No owner: the About box is centred on the screen, not over the main window.
    TAboutForm form(FromUtf16(Mode.Title));
    form.exec();
}

void TMainForm::ExitActionExecute() {
    close();
}

#ifndef _WIN32
namespace {

// Written by the signal handler, read by the event loop; open for the rest of the process, so that a
// late signal never writes to a descriptor that has been reused.
int StopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(StopPipe[1], &byte, 1);
}

/// SIGINT and SIGTERM end the window's run as closing it does, without the password: the listener
/// then stops in the normal order. A signal handler may call nothing of Qt, hence the pipe.
std::unique_ptr<QSocketNotifier> StopOnSignals() {
    if (StopPipe[0] < 0 && ::pipe2(StopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(StopPipe[0], QSocketNotifier::Read);
    // exit(), not quit(): quit() would close the window first, and closing it asks for the password.
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] { QCoreApplication::exit(0); });
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return notifier;
}

} // namespace
#endif

bool RunMainWindow(const program::TModeDescriptor& mode,
                   const std::shared_ptr<program::TServices>& services) {
#ifndef _WIN32
    // Before the listener starts: a signal from then on stops it in order (once the loop runs).
    const std::unique_ptr<QSocketNotifier> stopNotifier = StopOnSignals();
#endif
    auto form = std::make_unique<TMainForm>(mode, services);
    form->show();
    QApplication::exec();
    bool complete = form->StopServer();
    form.reset();
    return complete;
}

} // namespace gui
