#pragma once
// The main window: owner of the listener, memo of its start and stop lines, the five actions.
#include "program/InterfaceHostUnit.h"

#include <QIcon>
#include <QMainWindow>

#include <memory>
#include <vector>

namespace Ui {
class TMainForm;
}

namespace program {
class TServices;
struct TModeDescriptor;
} // namespace program

namespace gui {

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    /// Starts the listener of `mode` over `services` at once.
    TMainForm(const program::TModeDescriptor& mode, std::shared_ptr<program::TServices> services,
              QWidget* parent = nullptr);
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

    const program::TModeDescriptor& Mode;
    const std::shared_ptr<program::TServices> Services;
    std::unique_ptr<Ui::TMainForm> ui;
    std::unique_ptr<program::TInterfaceHost> Host;
    bool Stopped = false;
    bool StopComplete = true;
};

/// Creates the main window of `mode`, shows it until it is closed, destroys it. False when workers
/// outlived the stop wait.
bool RunMainWindow(const program::TModeDescriptor& mode, const std::shared_ptr<program::TServices>& services);

} // namespace gui
