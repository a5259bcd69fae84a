// What the import drivers and the vKX writer ask of the user interface: a
// message box, the import password dialog and the progress window. The
// interface code installs an implementation; until then (and in tests
// without one) messages go to the log, every password prompt is cancelled
// and no progress is shown.
#pragma once

#include <QString>
#include <memory>
#include <string>

class CBlowfish;

class IExchangePrompts
{
public:
    // String-table ids of the messages shown here.
    static constexpr int kMsgFailedToCreateVkx = 41;
    static constexpr int kMsgInvalidVkxFile = 42;
    static constexpr int kMsgErrorReadingImport = 43;
    static constexpr int kMsgUnsupportedFormat = 44;

    virtual ~IExchangePrompts() = default;

    // A message with the exclamation icon.
    virtual void ShowMessage(int messageId, const QString& text) = 0;
    // The import password dialog over the main window for a protected vKX
    // text (FindImportKey checks each try); the prompt replaces the default
    // one when it is not empty. The key on OK, none on Cancel.
    virtual std::unique_ptr<CBlowfish> AskImportPassword(const std::string& fileText, const QString& prompt) = 0;
    // The progress window while rows are imported.
    virtual void BeginProgress(const QString& text) = 0;
    virtual void EndProgress() = 0;
};

void SetExchangePrompts(std::shared_ptr<IExchangePrompts> prompts);
std::shared_ptr<IExchangePrompts> GetExchangePrompts();

// The message through the installed prompts, else to the log.
void ShowExchangeMessage(int messageId, const QString& text);

// The message texts.
QString ExchangeMessageText(int messageId);
