// The user's side of secure sharing: the receiver and share password before
// records are sent, the alert that shares wait, the list of waiting shares
// with their import or refusal, and the password of one share.
#pragma once

#include <QDialog>

#include <vector>

#include "cloud/SharePayload.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class CColorBGButton;
class CMyListBox;

class GetShareInfoDlg : public QDialog {
    Q_OBJECT
public:
    // Scope choices: every record listed, the current view, the checked ones.
    enum { kShareAll = 0, kShareView = 1, kShareSelected = 2 };

    // scopeMode hides the scope choice (the records are already chosen).
    GetShareInfoDlg(bool scopeMode, QWidget* parent = nullptr);

    QString Email() const;
    QString Password() const;
    int Scope() const;
    bool SendPassword() const;

    QLineEdit* EmailEdit() const { return m_email; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QLineEdit* ConfirmEdit() const { return m_confirm; }
    QCheckBox* SendPasswordCheck() const { return m_sendPassword; }
    CColorBGButton* ShareButton() const { return m_share; }

public slots:
    void OnShare();

private:
    QLineEdit* m_email;
    QLineEdit* m_password;
    QLineEdit* m_confirm;
    QCheckBox* m_sendPassword;
    QButtonGroup* m_scope;
    QLabel* m_offline;
    CColorBGButton* m_share;
};

// Accepted means "Import now".
class CSharedRecordsAlert : public QDialog {
    Q_OBJECT
public:
    explicit CSharedRecordsAlert(QWidget* parent = nullptr);
    CColorBGButton* ImportNowButton() const { return m_importNow; }

private:
    CColorBGButton* m_importNow;
};

class CSharePasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSharePasswordDlg(QWidget* parent = nullptr);
    QString GetPassword() const;
    QLineEdit* PasswordEdit() const { return m_password; }

private:
    QLineEdit* m_password;
};

class CSharedSummaryDlg : public QDialog {
    Q_OBJECT
public:
    // The shares belong to the caller and outlive the dialog.
    CSharedSummaryDlg(const std::vector<SharedRecordSummary>& shares, QWidget* parent = nullptr);

    // Records of a share were stored: the caller syncs and refreshes.
    bool Received() const { return m_received; }

    CMyListBox* SharesList() const { return m_shares; }
    QListWidget* TitlesList() const { return m_titles; }
    QPushButton* ImportNowButton() const { return m_importNow; }
    QPushButton* ImportLaterButton() const { return m_importLater; }
    QPushButton* DontImportButton() const { return m_dontImport; }

public slots:
    void OnImportNow();
    void OnDontImport();

private:
    void ShowTitles();
    const SharedRecordSummary* Selected() const;
    // Takes the selected entry out; closes the dialog when none is left.
    void RemoveSelected();

    const std::vector<SharedRecordSummary>& m_shareData;
    CMyListBox* m_shares;
    QListWidget* m_titles;
    QPushButton* m_importNow;
    QPushButton* m_importLater;
    QPushButton* m_dontImport;
    bool m_received = false;
};
