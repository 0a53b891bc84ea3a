#pragma once

#include "lockscreen/WhoAmIModel.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QVBoxLayout;
class ItemStore;

// The first-run sheet: the name of the person on a new machine, or a choice among the household's
// people on another one. Only the store's state closes it: Esc and the window's close do nothing.
class WhoAmIView final : public QDialog
{
    Q_OBJECT

public:
    explicit WhoAmIView(ItemStore& vault, QWidget* parent = nullptr);

    // Closes the sheet; called when the store no longer needs it.
    void dismiss();

    QLineEdit* nameField() const { return m_name; }
    QPushButton* startButton() const { return m_start; }

public slots:
    void reject() override { }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void start();

    ItemStore& m_vault;
    WhoAmIModel m_model;
    bool m_dismissing = false;
    QLineEdit* m_name = nullptr;
    QPushButton* m_start = nullptr;
    QVBoxLayout* m_layout = nullptr;
};
