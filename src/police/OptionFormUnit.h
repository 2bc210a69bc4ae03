#pragma once
// The reader port dialog: picks one of the reader ports and stores it in Option.ini.
#include <QDialog>

#include <memory>

namespace Ui {
class TOptionForm;
}

namespace police {

class TOptionForm : public QDialog {
    Q_OBJECT

public:
    explicit TOptionForm(QWidget* parent = nullptr);
    ~TOptionForm() override;

    Ui::TOptionForm* Controls() const { return ui.get(); }

private:
    void FormCreate();
    void OKBtnClick();

    std::unique_ptr<Ui::TOptionForm> ui;
};

/// The reader driver's Configure: the dialog without an owner, shown modally, destroyed when closed.
void ExecuteOptionForm();

} // namespace police
