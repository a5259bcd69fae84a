// "Unlock Vellkeeper": the sheet between the user and the wallet, with a text
// page and a pattern page. It ends accepted once a page unlocked, rejected on
// its Cancel, and with kEndProgram when the local data was wiped (the program
// is ending), or kRestart when the wallet is to be set aside at the program's
// restart. A cancelled password update leaves it open.
#pragma once

#include "controls/VellDialogEx.h"
#include "views/UnlockAttempt.h"

class QTabWidget;
class CColorBGButton;
class CTextUnlockPage;
class CPatternUnlockPage;

class CUnlockDlg : public CVellDialogEx {
    Q_OBJECT
public:
    static constexpr int kEndProgram = 3;
    static constexpr int kRestart = 5;

    explicit CUnlockDlg(QWidget* parent = nullptr, int page = 0);

    CTextUnlockPage* TextPage() const { return m_textPage; }
    CPatternUnlockPage* PatternPage() const { return m_patternPage; }
    QTabWidget* Tabs() const { return m_tabs; }
    CColorBGButton* OkButton() const { return m_ok; }
    CColorBGButton* CancelButton() const { return m_cancel; }

    // The sheet of a lock (Lock Now or the auto-lock): leaving it without
    // unlocking ends the program, which it says first.
    void SetLockSheet(bool lockSheet) { m_lockSheet = lockSheet; }
    static QString EndsProgramQuestion();

public slots:
    void OnOK();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnActivatePage(int index);
    void Finish(EUnlockResult result);

    QTabWidget* m_tabs;
    CTextUnlockPage* m_textPage;
    CPatternUnlockPage* m_patternPage;
    CColorBGButton* m_ok;
    CColorBGButton* m_cancel;
    void TakeFocus();

    bool m_placed = false;
    bool m_lockSheet = false;
};
