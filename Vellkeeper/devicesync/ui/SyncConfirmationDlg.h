// What a handheld sync (or a restore from a backup) changed in the desktop
// wallet: records added, deleted and modified, with a Restore button that
// puts the wallet back as it was before.
#pragma once

#include "controls/VellDialogEx.h"
#include "devicesync/SyncMessages.h"

#include <QStringList>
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
    // What a restore from a backup did, in its own terms. Records: live
    // before it and gone after it (removed), live after it and new or
    // changed by it (restored), live before and after it and unchanged
    // (kept); so the wallet now holds restored + kept. Types and categories
    // by name.
    struct SRestoreCounts
    {
        int recordsBefore = 0;
        int recordsRemoved = 0;
        int recordsRestored = 0;
        int recordsKept = 0;
        QStringList typesAdded, typesRemoved, categoriesAdded, categoriesRemoved;
        bool ChangedAnything() const
        {
            return recordsRemoved || recordsRestored || !typesAdded.isEmpty() || !typesRemoved.isEmpty() ||
                   !categoriesAdded.isEmpty() || !categoriesRemoved.isEmpty();
        }
    };
    // The summary of a restore from a backup: its Restore puts back the
    // records from before it.
    void SayRestoreFromBackup(const SRestoreCounts& counts);
    // After SayRestoreFromBackup, for a backup restored in the cloud account:
    // the account holds it too, and another backup is the way back.
    void SayRestoredInAccount();
    QString ScopeText() const;
    QString ItemsText() const;
    QString CountLabel(int row) const;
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
    QLabel* m_items;
    QPushButton* m_restore;
    QPushButton* m_done;
    bool m_restored = false;
};
