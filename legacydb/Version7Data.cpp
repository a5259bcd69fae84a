// How the migration finds the version-7 wallet: the old preferences file under
// the Documents folder names the current user and, optionally, that user's
// own data folder.
#include "legacydb/Cipher.h"
#include "legacydb/DatabaseObj7.h"
#include "legacydb/LegacyPath.h"
#include "platform/IniFile.h"
#include "platform/KnownFolders.h"

namespace VKDB7 {
namespace {

// The user name becomes a folder name: it must not lead anywhere else.
bool IsAcceptableUserName(const std::string& user)
{
    return user.find('/') == std::string::npos && user.find('\\') == std::string::npos &&
           user.find("..") == std::string::npos;
}

// Folders written by the Windows version mean nothing here.
bool IsWindowsPath(const std::string& path)
{
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive || path.find('\\') != std::string::npos;
}

}  // namespace

bool CDatabaseObj7::ReadVersion7Data(const char* password, CRecordList*& records, CTypesList*& types,
                                     CCategoryList*& categories)
{
    SetLegacyCipherKey(password);

    const std::string documents = platform::DocumentsFolder();
    long result = 0;
    if (documents.empty()) {
        Reset(true);  // no Documents folder: no version-7 wallet either
    } else {
        const std::string root = JoinPath(documents, "Merrowfell/Vellkeep");
        const platform::IniFile preferences(JoinPath(root, "Preferences/Preferences.ini"));
        const std::string user = preferences.GetString("Preferences iPhone", "Current User", "");
        if (!IsAcceptableUserName(user))
            return false;
        std::string folder = JoinPath(root, user);
        const std::string own =
            preferences.GetString("User-iPhone-" + user + "-" + user, "User Directory", "");
        if (!own.empty() && !IsWindowsPath(own))
            folder = own;
        result = Load(JoinPath(folder, kDatabaseFileName));
    }
    if (result != 0)
        return false;
    records = &m_records;
    types = &m_types;
    categories = &m_categories;
    return true;
}

}  // namespace VKDB7
