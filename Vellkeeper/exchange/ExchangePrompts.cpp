/*
 * Keeps the one prompts object through which messages reach the user, and writes them to the log
 * while none is set.
 */
#include "exchange/ExchangePrompts.h"

#include <mutex>

#include "core/Log.h"

namespace {

std::mutex g_lock;
std::shared_ptr<IExchangePrompts> g_prompts;

}  // namespace

void SetExchangePrompts(std::shared_ptr<IExchangePrompts> prompts)
{
    std::lock_guard guard(g_lock);
    g_prompts = std::move(prompts);
}

// Returns a share of the object, so a caller can go on using it, without the lock held, even if
// SetExchangePrompts replaces it meanwhile.
std::shared_ptr<IExchangePrompts> GetExchangePrompts()
{
    std::lock_guard guard(g_lock);
    return g_prompts;
}

void ShowExchangeMessage(int messageId, const QString& text)
{
    if (auto prompts = GetExchangePrompts())
        prompts->ShowMessage(messageId, text);
    else
        WriteLog(text.toStdString());
}

// An id without a text here gives a null string.
QString ExchangeMessageText(int messageId)
{
    switch (messageId) {
    case IExchangePrompts::kMsgFailedToCreateVkx:
        return QStringLiteral("Failed to create vKX.");
    case IExchangePrompts::kMsgInvalidVkxFile:
        return QStringLiteral("Invalid vKX file.");
    case IExchangePrompts::kMsgErrorReadingImport:
        return QStringLiteral("There was an error reading the import file.");
    case IExchangePrompts::kMsgUnsupportedFormat:
        return QStringLiteral("Invalid or unsupported VKX format.");
    default:
        return QString();
    }
}
