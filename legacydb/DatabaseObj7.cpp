/*
 * Holds one wallet in memory and moves it between its lists and a single file. Load reads the
 * whole file into a buffer and Serialize parses it, header first, because the version and crib
 * there decide how the lists after them are read. Save runs the same Serialize the other way and
 * replaces the file; both work under the named mutex. m_loadFailed links them: a file that cannot
 * be read or parsed sets it, Reset clears it, and Save refuses while it is set. Records refer to
 * types and categories by id, so deleting one of those also updates the records.
 */
#include "legacydb/DatabaseObj7.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "legacydb/AnsiText.h"
#include "legacydb/Archive.h"
#include "legacydb/Cipher.h"
#include "legacydb/FileSystem.h"
#include "legacydb/LegacyPath.h"
#include "platform/NamedMutex.h"

namespace VKDB7 {

VKDB7_IMPLEMENT_SERIAL(CDatabaseObj7, CObject)

namespace {

// Reads up to `size` bytes from the start of the file; how many were read.
std::size_t ReadFileStart(const std::string& path, std::uint8_t* out, std::size_t size)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so the loop runs until the buffer is full, the
    // file ends or an error comes. Bytes got before an error still count.
    while (got < size) {
        const ssize_t n = read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    return got;
}

}  // namespace

CDatabaseObj7::CDatabaseObj7() : m_mutex(std::make_unique<platform::NamedMutex>(platform::kDatabaseMutexName))
{
    Init();
}

// Defined here because the header only forward-declares NamedMutex, and unique_ptr needs the
// complete type to delete it.
CDatabaseObj7::~CDatabaseObj7() = default;

void CDatabaseObj7::Init()
{
    // m_crib has no initialiser in the class, so the constructor relies on this call to fill it.
    // The lists and the path name are not touched.
    std::memset(m_crib, 0, sizeof m_crib);
    m_palmCreateDate = 0;
    m_version = kCurrentVersion;
    m_reservedWord = 0;
    m_reservedValue1 = 0;
    m_reservedValue2 = 0;
}

long CDatabaseObj7::Reset(bool clearHeader)
{
    if (clearHeader)
        Init();
    m_records.Reset();
    m_types.Reset();
    m_categories.Reset();
    // An emptied wallet is no longer the remains of a failed load, so this flag stops holding Save
    // back.
    m_loadFailed = false;
    return 0;
}

long CDatabaseObj7::Load(const std::string& path)
{
    Reset(true);
    platform::NamedMutexLock lock(*m_mutex, kMutexWait);
    if (!lock)
        return -1;
    m_pathName = path;

    std::vector<std::uint8_t> bytes;
    if (const int error = detail::ReadWholeFile(path, bytes)) {
        // A wallet that was never written is an empty one; any other failure
        // to read must not pass for that.
        if (error == ENOENT || error == ENOTDIR)
            return 0;
        m_loadFailed = true;
        return kLoadUnreadable;
    }

    CArchive ar(bytes.data(), bytes.size());
    try {
        Serialize(ar);
    } catch (const CArchiveException& e) {
        m_loadFailed = true;
        if (e.m_cause == CArchiveException::wrongPassword) {
            // Nothing garbled is handed out.
            Reset(true);
            // Reset has just cleared the flag, so it must be set again or Save could write the
            // emptied wallet over the file.
            m_loadFailed = true;
            return kLoadWrongPassword;
        }
        // Items read before the damage stay in the lists; the flag set above keeps Save from
        // writing them over the file.
        return kLoadDamaged;
    } catch (const std::bad_alloc&) {
        m_loadFailed = true;
        return kLoadDamaged;
    }
    m_types.Resort();
    m_categories.Resort();

    if (m_version < kCurrentVersion) {
        // Remembered because the name of the kept copy carries it: a version 7 file is kept under
        // its path with ".v7.old" added.
        const unsigned oldVersion = m_version;
        m_version = kCurrentVersion;
        // A file with a password is rewritten only when the password was
        // proven: otherwise the texts would be enciphered anew under a key
        // that may be wrong. The old bytes always stay beside the new file.
        const bool passwordProven = !IsEncrypted() || ar.GetPasswordProofs() > 0;
        // The copy comes first: if it cannot be written, the old file is left as it is and the
        // load still succeeds. Save takes the same mutex while this method holds it, so the
        // rewrite happens only if one thread can have the lock twice.
        if (passwordProven && !detail::KeepCopyBeside(path, bytes, oldVersion).empty())
            (void)Save();
    }
    return 0;
}

long CDatabaseObj7::Load(const std::string&, const std::string& folder)
{
    // A folder that had to be created holds no wallet file yet, so the load then ends with an
    // empty wallet and 0.
    if (!FileExists(folder))
        CreateDirectoryPath(folder);
    return Load(JoinPath(folder, kDatabaseFileName));
}

long CDatabaseObj7::Save(bool)
{
    if (m_locked)
        return -1;
    platform::NamedMutexLock lock(*m_mutex, kMutexWait);
    if (!lock)
        return -1;
    // What a failed load left is not the wallet; and a wallet with a password
    // is never written without its cipher.
    if (m_loadFailed || (IsEncrypted() && !GetLegacyCipher()))
        return -1;
    // The file image is built in memory first, so an exception while storing leaves the file on
    // disk untouched.
    CArchive ar;
    try {
        Serialize(ar);
    } catch (const CArchiveException&) {
        return -1;  // a packed record too large for the format
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return detail::WriteFileReplacing(m_pathName, ar.GetBuffer());
}

// Storing and loading must keep the same field order. The crib takes bytes 0 to 39 and the create
// date 40 to 43, which puts the version at byte 44, where the static GetVersion looks for it. The
// archive is told the version and whether a password is set before any string or list passes
// through it.
void CDatabaseObj7::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // Items are always written in the current layout, so the header says so.
        m_version = kCurrentVersion;
        ar.SetFileVersion(m_version);
        ar.SetProtected(IsEncrypted());
        ar.Write(m_crib, sizeof m_crib);
        ar.WriteDWord(m_palmCreateDate);
        ar.WriteWord(m_version);
        ar.WriteString(m_iconFileName);
        ar.WriteWord(m_reservedWord);
        ar.WriteDWord(m_reservedValue1);
        ar.WriteDWord(m_reservedValue2);
        m_records.Serialize(ar, m_version);
        m_types.Serialize(ar, m_version);
        m_categories.Serialize(ar, m_version);
        return;
    }
    ar.Read(m_crib, sizeof m_crib);
    m_palmCreateDate = ar.ReadDWord();
    const std::uint16_t version = ar.ReadWord();
    // Checked before the version steers the rest of the layout. Load turns this exception into
    // kLoadDamaged.
    if (version < 1 || version > kCurrentVersion)
        throw CArchiveException(CArchiveException::badSchema);
    m_version = version;
    ar.SetFileVersion(version);
    // Without a password nothing was enciphered, whatever password was given.
    ar.SetProtected(IsEncrypted());
    // Files before version 5 have no icon file name here and no categories at the end; reading the
    // name anyway would consume the bytes of the reserved fields.
    if (version >= 5)
        m_iconFileName = ar.ReadString();
    m_reservedWord = ar.ReadWord();
    m_reservedValue1 = ar.ReadDWord();
    m_reservedValue2 = ar.ReadDWord();
    m_records.Serialize(ar, version);
    m_types.Serialize(ar, version);
    if (version >= 5)
        m_categories.Serialize(ar, version);
}

