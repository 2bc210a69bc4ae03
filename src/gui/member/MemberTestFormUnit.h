#pragma once
// The member card test window: drives the member card device by hand, one button per operation.
#include <QDialog>

#include <cstdint>
#include <memory>

namespace Ui {
class TMemberTestForm;
}

namespace program {
class TServices;
}

namespace member {

/// The Test action: the test window over the services' device, without an owner; nothing without one.
void ExecuteMemberTest(QWidget* owner, program::TServices& services);

class TBaseMember;

class TMemberTestForm : public QDialog {
    Q_OBJECT

public:
    explicit TMemberTestForm(TBaseMember& Device, QWidget* parent = nullptr);
    ~TMemberTestForm() override;

    Ui::TMemberTestForm* Controls() const { return ui.get(); }

private:
    void OpenPortBtnClick();
    void ClosePortBtnClick();
    void ReadCardBtnClick();
    void WriteCardBtnClick();
    void beepBtnClick();

    /// -1 for exactly the hotel's own card text in ChannelCmb, 11 for anything else.
    std::int32_t CardType() const;
    /// Runs a button's handler; an error it raises is shown in the error box and the window stays.
    void Guarded(void (TMemberTestForm::*handler)());

    TBaseMember& Device;
    std::unique_ptr<Ui::TMemberTestForm> ui;
};

} // namespace member
