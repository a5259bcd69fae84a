/*
 * Maps typed settings to entries in one section of an INI file, each under a fixed key. Most pairs
 * go through GetInt and SetInt or GetText and SetText; filters are stored as hex text and the font
 * as a byte block. The methods keep no value of their own, so a getter asks m_file on each call.
 * Defaults live in the getters: changing one changes what a file without that key means. Key texts
 * must stay as they are, or values already stored are no longer found.
 */
#include "core/INIAppPrefs.h"

#include <climits>
#include <cstdint>

#include "core/Utilities.h"
#include "platform/TextCodec.h"

namespace {

// The C library's text-to-long as the stored times were always read: leading
// blanks, a sign, the leading digits; no digits reads as 0; out of range
// clamps.
int TextToLong(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    // Takes one sign at most: "-+5" stops at the plus and reads as 0.
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::int64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + (text[i] - '0');
        // Stopping here keeps the 64-bit sum from overflowing however many digits follow. The
        // bound is one above INT_MAX because "-2147483648" must come through exactly;
        // "99999999999" leaves the loop early and is clamped to INT_MAX.
        if (n > std::int64_t(INT_MAX) + 1)
            break;
    }
    if (negative)
        n = -n;
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

QString Flatten(const QString& text)
{
    QString flat = text;
    // The pair goes first so that it becomes one space: "a\r\nb" gives "a b", where the single
    // replacements below would leave two. A line break left in the value would end its entry in
    // the file.
    flat.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    flat.replace(u'\r', u' ');
    flat.replace(u'\n', u' ');
    return flat;
}

}  // namespace

CINIAppPrefs::CINIAppPrefs(const QString& path) : m_file(path.toStdString()) {}

QString CINIAppPrefs::GetPath() const
{
    return QString::fromStdString(m_file.Path());
}

int CINIAppPrefs::GetInt(const char* key, int defaultValue) const
{
    return m_file.GetInt(GetSection(), key, defaultValue);
}

void CINIAppPrefs::SetInt(const char* key, int value) const
{
    // The result of the write is not passed on; settings whose caller has to know about it are
    // stored with SetText.
    m_file.WriteString(GetSection(), key, std::to_string(value));
}

QString CINIAppPrefs::GetText(const char* key) const
{
    // A missing key and an empty value look the same to the caller: both give an empty string.
    return QString::fromStdString(m_file.GetString(GetSection(), key, ""));
}

bool CINIAppPrefs::SetText(const char* key, const QString& value) const
{
    return m_file.WriteString(GetSection(), key, value.toStdString());
}

int CINIAppPrefs::GetTextAsLong(const char* key, int emptyValue) const
{
    // Read as text first to tell an empty entry from a number. With emptyValue 1, a missing entry
    // gives 1, while "abc" has no digits and gives 0.
    const std::string text = m_file.GetString(GetSection(), key, "");
    return text.empty() ? emptyValue : TextToLong(text);
}

CUID CINIAppPrefs::GetFilter(const char* key) const
{
    const std::string text = m_file.GetString(GetSection(), key, "");
    // Without a stored filter the answer is CUID::AllItems(); other text is parsed as the hex form
    // that the setters write with CUID::FormatHex.
    return text.empty() ? CUID::AllItems() : UIDFromHexString(text);
}

// The capital K stands in the getter and the setter alike, unlike the other numbered keys; change
// neither alone.
CUID CINIAppPrefs::GetTypeFilter() const { return GetFilter("Key02"); }
void CINIAppPrefs::SetTypeFilter(const CUID& uid) { m_file.WriteString(GetSection(), "Key02", CUID::FormatHex(uid)); }
CUID CINIAppPrefs::GetCategoryFilter() const { return GetFilter("key03"); }
void CINIAppPrefs::SetCategoryFilter(const CUID& uid) { m_file.WriteString(GetSection(), "key03", CUID::FormatHex(uid)); }

int CINIAppPrefs::GetSortColumn() const { return GetInt("key05", 0); }
void CINIAppPrefs::SetSortColumn(int column) { SetInt("key05", column); }
int CINIAppPrefs::GetSortDescending() const { return GetInt("key66", 0); }
void CINIAppPrefs::SetSortDescending(int descending) { SetInt("key66", descending); }

