// The import drivers' user interface in the program: the import password
// dialog and the progress window, both on the interface thread, owned by
// the main window. A worker that asks waits for the answer.
#pragma once

#include "exchange/ImportUi.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <mutex>

class CProgressHandle;

class CImportDialogUi : public IImportUi {
public:
    explicit CImportDialogUi(QWidget* owner);
    ~CImportDialogUi() override;

    std::unique_ptr<CBlowfish> AskImportPassword(const std::string& fileText, const QString& prompt) override;
    void BeginProgress(const QString& text) override;
    void EndProgress() override;

    QWidget* Owner() const { return m_owner; }

private:
    QPointer<QWidget> m_owner;
    std::mutex m_lock;
    std::unique_ptr<CProgressHandle> m_progress;
};
