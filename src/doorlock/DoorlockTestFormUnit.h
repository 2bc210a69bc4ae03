#pragma once
// The door lock test window: an operator drives the card encoder by hand.
#include <QDialog>

#include <memory>

namespace Ui {
class TDoorlockTestForm;
}

namespace doorlock {

class TDoorlockTestForm : public QDialog {
    Q_OBJECT

public:
    explicit TDoorlockTestForm(QWidget* parent = nullptr);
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

    std::unique_ptr<Ui::TDoorlockTestForm> ui;
};

} // namespace doorlock