bool CINIAppPrefs::GetLocalPasswordCheck() const { return GetInt("key06", 0) != 0; }
// Takes no argument because it only switches on: no method here writes 0 back.
void CINIAppPrefs::SetLocalPasswordCheck() { SetInt("key06", 1); }

QString CINIAppPrefs::GetAccountUuid() const { return GetText("key07"); }
bool CINIAppPrefs::SetAccountUuid(const QString& uuid) { return SetText("key07", uuid); }

bool CINIAppPrefs::GetAutoLockEnabled() const
{
    // A key14 below its default of 999 forces the lock on, whatever key09 says: with key14 at 5
    // and key09 at 0 the answer is still true.
    if (GetInt("key14", 999) < 999)
        return true;
    return GetInt("key09", 1) == 1;
}

int CINIAppPrefs::GetAutoLockMinutes() const
{
    const int minutes = GetInt("key10", 10);
    const int ceiling = GetInt("key14", 999);
    // The smaller value wins: 30 minutes under a ceiling of 15 gives 15. Without key14 the ceiling
    // is 999. It is applied on reading, while SetAutoLockMinutes stores the number as given, so
    // the user's own choice returns once the ceiling is lifted.
    return ceiling < minutes ? ceiling : minutes;
}

void CINIAppPrefs::SetAutoLockMinutes(int minutes) { SetInt("key10", minutes); }

bool CINIAppPrefs::GetDisplayFont(SDisplayFont& font) const
{
    std::array<std::uint8_t, SDisplayFont::kSize> bytes{};
    // The bytes land in a local buffer first, so on false the caller's font keeps its value and
    // can hold a default beforehand.
    if (!m_file.GetStruct(GetSection(), "key13", bytes.data(), bytes.size()))
        return false;
    font = SDisplayFont::FromBytes(bytes);
    return true;
}

void CINIAppPrefs::SetDisplayFont(const SDisplayFont& font)
{
    // Stores the ToBytes image, not the memory of the struct; GetDisplayFont asks for the same
    // kSize bytes.
    const auto bytes = font.ToBytes();
    m_file.WriteStruct(GetSection(), "key13", bytes.data(), bytes.size());
}

int CINIAppPrefs::GetWiFiSyncMode(bool next) const
{
    // The current mode and the next one have separate keys. A stored -1 reads as 2, the same as a
    // missing entry, so callers do not see -1.
    const int mode = GetInt(next ? "key16" : "key15", 2);
    return mode == -1 ? 2 : mode;
}

void CINIAppPrefs::SetWiFiSyncMode(int mode, bool next) { SetInt(next ? "key16" : "key15", mode); }

QString CINIAppPrefs::GetAccountEmail() const { return GetText("key17"); }
void CINIAppPrefs::SetAccountEmail(const QString& email) { SetText("key17", email); }

QString CINIAppPrefs::GetDataFolder() const { return GetText("key20"); }
bool CINIAppPrefs::SetDataFolder(const QString& folder) { return SetText("key20", folder); }
// Setting an empty string has the same effect on this getter as having no entry. The setter passes
// on whether the write succeeded, as the other bool setters do.
QString CINIAppPrefs::GetUnfinishedDataFolderMove() const { return GetText("DataFolderMoveUnfinished"); }
bool CINIAppPrefs::SetUnfinishedDataFolderMove(const QString& folder)
{
    return SetText("DataFolderMoveUnfinished", folder);
}
QString CINIAppPrefs::GetDataFolderMoveSource() const { return GetText("DataFolderMoveSource"); }
bool CINIAppPrefs::SetDataFolderMoveSource(const QString& folder) { return SetText("DataFolderMoveSource", folder); }
QString CINIAppPrefs::GetBackupFolder() const { return GetText("key21"); }
bool CINIAppPrefs::SetBackupFolder(const QString& folder) { return SetText("key21", folder); }

