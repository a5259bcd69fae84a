// The navigation pane: the left column of the main window. Eight entries
// (the views, two editors, help and lock) above two small status pages, the
// account page and the sync status page. The list always shows the entry of
// the view that is on the right.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class CIconListBox;
class CResourceImageList;
class CSyncInfoView;

class CAnchorPane : public QWidget {
    Q_OBJECT
public:
    enum EEntry {
        kEntryRecords = 0,
        kEntryDashboard = 1,
        kEntryBackups = 2,
        kEntrySettings = 3,
        kEntryEditCategories = 4,
        kEntryEditTypes = 5,
        kEntryHelp = 6,
        kEntryLock = 7,
    };
    static constexpr int kEntryCount = 8;
    // The width the column is created with; a resize to exactly this width
    // is not remembered.
    static constexpr int kCreatedWidth = 130;

    // The account page belongs to the cloud views; the program installs a
    // maker for it at start-up. Without one the pane shows an empty page.
    // The page may offer a slot "UpdateAccountInfo()".
    using PageFactory = std::function<QWidget*(QWidget* parent)>;
    static void SetAccountPageFactory(PageFactory factory);

    explicit CAnchorPane(QWidget* parent = nullptr);
    ~CAnchorPane() override;

    void InitEntries();
    void SelectCurrentView();
    int GetCurrentView() const { return m_nCurrentView; }
    void SetCurrentView(int view) { m_nCurrentView = view; }
    int GetMinHeight() const;
    // Every entry whole.
    int GetMinWidth() const;

    void UpdateAccountInfo();
    void ShowSynchronizing();
    void UpdateLastSyncTime();

    CIconListBox* List() const { return m_list; }
    QWidget* AccountPage() const { return m_accountPage; }
    CSyncInfoView* SyncInfoPage() const { return m_syncPage; }

signals:
    // An entry was picked (its index); the frame runs its action.
    void entryActivated(int entry);
    // The column got a width other than the one it was created with.
    void widthChanged(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnSelChange(int row);
    void OnPressed(int row);
    // Runs the entry's action once the click that picked it is over, then
    // puts the highlight back on the view that is shown.
    void QueueActivation(int entry);

    CIconListBox* m_list;
    std::unique_ptr<CResourceImageList> m_normalImages;
    std::unique_ptr<CResourceImageList> m_selectedImages;
    QWidget* m_accountPage;
    CSyncInfoView* m_syncPage;
    int m_nCurrentView = 0;
    bool m_bSelecting = false;
    // A changed row has queued its action; the press that changed it must
    // not queue it again.
    bool m_bActivationQueued = false;
};
