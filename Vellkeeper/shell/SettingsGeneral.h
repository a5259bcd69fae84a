// The general settings pane: application, security, web-login, password
// generator and automatic backup settings, the display font and the folders
// in use. Every value is read from the preferences when the pane is made and
// written back the moment the user changes it.
#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CSettingsGeneral : public QWidget {
    Q_OBJECT
public:
    // `startBackup` starts the automatic backup worker at once.
    explicit CSettingsGeneral(std::function<void()> startBackup, QWidget* parent = nullptr);

    // The controls, by what they set (for the window's tests).
    QCheckBox* RunAtStartup() const { return m_runAtStartup; }
    QCheckBox* LockSound() const { return m_lockSound; }
    QCheckBox* ClearClipboard() const { return m_clearClipboard; }
    QCheckBox* ClearFilters() const { return m_clearFilters; }
    QLineEdit* AutoLockMinutes() const { return m_autoLock; }
    QCheckBox* AutoFill() const { return m_autoFill; }
    QCheckBox* AutoSubmit() const { return m_autoSubmit; }
    QLineEdit* GeneratorLength() const { return m_length; }
    QCheckBox* CharClass(int bit) const { return m_classes[bit]; }
    QCheckBox* AutoBackup() const { return m_autoBackup; }
    QLineEdit* BackupDays() const { return m_backupDays; }
    QWidget* BackupGroup() const { return m_backupGroup; }
    QLineEdit* FontBox() const { return m_fontBox; }
    QPushButton* FontButton() const { return m_fontButton; }
    QCheckBox* CompactView() const { return m_compact; }
    QLineEdit* DataFolder() const { return m_dataFolder; }
    QLineEdit* BackupFolder() const { return m_backupFolder; }
    QPushButton* DataFolderButton() const { return m_dataBrowse; }
    QPushButton* BackupFolderButton() const { return m_backupBrowse; }

    // The folder picked for the data or the backups: the move, and what the
    // user is told when it cannot be made.
    void MoveDataFolderTo(const QString& chosen);
    void MoveBackupFolderTo(const QString& chosen);

    // "Face, size" of the stored display font as the box shows it at start.
    static QString StoredFontText();

private:
    void StoreAutoLock();
    void StoreLength();
    void StoreClasses(QCheckBox* clicked);
    void StoreBackupDays();
    void OnAutoBackup(bool on);
    void OnFontButton();
    void ShowFolders();

    std::function<void()> m_startBackup;
    QCheckBox* m_runAtStartup;
    QCheckBox* m_lockSound;
    QCheckBox* m_clearClipboard;
    QCheckBox* m_clearFilters;
    QLineEdit* m_autoLock;
    QCheckBox* m_autoFill;
    QCheckBox* m_autoSubmit;
    QLineEdit* m_length;
    QCheckBox* m_classes[4];
    QCheckBox* m_autoBackup;
    QLineEdit* m_backupDays;
    QWidget* m_backupGroup;
    QWidget* m_backupEveryRow;
    QLineEdit* m_fontBox;
    QPushButton* m_fontButton;
    QCheckBox* m_compact;
    QLineEdit* m_dataFolder;
    QLineEdit* m_backupFolder;
    QPushButton* m_dataBrowse;
    QPushButton* m_backupBrowse;
};