// These switches are on only for exactly 1, so a stored 2 reads as off, whereas
// GetLocalPasswordCheck takes any non-zero value. Defaults differ: key26 and key27 are on when
// missing; key24, key29 and key31 are off.
bool CINIAppPrefs::GetAutoSubmitWebLogins() const { return GetInt("key24", 0) == 1; }
void CINIAppPrefs::SetAutoSubmitWebLogins(bool on) { SetInt("key24", on ? 1 : 0); }
bool CINIAppPrefs::GetPlayLockSound() const { return GetInt("key26", 1) == 1; }
void CINIAppPrefs::SetPlayLockSound(bool on) { SetInt("key26", on ? 1 : 0); }
bool CINIAppPrefs::GetClearFiltersOnExit() const { return GetInt("key27", 1) == 1; }
void CINIAppPrefs::SetClearFiltersOnExit(bool on) { SetInt("key27", on ? 1 : 0); }
bool CINIAppPrefs::GetClearClipboardOnExit() const { return GetInt("key29", 0) == 1; }
void CINIAppPrefs::SetClearClipboardOnExit(bool on) { SetInt("key29", on ? 1 : 0); }
bool CINIAppPrefs::GetAutoFillWebLogins() const { return GetInt("key31", 0) == 1; }
void CINIAppPrefs::SetAutoFillWebLogins(bool on) { SetInt("key31", on ? 1 : 0); }

void CINIAppPrefs::SetFailedUnlockCount(int count)
{
    // A count above 10 is ignored, not clamped: after 10 was stored, a call with 11 leaves 10 in
    // the file.
    if (count <= 10)
        SetInt("key33", count);
}

int CINIAppPrefs::GetUnlockMethod() const { return GetInt("key37", 0); }
void CINIAppPrefs::SetUnlockMethod(int method) { SetInt("key37", method); }

// The flag picks one of two independent times; getter and setter must choose the keys the same
// way. 0 means that none was stored.
int CINIAppPrefs::GetSyncTime(bool lastSync) const { return GetInt(lastSync ? "key38" : "key54", 0); }
void CINIAppPrefs::SetSyncTime(int time, bool lastSync) { SetInt(lastSync ? "key38" : "key54", time); }

QString CINIAppPrefs::GetOwedAttachments() const { return GetText("SyncOwedAttachments"); }
bool CINIAppPrefs::SetOwedAttachments(const QString& text) { return SetText("SyncOwedAttachments", text); }
QString CINIAppPrefs::GetForeignItemsNote() const { return GetText("SyncForeignItems"); }
bool CINIAppPrefs::SetForeignItemsNote(const QString& text) { return SetText("SyncForeignItems", text); }
QString CINIAppPrefs::GetOwedIconDeletions() const { return GetText("SyncOwedIconDeletions"); }
bool CINIAppPrefs::SetOwedIconDeletions(const QString& text) { return SetText("SyncOwedIconDeletions", text); }

QString CINIAppPrefs::GetOwnPasswordChange() const { return GetText("PasswordChangeHere"); }
bool CINIAppPrefs::SetOwnPasswordChange(const QString& verifierHex)
{
    return SetText("PasswordChangeHere", verifierHex);
}
// These flags are kept as text, so that the setter can report a failed write, which SetInt does
// not. Only "1" counts as true; false is written as an empty string, which reads like a missing
// entry.
bool CINIAppPrefs::GetRekeyedUploadOwed() const { return GetText("PasswordChangeUploadOwed") == u'1'; }
bool CINIAppPrefs::SetRekeyedUploadOwed(bool owed)
{
    return SetText("PasswordChangeUploadOwed", owed ? QStringLiteral("1") : QString());
}
bool CINIAppPrefs::GetSyncDownloadOwed() const { return GetText("SyncDownloadOwed") == u'1'; }
bool CINIAppPrefs::SetSyncDownloadOwed(bool owed)
{
    return SetText("SyncDownloadOwed", owed ? QStringLiteral("1") : QString());
}
int CINIAppPrefs::GetPasswordChanged() const { return GetInt("key39", 0); }
void CINIAppPrefs::SetPasswordChanged(int changed) { SetInt("key39", changed); }
// The default of -10 keeps a status that was never stored distinct from a stored 0.
int CINIAppPrefs::GetAuthStatus() const { return GetInt("key40", -10); }
void CINIAppPrefs::SetAuthStatus(int status) { SetInt("key40", status); }
int CINIAppPrefs::GetSyncMethod() const { return GetInt("key42", 0); }
void CINIAppPrefs::SetSyncMethod(int method) { SetInt("key42", method); }
int CINIAppPrefs::GetTwoFactorUid() const { return GetInt("key45", 0); }
void CINIAppPrefs::SetTwoFactorUid(int uid) { SetInt("key45", uid); }
int CINIAppPrefs::GetTwoFactorEnabled() const { return GetInt("key46", 0); }
void CINIAppPrefs::SetTwoFactorEnabled(int enabled) { SetInt("key46", enabled); }
int CINIAppPrefs::GetTwoFactorVerified() const { return GetInt("key47", 0); }
void CINIAppPrefs::SetTwoFactorVerified(int verified) { SetInt("key47", verified); }
int CINIAppPrefs::GetReceivedRecordsTime() const { return GetInt("key51", 0); }
void CINIAppPrefs::SetReceivedRecordsTime(int time) { SetInt("key51", time); }
int CINIAppPrefs::GetGeneratorCharClasses() const { return GetInt("key53", 15); }
void CINIAppPrefs::SetGeneratorCharClasses(int classes) { SetInt("key53", classes); }
int CINIAppPrefs::GetCloudSetupPending() const { return GetInt("key55", 0); }
void CINIAppPrefs::SetCloudSetupPending(int pending) { SetInt("key55", pending); }
int CINIAppPrefs::GetGeneratorLength() const { return GetInt("key56", 8); }
void CINIAppPrefs::SetGeneratorLength(int length) { SetInt("key56", length); }