std::string CDatabaseObj7::GetName() const
{
    const std::size_t slash = m_pathName.rfind('/');
    return slash == std::string::npos ? m_pathName : m_pathName.substr(slash + 1);
}

// Looks at the file alone, without loading it or taking the mutex. The value is little-endian, so
// bytes 09 00 give 9, and a file shorter than 46 bytes gives 0xFFFF. The range is not checked
// here, unlike in Serialize.
std::uint16_t CDatabaseObj7::GetVersion(const std::string& path)
{
    std::uint8_t head[46];
    if (ReadFileStart(path, head, sizeof head) < sizeof head)
        return 0xFFFF;
    return static_cast<std::uint16_t>(head[44] | (head[45] << 8));
}

bool CDatabaseObj7::DatabaseExists(const std::string& folder)
{
    return FileExists(JoinPath(folder, kDatabaseFileName));
}

bool CDatabaseObj7::IsLegacyDB(const std::string&)
{
    return false;
}

void CDatabaseObj7::GetCrib(std::uint8_t crib[kCribSize]) const
{
    std::memcpy(crib, m_crib, kCribSize);
}

void CDatabaseObj7::SetCrib(const std::uint8_t crib[kCribSize])
{
    std::memcpy(m_crib, crib, kCribSize);
}

bool CDatabaseObj7::DoesCribMatch(const std::uint8_t crib[kCribSize]) const
{
    return std::memcmp(crib, m_crib, kCribSize) == 0;
}

