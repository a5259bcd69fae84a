// "Edit Categories" (or "Edit Types"): the wallet's categories or types in a
// sorted list, with New, Edit and Delete. Every change is written at once and
// followed by a background upload. Entries name their item by identifier,
// so a sync that changes the lists meanwhile never leaves one dangling.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "core/UID.h"

class CDatabaseObj;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class CEditItemsDlg : public QDialog
{
    Q_OBJECT
public:
    // listType: CBaseItem::kListCategories or kListTypes.
    CEditItemsDlg(std::shared_ptr<CDatabaseObj> wallet, int listType, QWidget* parent = nullptr);

    // Runs after every change that was written (the frame's background
    // upload).
    void SetStartSync(std::function<void()> startSync) { m_startSync = std::move(startSync); }

    void OnNew();
    void OnEdit();
    void OnDelete();
    // Something was written since the dialog opened.
    bool Changed() const { return m_bChanged; }

    QListWidget* List() const { return m_list; }
    QLabel* CountLabel() const { return m_count; }
    QPushButton* NewButton() const { return m_new; }
    QPushButton* EditButton() const { return m_edit; }
    QPushButton* DeleteButton() const { return m_delete; }
    QPushButton* DoneButton() const { return m_done; }

private:
    bool IsCategories() const;
    void Fill();
    QListWidgetItem* AddEntry(const QString& name, const CUID& uid);
    CUID SelectedUid() const;
    void UpdateButtons();
    void UpdateCount();
    void Written();

    std::shared_ptr<CDatabaseObj> m_wallet;
    int m_nListType;
    std::function<void()> m_startSync;
    bool m_bChanged = false;
    QListWidget* m_list;
    QLabel* m_count;
    QPushButton* m_new;
    QPushButton* m_edit;
    QPushButton* m_delete;
    QPushButton* m_done;
};
