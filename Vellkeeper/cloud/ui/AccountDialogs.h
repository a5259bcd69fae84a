// The account's small dialogs: the activation reminder shown while the
// account's address is not confirmed, and the offer to switch to cloud sync
// before the dashboard is shown without it.
#pragma once

#include <functional>

#include "controls/VellDialogEx.h"

class QLabel;
class CColorBGButton;

class CActivateDlg : public CVellDialogEx {
    Q_OBJECT
public:
    explicit CActivateDlg(QWidget* parent = nullptr);

    CColorBGButton* ActivatedButton() const { return m_activated; }
    CColorBGButton* ResendButton() const { return m_resend; }
    CColorBGButton* ChangeEmailButton() const { return m_changeEmail; }

    // The main window's cloud login, started once the address is confirmed.
    static void SetCloudLogin(std::function<void()> login);

public slots:
    void OnActivated();

private:
    void SetButtonsEnabled(bool enabled);

    QLabel* m_text;
    CColorBGButton* m_activated;
    CColorBGButton* m_resend;
    CColorBGButton* m_changeEmail;
};

class CSwitchToCloudDlg : public CVellDialogEx {
    Q_OBJECT
public:
    static constexpr int kSwitch = 1098;
    static constexpr int kLimited = 1092;

    explicit CSwitchToCloudDlg(QWidget* parent = nullptr);
};