bool CDatabaseObj7::IsEncrypted() const
{
    return HasPassword(m_crib);
}

bool CDatabaseObj7::HasPassword(const std::uint8_t crib[kCribSize])
{
    return std::any_of(crib, crib + kCribSize, [](std::uint8_t b) { return b != 0; });
}

void CDatabaseObj7::ReadCrib(const std::string& path, std::uint8_t crib[kCribSize])
{
    // Zeroed first, so that a short or missing file leaves defined bytes in the part that was not
    // read.
    std::memset(crib, 0, kCribSize);
    ReadFileStart(path, crib, kCribSize);
}

void CDatabaseObj7::ReadCrib(const std::string&, const std::string& folder, std::uint8_t crib[kCribSize])
{
    // Besides filling the caller's buffer, this changes the path name of the object, so a later
    // Save or backup works on that file. The crib held in m_crib stays as it was.
    m_pathName = JoinPath(folder, kDatabaseFileName);
    ReadCrib(m_pathName, crib);
}

// Reads just the crib, without loading the wallet; a file that cannot be opened answers false.
bool CDatabaseObj7::HasPasswordDB(const std::string& path)
{
    std::uint8_t crib[kCribSize];
    ReadCrib(path, crib);
    return HasPassword(crib);
}

void CDatabaseObj7::SetSyncType(SyncType type)
{
    // The lists keep their own sync type, so it has to be passed on to the three of them along
    // with the member.
    m_syncType = type;
    m_records.SetSyncType(type);
    m_types.SetSyncType(type);
    m_categories.SetSyncType(type);
}

void CDatabaseObj7::ApplyToAllColumns(const CShowColumns& columns)
{
    for (int i = 0; i < m_types.GetCount(); ++i)
        if (auto* type = dynamic_cast<CTypeItem*>(m_types.GetAt(i)))
            type->SetColumnInfo(columns);
}

