#pragma once
// The About box: the current mode's interface, the version and the maker.
#include <QDialog>

#include <memory>

namespace Ui {
class TAboutForm;
}

namespace app {

class TAboutForm : public QDialog {
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* parent = nullptr);
    ~TAboutForm() override;

private:
    void FormCreate();

    std::unique_ptr<Ui::TAboutForm> ui;
};

} // namespace app
