/*
 * Turns a password into cipher keys for protected vKX files: one key for writing, and for reading
 * a list of candidate texts, each tried against the file until one fits.
 */
#include "exchange/ExportKey.h"

#include <algorithm>

#include "core/Blowfish.h"
#include "exchange/VkxReader.h"
#include "platform/TextCodec.h"

std::unique_ptr<CBlowfish> MakeExportKey(const QString& password)
{
    if (password.isEmpty())
        return nullptr;
    const QByteArray utf8 = password.toUtf8();
    return std::make_unique<CBlowfish>(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

std::vector<std::string> ImportKeyCandidates(const QString& password)
{
    std::vector<std::string> keys;
    if (password.isEmpty())
        return keys;
    const QByteArray utf8 = password.toUtf8();
    const std::string full(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // The length counts UTF-16 units but cuts bytes: "né1" is 3 units and 4 bytes, so this keeps
    // the 3 bytes of "né".
    const std::string cut = full.substr(0, static_cast<std::size_t>(password.size()));
    const std::string ansi =
        platform::WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(password.utf16()),
                                                 static_cast<std::size_t>(password.size())));
    for (const std::string& key : {full, cut, ansi}) {
        // An ASCII password gives the same text three times, so just one key is built and checked.
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    }
    return keys;
}

std::unique_ptr<CBlowfish> FindImportKey(const char* fileText, const QString& password)
{
    for (const std::string& text : ImportKeyCandidates(password)) {
        auto key = std::make_unique<CBlowfish>(text.data(), text.size());
        if (CheckVkxPassword(fileText, key.get()) == 0)
            return key;
    }
    return nullptr;
}
