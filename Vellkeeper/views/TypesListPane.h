// The left column of the types view: a search box over the wallet's types
// and the list of them (or of those whose name holds the search text). Rows
// name their type by identifier; the pane asks for a type to be shown with
// typeChosen (a click, a key, a search, a refill), and the null identifier
// asks for a new one. The details pane's type is the view's one current
// type: the view puts the highlight on it (HighlightType).
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "core/UID.h"

class CDatabaseObj;
class CIconListCtrl;
class CResourceImageList;
class CSearchEdit;
class QPushButton;
class QStandardItemModel;

class CTypesListPane : public QWidget
{
    Q_OBJECT
public:
    explicit CTypesListPane(std::shared_ptr<CDatabaseObj> wallet, QWidget* parent = nullptr);

    void SetIcons(const CResourceImageList* icons);
    // Rebuilds the rows from the wallet and the search text; without a
    // search, the remembered type's row is selected and shown.
    void FillList();
    // The search emptied, the list refilled and its first type shown.
    void ResetList();
    // The selected type is marked deleted, its records left without a type,
    // and the change uploaded. False when nothing was selected or written.
    bool DeleteSelectedType();
    // The same for this type (the one the details pane shows).
    bool DeleteType(const CUID& type);
    // The highlight on this type's row, or on none when it is not listed.
    void HighlightType(const CUID& type);
    // The rows (and the count the empty search box shows) made anew, the
    // selection kept; nothing is shown.
    void RefreshRows();
    // Remember this type and refill (after a save).
    void RefillAndSelect(const CUID& type);

    CUID SelectedType() const;
    const std::vector<CUID>& Rows() const { return m_rows; }
    void FocusSearchBox();
    void OnClickRow(int row);

    CSearchEdit* SearchBox() const { return m_search; }
    CIconListCtrl* ListCtrl() const { return m_list; }
    QPushButton* AddButton() const { return m_add; }

signals:
    void typeChosen(const CUID& type);
    void changed();

private:
    std::vector<CUID> CollectRows() const;
    void OnSearchTextChanged();
    void SetRows(std::vector<CUID> rows);
    void SelectRow(int row);

    std::shared_ptr<CDatabaseObj> m_wallet;
    CSearchEdit* m_search;
    CIconListCtrl* m_list;
    QStandardItemModel* m_model;
    QPushButton* m_add;
    std::vector<CUID> m_rows;
    CUID m_remembered;
    int m_nRememberedRow = 0;
    bool m_bResetting = false;
    bool m_bSelecting = false; // a selection the pane makes itself
};
