#pragma once
// The door lock test window: an operator drives the card encoder by hand.
#include <QDialog>

#include "modes/doorlock/DoorlockMessageHandlerUnit.h"

#include <memory>

namespace Ui {
class TDoorlockTestForm;
}

namespace program {
class TServices;
}

namespace doorlock {

/// The Test action: the test window over the services' encoder, owned by `owner`; nothing without one.
void ExecuteDoorlockTest(QWidget* owner, program::TServices& services);

class TDoorlockTestForm : public QDialog {
    Q_OBJECT

public:
    /// Drives `Issuer`'s device; the window is opened only when there is one.
    explicit TDoorlockTestForm(const TCardIssuer& Issuer, QWidget* parent = nullptr);
    ~TDoorlockTestForm() override;

    Ui::TDoorlockTestForm* Controls() const { return ui.get(); }

private:
    void FormCreate();
    void OpenPortBtnClick();
    void ClosePortBtnClick();
    void beepBtnClick();
    void ReadCardBtnClick();
    void EraseCardBtnClick();
    void WriteCardBtnClick();

    const TCardIssuer Issuer;
    std::unique_ptr<Ui::TDoorlockTestForm> ui;
};

} // namespace doorlock
