#pragma once
// The reader port dialog: picks one of the reader ports and stores it in Option.ini.
#include <QDialog>

#include <memory>

namespace Ui {
class TOptionForm;
}

namespace police {

class TOption;

class TOptionForm : public QDialog {
    Q_OBJECT

public:
    explicit TOptionForm(TOption& option, QWidget* parent = nullptr);
    ~TOptionForm() override;

    Ui::TOptionForm* Controls() const { return ui.get(); }

private:
    void FormCreate();
    void OKBtnClick();

    TOption& Option;
    std::unique_ptr<Ui::TOptionForm> ui;
};

/// The reader driver's Configure: the dialog without an owner, shown modally, destroyed when closed.
void ExecuteOptionForm(TOption& option);

} // namespace police
