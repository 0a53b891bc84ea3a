#pragma once

#include <QDialog>

class NameAlertModel;
class QLineEdit;
class QPushButton;

// The alert of NameAlertModel's current name question: its title, the "이름" field, "취소" and the
// confirm button. Confirming or cancelling closes it; the model does the work.
class NameAlert final : public QDialog
{
    Q_OBJECT

public:
    NameAlert(NameAlertModel& model, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    NameAlertModel& m_model;
    QLineEdit* m_name = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
};
