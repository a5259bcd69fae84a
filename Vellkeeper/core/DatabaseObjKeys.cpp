// CDatabaseObj: the master password, the verifier KEY2, the account e-mail
// KEY1, and the re-encryption of the whole wallet under a new password.
#include <algorithm>
#include <memory>
#include <unordered_map>

#include "core/Blowfish.h"
#include "core/CategoryItem.h"
#include "core/DatabaseCipher.h"
#include "core/DatabaseObj.h"
#include "core/GuiServices.h"
#include "core/Log.h"
#include "core/PasswordKey.h"
#include "core/Record.h"
#include "core/RecordLabelPool.h"
#include "core/SQLiteDBSession.h"
#include "core/TypeItem.h"
#include "core/Utilities.h"
#include "platform/TextCodec.h"

namespace {

// Takes its hold on the GUI services once, in the constructor, so the begin and the end of the
// wait cursor reach the same object even if the global one is replaced in between. Without a GUI
// the pointer is null and both calls are skipped.
class CWaitCursor
{
public:
    CWaitCursor() : m_gui(GetGuiServices())
    {
        if (m_gui)
            m_gui->BeginWaitCursor();
    }
    ~CWaitCursor()
    {
        if (m_gui)
            m_gui->EndWaitCursor();
    }
    // A copy would run the destructor twice for one BeginWaitCursor.
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    std::shared_ptr<IGuiServices> m_gui;
};

// Decrypts under the current wallet key and encrypts under the new one, with
// one key schedule each for the whole wallet.
class CReEncryptor
{
public:
    // The old cipher is fetched here, so an instance has to be built while the wallet's present
    // key is still the current one. The shared pointer keeps that cipher alive for as long as the
    // conversion runs.
    explicit CReEncryptor(const std::string& newKey) : m_old(GetDatabaseCipher()), m_new(newKey) {}

    // Converts in place. Empty input returns at once and stays empty, so unused fields gain no
    // cipher block.
    void Convert(Bytes& bytes) const
    {
        if (bytes.IsEmpty())
            return;
        std::string text = m_old->DecryptText(bytes.Data(), static_cast<std::size_t>(bytes.Length()));
        if (text.empty())
            bytes.Clear(); // the empty text is no bytes, also in its older one-block form
        else
            bytes.SetBytes(m_new.EncryptString(text));
        std::fill(text.begin(), text.end(), '\0');
    }

private:
    std::shared_ptr<const CBlowfish> m_old;
    CBlowfish m_new;
};

// Re-encrypted copies of every item, written in place of the items; the
// items themselves take the new texts only after the write committed.
struct SReEncryptedWallet
{
    // In each pair the first pointer is the item in the database's list, not owned here, and the
    // second is the copy that this struct owns. The raw pointers stay usable because
    // ChangePassword holds the item lock from Build through Apply.
    std::vector<std::pair<CCategoryItem*, std::unique_ptr<CCategoryItem>>> categories;
    std::vector<std::pair<CTypeItem*, std::unique_ptr<CTypeItem>>> types;
    std::vector<std::pair<CRecord*, std::unique_ptr<CRecord>>> records;

    // A removal the service took (an item deleted, a record kept on this
    // computer) carries nothing under a key: sent again, it would take away
    // a copy a restore brought back since.
    static bool TookRemoval(const CBaseItem& item)
    {
        // An item deleted but not yet synced gives false here; clearing its synced flag again
        // changes nothing, so its pending removal still goes out.
        return item.IsSynced() && (item.IsDeleted() || item.IsLocal());
    }

