// "Define Category": asks for the name of a new or renamed category.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

class CDefineCategoryDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMaxNameLength = 31;

    explicit CDefineCategoryDlg(QWidget* parent = nullptr);

    // Preset before the dialog runs; the entered name after OK.
    void SetName(const QString& name);
    QString GetName() const { return m_name; }

    QLineEdit* NameEdit() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }

    // OK: an empty name, tags or "Unfiled" (any case) are refused with their
    // messages and the dialog stays open. Other categories' names are not
    // compared: two categories may share a name.
    void OnOK();

private:
    QString m_name;
    QLineEdit* m_edit;
    QPushButton* m_ok;
};
