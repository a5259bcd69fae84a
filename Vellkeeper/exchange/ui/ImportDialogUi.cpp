/*
 * Shows the import password dialog and the progress window with m_owner as their parent.
 * AskImportPassword gives the dialog a finder that tries the typed text on the file's text, and
 * the progress handle is created and dropped under m_lock.
 */
#include "exchange/ui/ImportDialogUi.h"

#include "core/Blowfish.h"
#include "exchange/ExportKey.h"
#include "exchange/ui/GetImportPasswordDlg.h"
#include "controls/ModalRunner.h"
#include "controls/ProgressDlg.h"
#include "controls/UnlockGate.h"

#include <QCoreApplication>
#include <QThread>

CImportDialogUi::CImportDialogUi(QWidget* owner)
    : m_owner(owner)
{
}

CImportDialogUi::~CImportDialogUi() = default;

std::unique_ptr<CBlowfish> CImportDialogUi::AskImportPassword(const std::string& fileText, const QString& prompt)
{
    // Stays null when the dialog is cancelled, which tells the caller there is no key.
    std::unique_ptr<CBlowfish> key;
    // Refers to this function's locals, so it has to finish before the function returns.
    auto run = [&] {
        CGetImportPasswordDlg dialog(m_owner);
        dialog.SetPromptText(prompt);
        // Every key form a file may have been written with is tried.
        dialog.SetKeyFinder([&fileText](const QString& password) {
            return FindImportKey(fileText.c_str(), password);
        });
        if (vk::RunModal(dialog) == QDialog::Accepted)
            key = dialog.TakeKey();
    };
    // While the program is locked the question waits for the unlock.
    vk::CallWhenUnlocked(run);
    return key;
}

void CImportDialogUi::BeginProgress(const QString& text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_progress = CProgressHandle::Start(m_owner);
    m_progress->SetText(text);
}

void CImportDialogUi::EndProgress()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_progress.reset();
}