// Resolves the type and category names to ids first, creating what is missing, and then builds the
// record from those ids. The returned pointer belongs to the record list; null means that memory
// ran out.
CRecord* CDatabaseObj7::AddRecord(std::vector<std::string>& fieldTexts, std::uint16_t mask,
                                  const std::vector<std::string>& labels, const std::string& categoryName,
                                  std::uint16_t icon, CNotifyProviderList*, bool localOnly)
{
    try {
        const std::string typeName = fieldTexts.empty() ? std::string() : fieldTexts.front();
        // Stays a default id for "Unfiled", which therefore never becomes a type of its own. The
        // category id below follows the same rule, also for an empty name.
        CUID typeId;
        if (!detail::EqualsNoCase(typeName, "Unfiled")) {
            CTypeItem* type = m_types.GetTypeByName(typeName);
            if (!type) {
                auto made = std::make_unique<CTypeItem>();
                made->SetName(typeName);
                made->SetDefaultLabels();
                made->SetNeedsSync(true);
                // The plain pointer is taken before release, because the id and icon are still
                // needed once the list holds the type.
                type = made.get();
                m_types.AddWithNewID(made.release());
            }
            // 255 asks for the icon of the type. For an unfiled record there is no type to ask,
            // and 255 is stored as given.
            if (icon == 255)
                icon = type->GetIconIndex();
            typeId = type->GetUniqueID();
        }

        CUID categoryId;
        if (!categoryName.empty() && !detail::EqualsNoCase(categoryName, "Unfiled")) {
            CCategoryItem* category = m_categories.GetCategoryByName(categoryName);
            if (!category) {
                auto made = std::make_unique<CCategoryItem>();
                made->SetName(categoryName);
                made->SetNeedsSync(true);
                category = made.get();
                m_categories.AddWithNewID(made.release());
            }
            categoryId = category->GetUniqueID();
        }

        auto record = std::make_unique<CRecord>();
        // With the type name gone, index 0 is the first value. This changes the caller's array, so
        // the same array cannot be passed again as it is.
        if (!fieldTexts.empty())
            fieldTexts.erase(fieldTexts.begin());

        // Record ids are seconds: a second record in the same second waits for the next.
        std::uint32_t recordId = CBaseItem::GenerateRecordID();
        while (m_records.GetRecord(recordId)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            recordId = CBaseItem::GenerateRecordID();
        }
        record->SetRecordID(recordId);
        record->SetTypeID(typeId);
        record->SetCategoryID(categoryId);
        record->SetMaskBits(mask);
        record->SetFieldLabels(labels);
        record->SetIconIndex(icon);
        // The first ten values become fields; the bound also covers arrays with fewer.
        record->SetFields(std::vector<std::string>(fieldTexts.begin(),
                                                   fieldTexts.begin() + std::min<std::size_t>(fieldTexts.size(), 10)));
        record->SetNeedsSync(!localOnly);
        record->SetLocalOnly(localOnly);

        std::string note;
        // Values from index 10 on are joined with line breaks and empty ones are skipped: "a", "",
        // "b" at 10 to 12 give "a", a line break and "b".
        for (std::size_t i = 10; i < fieldTexts.size(); ++i) {
            if (fieldTexts[i].empty())
                continue;
            note += fieldTexts[i];
            if (i + 1 < fieldTexts.size())
                note += "\r\n";
        }
        record->SetNote(note);

        CRecord* added = record.get();
        m_records.AddItem(record.release());
        return added;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CBaseItem* CDatabaseObj7::GetItemByRecordID(int listKind, std::uint32_t recordId)
{
    CBaseItem* item = nullptr;
    // The first list with a match wins, so with -1 a type hides a category or record of the same
    // id. Passing false leaves the item in its list, which still owns it.
    if (listKind == -1 || listKind == 1)
        item = m_types.GetItemByRecordID(recordId, false);
    if (!item && (listKind == -1 || listKind == 2))
        item = m_categories.GetItemByRecordID(recordId, false);
    if (!item && (listKind == -1 || listKind == 0))
        item = m_records.GetItemByRecordID(recordId, false);
    return item;
}

CBaseItem* CDatabaseObj7::RemoveItemByRecordID(int listKind, std::uint32_t recordId)
{
    // Same order as GetItemByRecordID, but true takes the item out of its list.
    CBaseItem* item = nullptr;
    if (listKind == -1 || listKind == 1)
        item = m_types.GetItemByRecordID(recordId, true);
    if (!item && (listKind == -1 || listKind == 2))
        item = m_categories.GetItemByRecordID(recordId, true);
    if (!item && (listKind == -1 || listKind == 0))
        item = m_records.GetItemByRecordID(recordId, true);
    return item;
}

// Needs a definite list kind: -1, which the in-memory searches accept, gives null here.
CBaseItem* CDatabaseObj7::LoadRecord(int listKind, std::uint32_t recordId)
{
    if (listKind < 0 || listKind > 2)
        return nullptr;
    // A second object does the loading, so the lists in memory are not disturbed. The item is
    // taken out of its list because the lists of this object go away on return. As with any Load,
    // a file of an older version may be rewritten on the way.
    CDatabaseObj7 fresh;
    if (fresh.Load(m_pathName) != 0)
        return nullptr;
    switch (listKind) {
    case 0: return fresh.m_records.GetItemByRecordID(recordId, true);
    case 1: return fresh.m_types.GetItemByRecordID(recordId, true);
    default: return fresh.m_categories.GetItemByRecordID(recordId, true);
    }
}

CBaseItem* CDatabaseObj7::ReloadRecord(int listKind, std::uint32_t recordId)
{
    // Owned here, so the fresh copy is freed on each way out. When the file has no such item, the
    // one in memory is left alone.
    std::unique_ptr<CBaseItem> loaded(LoadRecord(listKind, recordId));
    if (!loaded)
        return nullptr;
    CBaseItem* item = GetItemByRecordID(listKind, recordId);
    // Assigned in place, so pointers to the item held elsewhere stay valid.
    if (item)
        *item = *loaded;
    return item;
}

void CDatabaseObj7::SetRecordDeleted(CRecord* record)
{
    m_records.SetDeleted(record, m_pathName);
}

void CDatabaseObj7::SetTypeDeleted(CTypeItem* type)
{
    if (!type)
        return;
    // Copied before anything changes, since the loop compares against it. Records of this type
    // fall back to the default id, as for "Unfiled" in AddRecord, and are marked for sync; the
    // type itself is marked deleted last, so that no record still refers to it.
    const CUID typeId = type->GetUniqueID();
    for (int i = 0; i < m_records.GetCount(); ++i) {
        auto* record = dynamic_cast<CRecord*>(m_records.GetAt(i));
        if (record && record->GetTypeID() == typeId) {
            record->SetTypeID(CUID());
            record->SetNeedsSync(true);
        }
    }
    m_types.SetDeleted(type, std::string(), 1);
}

void CDatabaseObj7::SetCategoryDeleted(CCategoryItem* category)
{
    if (!category)
        return;
    // Same steps as for a type: the records let go of the category before it is deleted.
    const CUID categoryId = category->GetUniqueID();
    for (int i = 0; i < m_records.GetCount(); ++i) {
        auto* record = dynamic_cast<CRecord*>(m_records.GetAt(i));
        if (record && record->GetCategoryID() == categoryId) {
            record->SetCategoryID(CUID());
            record->SetNeedsSync(true);
        }
    }
    m_categories.SetDeleted(category, std::string(), 1);
}

long CDatabaseObj7::MoveToPath(const std::string& folder)
{
    // Saved first so that the moved file holds the current state; when that fails, nothing is
    // moved.
    if (const long saved = Save())
        return saved;
    // Creates one level only, unlike the Load that takes a folder: a missing parent ends in an
    // error code. EEXIST is accepted, as the folder may have appeared since the check.
    if (!FileExists(folder) && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    const std::string target = JoinPath(folder, kDatabaseFileName);
    if (const int error = detail::MoveFile(m_pathName, target))
        return error;
    // Changed only after the move succeeded, so on an error the object still points to the old
    // place.
    m_pathName = target;
    return 0;
}

int CDatabaseObj7::TakeTempBackup()
{
    // The helper answers 0 for success, so the result is turned round: 1 means copied.
    return detail::CopyFileReplacing(m_pathName, m_pathName + ".bak") == 0 ? 1 : 0;
}

int CDatabaseObj7::RestoreTempBackup()
{
    // Replaces the file only. The lists in memory keep their contents until the next Load.
    return detail::CopyFileReplacing(m_pathName + ".bak", m_pathName) == 0 ? 1 : 0;
}

void CDatabaseObj7::NotifyAllChanged(CUserItem*) {}

}  // namespace VKDB7
