#include "views/UnlockDlg.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <QTimer>

#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"
#include "controls/ColorBGButton.h"
#include "controls/DialogPlacement.h"
#include "controls/ProgramEnd.h"
#include "res/Prompts.h"
#include "views/UnlockPages.h"

CUnlockDlg::CUnlockDlg(QWidget* parent, int page) : CVellDialogEx(parent)
{
    setWindowTitle(QStringLiteral("Unlock Vellkeeper"));
    setObjectName(QStringLiteral("UnlockDlg"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_textPage = new CTextUnlockPage(m_tabs);
    m_patternPage = new CPatternUnlockPage(m_tabs);
    m_tabs->addTab(m_textPage, QStringLiteral("TEXT"));
    m_tabs->addTab(m_patternPage, QStringLiteral("PATTERN"));
    layout->addWidget(m_tabs, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new CColorBGButton(QColor(0, 127, 255), QColor(245, 245, 245), this);
    m_ok->setText(QStringLiteral("OK"));
    m_ok->setDefault(true);
    m_cancel = new CColorBGButton(QColor(225, 225, 225), QColor(100, 100, 100), this);
    m_cancel->setText(QStringLiteral("CANCEL"));
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &CUnlockDlg::OnOK);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CUnlockDlg::OnActivatePage);
    connect(m_textPage, &CTextUnlockPage::passwordEdited, this, [this](bool hasText) {
        if (m_tabs->currentWidget() == m_textPage)
            m_ok->setEnabled(hasText);
    });
    connect(m_patternPage, &CPatternUnlockPage::unlockFinished, this, &CUnlockDlg::Finish);

    (void)page; // the page last used successfully decides
    const int method = CAppPrefMgr::GetInstance()->GetPrefs()->GetUnlockMethod();
    m_tabs->setCurrentIndex(method == 1 ? 1 : 0);
    OnActivatePage(m_tabs->currentIndex());
    m_ok->setEnabled(false);
    resize(420, 460);
}

void CUnlockDlg::OnActivatePage(int index)
{
    m_ok->setEnabled(index == 0);
    if (index == 0) {
        m_ok->setEnabled(!m_textPage->PasswordEdit()->text().isEmpty());
        m_textPage->PasswordEdit()->setFocus();
    }
}

void CUnlockDlg::OnOK()
{
    if (m_tabs->currentWidget() != m_textPage)
        return;
    const EUnlockResult result = m_textPage->TryUnlock();
    if (result == EUnlockResult::EndProgram)
        m_ok->setEnabled(false);
    Finish(result);
}

void CUnlockDlg::Finish(EUnlockResult result)
{
    switch (result) {
    case EUnlockResult::Unlocked:
        accept();
        break;
    case EUnlockResult::EndProgram:
        done(kEndProgram);
        break;
    case EUnlockResult::Restart:
        done(kRestart);
        break;
    default:
        break;
    }
}

QString CUnlockDlg::EndsProgramQuestion()
{
    return QStringLiteral("Closing the unlock window ends Vellkeeper. Your wallet stays locked; nothing is lost. "
                          "End Vellkeeper now?");
}

void CUnlockDlg::reject()
{
    // Esc, CANCEL and the close box alike. A lock's sheet ends the program:
    // said first, and a key pressed by mistake leaves the sheet as it was.
    if (m_lockSheet && !vk::IsProgramEnding() &&
        vk::ShowText(EndsProgramQuestion(), EPromptButtons::YesNo, EPromptIcon::Question) != kPromptYes) {
        TakeFocus();
        return;
    }
    CVellDialogEx::reject();
}

void CUnlockDlg::TakeFocus()
{
    // The sheet stands alone while the main window is hidden: typing goes to
    // it only once it is the active window.
    activateWindow();
    if (m_tabs->currentWidget() == m_textPage)
        m_textPage->PasswordEdit()->setFocus(Qt::ActiveWindowFocusReason);
    else
        m_patternPage->setFocus(Qt::ActiveWindowFocusReason);
}

void CUnlockDlg::showEvent(QShowEvent* event)
{
    CVellDialogEx::showEvent(event);
    TakeFocus();
    // Once more after the window system has mapped it: a window hidden just
    // before (the main window at a lock) may still hold the activation.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            TakeFocus();
    });
    if (m_placed)
        return;
    m_placed = true;
    // Centred over the main window (where it stood at the lock or the last
    // close), else over the screen.
    QRect mainRect;
    if (!ReadMainWindowPlacement(mainRect))
        mainRect = QRect();
    CentreWindow(this, mainRect);
}
