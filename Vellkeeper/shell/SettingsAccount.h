// The account settings pane: the account's e-mail and sync method, password
// change, offline mode and log-out.
#pragma once

#include <QWidget>

#include <functional>

class CMainFrame;
class QLabel;
class QPushButton;

class CSettingsAccount : public QWidget {
    Q_OBJECT
public:
    // `showSyncPane` shows the sync settings (the "Change Sync" link).
    CSettingsAccount(CMainFrame& frame, std::function<void()> showSyncPane, QWidget* parent = nullptr);

    QLabel* Email() const { return m_email; }
    QLabel* SyncText() const { return m_sync; }
    QPushButton* ChangeEmail() const { return m_changeEmail; }
    QPushButton* ChangePassword() const { return m_changePassword; }
    QPushButton* ChangeSync() const { return m_changeSync; }
    QPushButton* Logout() const { return m_logout; }
    QLabel* OfflineState() const { return m_offlineState; }
    QPushButton* OfflineToggle() const { return m_offlineToggle; }

    void RefreshOfflineMode();

private:
    void OnChangePassword();
    void OnOfflineToggle();

    CMainFrame& m_frame;
    std::function<void()> m_showSyncPane;
    QLabel* m_email;
    QLabel* m_sync;
    QPushButton* m_changeEmail;
    QPushButton* m_changePassword;
    QPushButton* m_changeSync;
    QPushButton* m_logout;
    QWidget* m_offlineRow;
    QLabel* m_offlineState;
    QPushButton* m_offlineToggle;
};