    // Fills the three vectors and changes only copies, so a failed write needs no undo in memory.
    // Types must come before records, since records look up their type's copy. With unsynced false
    // the copies keep the sync state they were made with.
    void Build(const CCategoryList& categoryList, const CTypesList& typeList, const CRecordList& recordList,
               const CReEncryptor& crypt, bool unsynced)
    {
        for (int i = 0; i < categoryList.GetCount(); ++i) {
            auto* item = static_cast<CCategoryItem*>(categoryList.GetAt(i));
            auto copy = std::make_unique<CCategoryItem>(*item);
            if (unsynced && !TookRemoval(*item))
                copy->SetSynced(false);
            UserBytes name = copy->GetName();
            crypt.Convert(name);
            copy->SetName(name);
            categories.emplace_back(item, std::move(copy));
        }
        // Maps each original type to its copy, which the types vector owns; moving the unique_ptr
        // into the vector leaves the raw pointer stored here valid. A record whose type is not in
        // the map gets no new link.
        std::unordered_map<const CTypeItem*, CTypeItem*> typeCopies;
        for (int i = 0; i < typeList.GetCount(); ++i) {
            auto* item = static_cast<CTypeItem*>(typeList.GetAt(i));
            auto copy = std::make_unique<CTypeItem>(*item);
            if (unsynced && !TookRemoval(*item))
                copy->SetSynced(false);
            UserBytes name = copy->GetName();
            crypt.Convert(name);
            copy->SetName(name);
            for (int f = 0; f < CTypeItem::kFieldCount; ++f) {
                UserBytes label = copy->GetFieldLabel(f);
                crypt.Convert(label);
                copy->SetFieldLabel(f, label);
            }
            typeCopies[item] = copy.get();
            types.emplace_back(item, std::move(copy));
        }
        CRecordLabelPool labelPool;
        for (int i = 0; i < recordList.GetCount(); ++i) {
            auto* item = static_cast<CRecord*>(recordList.GetAt(i));
            auto copy = std::make_unique<CRecord>(*item);
            // The record carries its attachment's key, so its file goes up
            // again with it.
            if (unsynced && !TookRemoval(*item))
                copy->SetSynced(false);
            // Own labels belong to the record and are converted here; labels that come from its
            // type were converted with the type above. Sharing has to wait until this loop has set
            // the last label.
            for (int v = 0; v < CRecord::kValueCount; ++v) {
                UserBytes value = copy->GetValue(v);
                crypt.Convert(value);
                copy->SetValue(v, value);
                UserBytes label = copy->GetOwnLabel(v);
                crypt.Convert(label);
                copy->SetOwnLabel(v, label);
            }
            // Records that shared their labels share them again.
            labelPool.Share(*copy);
            UserBytes text = copy->GetAttachmentName();
            crypt.Convert(text);
            copy->SetAttachmentName(text);
            text = copy->GetAttachmentKey();
            crypt.Convert(text);
            copy->SetAttachmentKey(text);
            text = copy->GetNotes();
            crypt.Convert(text);
            copy->SetNotes(text);
            // A record's row carries its type's labels: take them from the
            // re-encrypted type.
            if (const auto it = typeCopies.find(item->GetType()); it != typeCopies.end())
                copy->SetTypeLink(it->second);
            records.emplace_back(item, std::move(copy));
        }
    }

    // Empties the tables before it fills them, so it must run inside a transaction. The first
    // failed row ends it with false, which makes ChangePassword stop before Apply.
    bool Write(CSQLiteDBSession& session) const
    {
        if (!session.DeleteAllRows())
            return false;
        for (const auto& [item, copy] : categories)
            if (!session.InsertCategoryRow(copy.get()))
                return false;
        for (const auto& [item, copy] : types)
            if (!session.InsertTypeRow(copy.get()))
                return false;
        for (const auto& [item, copy] : records)
            if (!session.InsertRecordRow(copy.get()))
                return false;
        return true;
    }

    // Copies the new texts into the existing items instead of swapping the objects, so pointers to
    // them held elsewhere stay good. To be called only after the commit: from then on the items
    // hold texts under the new key.
    void Apply() const
    {
        for (const auto& [item, copy] : categories) {
            item->SetName(copy->GetName());
            // The flags carry the cleared synced mark from Build over to the live item.
            item->SetFlags(copy->GetFlags());
        }
        for (const auto& [item, copy] : types) {
            item->SetName(copy->GetName());
            for (int f = 0; f < CTypeItem::kFieldCount; ++f)
                item->SetFieldLabel(f, copy->GetFieldLabel(f));
            item->SetFlags(copy->GetFlags());
        }
        for (const auto& [item, copy] : records) {
            for (int v = 0; v < CRecord::kValueCount; ++v)
                item->SetValue(v, copy->GetValue(v));
            // Taken over as a whole rather than label by label, to keep the sharing that the label
            // pool set up among the copies.
            item->ShareOwnLabels(*copy);
            item->SetAttachmentName(copy->GetAttachmentName());
            item->SetAttachmentKey(copy->GetAttachmentKey());
            item->SetNotes(copy->GetNotes());
            item->SetFlags(copy->GetFlags());
        }
    }
};

} // namespace

QString CDatabaseObj::GetPassword() const
{
    std::lock_guard guard(m_keysLock);
    return m_password;
}

// Changes memory only; ChangePassword has already written the verifier to the file. Both values
// change under one lock, so no reader holding it sees the new password beside the old verifier.
void CDatabaseObj::ApplyNewPassword(const QString& password, const Bytes& verifier)
{
    std::lock_guard guard(m_keysLock);
    m_password = password;
    m_key2.Assign(verifier);
}