QString CINIAppPrefs::GetCachedDashboardRecords() const { return GetText("key57"); }
// Flattened to fit on one line of the file. The getter does not restore the breaks, so the cached
// text can differ from the reply in its white space.
void CINIAppPrefs::SetCachedDashboardRecords(const QString& reply) { SetText("key57", Flatten(reply)); }
QString CINIAppPrefs::GetCachedBackupList() const { return GetText("key58"); }
void CINIAppPrefs::SetCachedBackupList(const QString& reply) { SetText("key58", Flatten(reply)); }

// The backup times and the interval are read through GetTextAsLong, so an empty entry gives the
// fallback here and out-of-range text is clamped. They are written as plain decimal by SetInt.
int CINIAppPrefs::GetLastBackupTime() const { return GetTextAsLong("key61", 0); }
void CINIAppPrefs::SetLastBackupTime(int time) { SetInt("key61", time); }
int CINIAppPrefs::GetBackupIntervalDays() const { return GetTextAsLong("key62", 1); }
void CINIAppPrefs::SetBackupIntervalDays(int days) { SetInt("key62", days); }
int CINIAppPrefs::GetLastAutoBackupTime() const { return GetTextAsLong("key63", 0); }
void CINIAppPrefs::SetLastAutoBackupTime(int time) { SetInt("key63", time); }
int CINIAppPrefs::GetAutoBackup() const { return GetInt("key64", 1); }
void CINIAppPrefs::SetAutoBackup(int on) { SetInt("key64", on); }
int CINIAppPrefs::GetActiveView() const { return GetInt("key65", 0); }
void CINIAppPrefs::SetActiveView(int view) { SetInt("key65", view); }

void CINIAppPrefs::GetSplitterWidths(int& first, int& second) const
{
    // Both outputs are assigned in every case; 0 stands for a width that was not stored.
    first = GetInt("key67", 0);
    second = GetInt("key68", 0);
}

void CINIAppPrefs::SetSplitterWidths(const int& first, const int& second)
{
    // The order matters: key67 belongs to first and key68 to second, as in GetSplitterWidths.
    SetInt("key67", first);
    SetInt("key68", second);
}

int CINIAppPrefs::GetCompactView() const { return GetInt("key69", 0); }
void CINIAppPrefs::SetCompactView(int on) { SetInt("key69", on); }
int CINIAppPrefs::GetOfflineMode() const { return GetInt("key72", 0); }
void CINIAppPrefs::SetOfflineMode(int on) { SetInt("key72", on); }

std::string CINIAppPrefs::GetDeviceId() const
{
    std::string id = m_file.GetString(GetSection(), "key73", "");
    // The first call makes the id from the adapter number and stores it. Later calls return the
    // stored text, so the id stays the same when the adapter changes. This makes a const getter
    // that may write to the file.
    if (id.empty()) {
        const unsigned number = CUtilities::GetInstance()->GetAdapterNumber();
        m_file.WriteString(GetSection(), "key73", std::to_string(number));
        // Read back instead of using number directly: the caller gets what the file holds, not an
        // id that was never stored.
        id = m_file.GetString(GetSection(), "key73", "");
    }
    // Converted on the way out only; the entry in the file stays as it was written.
    return platform::Utf8ToAnsi(id);
}
