// "Define Type": a type's name, its ten labels (the tenth, the date field's,
// read-only), their masks and its icon. A new type is only filled in here;
// the caller adds it to the wallet. An existing type is named by its
// identifier and written here when OK changed it.
#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "core/UID.h"

class CDatabaseObj;
class CTypeItem;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

class CDefineTypeDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMaxTextLength = 31;
    static constexpr int kFields = 10;

    // An existing type of the wallet.
    CDefineTypeDlg(std::shared_ptr<CDatabaseObj> wallet, const CUID& type, QWidget* parent = nullptr);
    // A new type the caller owns; OK fills it in.
    CDefineTypeDlg(std::shared_ptr<CDatabaseObj> wallet, CTypeItem* newType, QWidget* parent = nullptr);

    // OK: every value is checked first (messages 261, 262, 260); only when
    // all pass does the type change. False when refused or not written.
    void OnOK();
    void OnClickIcon();
    int ChosenIcon() const { return m_nIcon; }
    // OK changed the type.
    bool Changed() const { return m_bChanged; }

    QLineEdit* NameEdit() const { return m_name; }
    QLineEdit* LabelEdit(int field) const { return m_labels[static_cast<std::size_t>(field - 1)]; }
    QCheckBox* MaskBox(int field) const { return m_masks[static_cast<std::size_t>(field - 1)]; }
    QToolButton* IconButton() const { return m_icon; }
    QPushButton* OkButton() const { return m_ok; }

private:
    void Build();
    void Load(const CTypeItem& type);
    void ShowIcon();

    std::shared_ptr<CDatabaseObj> m_wallet;
    CUID m_uid;
    CTypeItem* m_newType = nullptr;
    int m_nIcon = 0;
    bool m_bChanged = false;
    QLineEdit* m_name = nullptr;
    std::array<QLineEdit*, kFields> m_labels{};
    std::array<QCheckBox*, kFields> m_masks{};
    QToolButton* m_icon = nullptr;
    QPushButton* m_ok = nullptr;
};