// Re-encrypts nothing, unlike ChangePassword: it stores the password and, if the verifier derived
// from it differs from KEY2, the new verifier too.
bool CDatabaseObj::SetPassword(const QString& password)
{
    if (password.isEmpty())
        return false;
    Bytes verifier;
    CUtilities::GetInstance()->MakePasswordVerifier(password, verifier);
    // Decided under the lock but used after it, so the key lock is not held here while the file is
    // written.
    bool changed;
    {
        std::lock_guard guard(m_keysLock);
        m_password = password;
        changed = m_key2.Compare(verifier) != 0;
        if (changed)
            m_key2.Assign(verifier);
    }
    // Unlocking with the stored password rewrites nothing.
    return !changed || WriteDatabaseInfo();
}

// Derives a verifier from the candidate and compares it with KEY2, leaving the stored password and
// verifier untouched. The lock is taken only for the comparison, not for the derivation.
bool CDatabaseObj::CheckPassword(const QString& password) const
{
    if (password.isEmpty())
        return false;
    Bytes verifier;
    CUtilities::GetInstance()->MakePasswordVerifier(password, verifier);
    return IsVerifierEqual(verifier);
}

bool CDatabaseObj::HasVerifier() const
{
    std::lock_guard guard(m_keysLock);
    return !m_key2.IsEmpty();
}

bool CDatabaseObj::IsVerifierEqual(const Bytes& verifier) const
{
    std::lock_guard guard(m_keysLock);
    return m_key2.Compare(verifier) == 0;
}

// The e-mail is converted to 8-bit text before the lock is taken, and the database info is written
// after it is released.
bool CDatabaseObj::SetKey1(const QString& email)
{
    const std::string ansi = platform::WideToAnsi(
        {reinterpret_cast<const char16_t*>(email.utf16()), static_cast<std::size_t>(email.size())});
    {
        std::lock_guard guard(m_keysLock);
        m_key1.SetText(ansi);
    }
    return WriteDatabaseInfo();
}

std::string CDatabaseObj::GetKey1Email() const
{
    std::lock_guard guard(m_keysLock);
    return m_key1.GetText();
}

// Builds re-encrypted copies, writes them with the new verifier, and only then changes memory.
// Locks are taken in the order write turn, items, keys; another order elsewhere could deadlock.
bool CDatabaseObj::ChangePassword(const QString& newPassword, EResync resync)
{
    if (newPassword.isEmpty())
        return false;
    // Checked before the wait cursor starts and before any lock is taken, so the message box holds
    // up no other thread.
    if (!IsPasswordKeyExact(newPassword)) {
        if (auto gui = GetGuiServices())
            gui->ShowMessage(CUtilities::UnusablePasswordMessage());
        return false;
    }
    CWaitCursor wait;
    // Held to the end of the function, like the item lock below, so no other holder of the turn
    // can write between reading the old texts and applying the new ones.
    const auto turn = WaitForWriteTurn();
    if (!turn.owns_lock())
        return false;
    std::lock_guard guard(m_itemsLock);
    if (!CanSaveWhole())
        return false;

    Bytes verifier;
    CUtilities::GetInstance()->MakePasswordVerifier(newPassword, verifier);
    // On each failure path below, the copies are dropped with this object and the list items keep
    // their old texts.
    SReEncryptedWallet wallet;
    {
        // The inner scope drops both ciphers as soon as the copies are built.
        const CReEncryptor crypt(PasswordKeyBytes(newPassword));
        wallet.Build(m_categories, m_types, m_records, crypt, resync == EResync::MarkAllUnsynced);
    }
    // Version and KEY1 go back into the info row unchanged. They are copied out so that the key
    // lock is free during the long write.
    std::int32_t version;
    SystemBytes key1;
    {
        std::lock_guard keys(m_keysLock);
        version = m_version;
        key1.Assign(m_key1);
    }
    // The new verifier and every re-encrypted text commit together, so the
    // file opens either with the old password or with the new one.
    const bool written = WriteInOneTransaction([&](CSQLiteDBSession& session) {
        // A failed row skips the info row, so the new verifier is never written beside an
        // incomplete set of rows.
        return wallet.Write(session) && session.WriteDatabaseInfo(version, key1, verifier);
    });
    if (!written) {
        WriteLog("The master password was not changed: the wallet could not be rewritten.");
        return false;
    }
    // Reached only after the commit. Items and password change while the item lock is still held.
    wallet.Apply();
    ApplyNewPassword(newPassword, verifier);
    return true;
}
