// The settings list of the settings view: general, sync and account. A click
// on another entry, or a key that moves to it, asks the view to show that
// entry's pane; the highlight stays on the entry whose pane shows.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class CIconListCtrl;
class CResourceImageList;
class QStandardItemModel;

class CSettingsListPane : public QWidget {
    Q_OBJECT
public:
    enum { kGeneral = 0, kSync = 1, kAccount = 2, kEntryCount = 3 };

    explicit CSettingsListPane(std::function<void(int)> showPane, QWidget* parent = nullptr);
    ~CSettingsListPane() override;

    // Marks entry `n` as the one shown.
    void SelectEntry(int n);
    int CurrentEntry() const { return m_nCurrent; }
    CIconListCtrl* List() const { return m_list; }

private:
    void OnClicked(int row);

    std::function<void(int)> m_showPane;
    std::unique_ptr<CResourceImageList> m_normal;
    std::unique_ptr<CResourceImageList> m_selected;
    QStandardItemModel* m_model;
    CIconListCtrl* m_list;
    int m_nCurrent = 0;
    bool m_bSelecting = false; // a selection the pane makes itself
};
