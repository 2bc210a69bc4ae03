#pragma once
// The About box: the current mode's interface, the version and the maker.
#include <QDialog>

#include <memory>

namespace Ui {
class TAboutForm;
}

namespace gui {

class TAboutForm : public QDialog {
    Q_OBJECT

public:
    /// `title`: the interface mode's title.
    explicit TAboutForm(const QString& title, QWidget* parent = nullptr);
    ~TAboutForm() override;

private:
    void FormCreate(const QString& title);

    std::unique_ptr<Ui::TAboutForm> ui;
};

} // namespace gui
