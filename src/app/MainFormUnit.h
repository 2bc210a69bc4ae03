#pragma once
// The main window: owner of the listener, memo of its start and stop lines, the five actions.
#include "app/InterfaceModeUnit.h"
#include "app/ProgramUnit.h"

#include <QIcon>
#include <QMainWindow>

#include <memory>
#include <vector>

namespace Ui {
class TMainForm;
}

namespace app {

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    /// Stops the listener once and appends the stop line; false when workers outlived the wait.
    bool StopServer();
    Ui::TMainForm* Controls() const { return ui.get(); }
    core::TInterfaceServer& Server() { return Host->Server(); }

    /// The pictures of the actions: 0 options, 1 change password, 2 about, 3 exit.
    std::vector<QIcon> ImageList;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    bool FormCloseQuery();
    void StartServer();
    void AppendMemo(const std::u16string& line);

    void OptionActionExecute();
    void TestActionExecute();
    void ChangePasswordActionExecute();
    void AboutActionExecute();
    void ExitActionExecute();

    std::unique_ptr<Ui::TMainForm> ui;
    std::unique_ptr<TInterfaceHost> Host;
    bool Stopped = false;
    bool StopComplete = true;
};

/// The one main window while it exists.
extern TMainForm* MainForm;

/// Creates the main window, shows it until it is closed, destroys it. False when workers outlived
/// the stop wait.
bool RunMainWindow();

/// The police entry routine: mode 2, the reader into its slot, the main window.
bool RunPoliceInterface(police::TBasePolice* device);
bool RunDoorlockInterface(doorlock::TBaseDoorlock* device);
bool RunMemberInterface(member::TBaseMember* device);

} // namespace app
