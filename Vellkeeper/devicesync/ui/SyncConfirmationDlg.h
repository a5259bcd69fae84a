// What a handheld sync (or a restore from a backup) changed in the desktop
// wallet: records added, deleted and modified, with a Restore button that
// puts the wallet back as it was before.
#pragma once

#include "controls/VellDialogEx.h"
#include "devicesync/SyncMessages.h"

#include <functional>

class QLabel;
class QPushButton;

class CSyncConfirmationDlg : public CVellDialogEx {
    Q_OBJECT
public:
    // restore: puts the wallet back; true when it did. Without one the
    // dialog offers no Restore. handheld: which handheld the sync was with
    // (empty: not said).
    CSyncConfirmationDlg(const vk::msg::SSyncCounts& counts, std::function<bool()> restore,
                         QWidget* owner = nullptr);
    CSyncConfirmationDlg(const vk::msg::SSyncCounts& counts, const QString& handheld, std::function<bool()> restore,
                         QWidget* owner = nullptr);
    // The same summary for a restore from a backup, which replaced the
    // wallet's records: its Restore puts back the records from before it.
    void SayRestoreFromBackup();
    // The summary of "Desktop Overwrites Device": the counts are what the
    // handheld's records became, and its Restore asks for them to go back at
    // the handheld's next sync.
    void SayHandheldReplaced();
    QString HandheldText() const;
    QString NoteText() const;

    bool IsRestored() const { return m_restored; }
    QString CountText(int row) const;
    QPushButton* RestoreButton() const { return m_restore; }
    QPushButton* DoneButton() const { return m_done; }

private:
    void OnRestore();

    std::function<bool()> m_restoreAction;
    QLabel* m_heading;
    QLabel* m_scope;
    QLabel* m_labels[3];
    QLabel* m_counts[3];
    QLabel* m_handheld;
    QLabel* m_note;
    QPushButton* m_restore;
    QPushButton* m_done;
    bool m_restored = false;
};
