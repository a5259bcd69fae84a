// What the import drivers ask of the user interface besides messages (which
// go through the prompts service): the import password dialog and the
// progress window. The interface code installs an implementation; until then
// (and in tests without one) every password prompt is cancelled and no
// progress is shown.
#pragma once

#include <QString>
#include <memory>
#include <string>

class CBlowfish;

class IImportUi
{
public:
    virtual ~IImportUi() = default;

    // The import password dialog over the main window for a protected vKX
    // text; FindImportKey checks each try, and a wrong one keeps the dialog
    // open. The prompt replaces the default one when it is not empty. The
    // key on OK, none on Cancel.
    virtual std::unique_ptr<CBlowfish> AskImportPassword(const std::string& fileText, const QString& prompt) = 0;
    // The progress window while rows are imported: shown with its text, then
    // closed. Called from the import worker.
    virtual void BeginProgress(const QString& text) = 0;
    virtual void EndProgress() = 0;
};

void SetImportUi(std::shared_ptr<IImportUi> ui);
std::shared_ptr<IImportUi> GetImportUi();

// String-table ids of the messages the file exchange shows.
inline constexpr int kMsgFailedToCreateVkx = 41;
inline constexpr int kMsgInvalidVkxFile = 42;
inline constexpr int kMsgErrorReadingImport = 43;
inline constexpr int kMsgUnsupportedFormat = 44;
inline constexpr int kMsgImportNotSaved = 450;

// The message with the exclamation icon, through the prompts service.
void ShowExchangeMessage(int stringId);
