// The three JSON documents of secure sharing: the body that sends copies of
// records to another account, the list of shares waiting for this account,
// and the records of one share. Record texts travel encrypted under the
// share password the sender chose; the addresses, the password itself and
// the titles under the built-in key. Stateless; performs no request.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "core/Blowfish.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"

// One type copy with the records that are to arrive as that type.
struct SShareGroup
{
    CTypeItem type;
    std::vector<CRecord> records;
};

struct SShareSendInput
{
    QString receiverEmail;
    QString password;
    bool sendPassword = true;
    const std::vector<SShareGroup>* groups = nullptr;
};

// One share waiting for this account.
struct SharedRecordSummary
{
    int referenceId = 0;
    QString senderEmail;
    QString receivedTime;  // formatted for display
    int numRecords = 0;
    std::vector<std::string> titles;  // UTF-8
};

namespace share {

// The longest text one encrypted field may hold, in bytes.
inline constexpr std::size_t kMaxFieldBytes = 16376;

// The service writes a share's time as UTC "yyyy-MM-dd HH:mm:ss".
inline constexpr const char* kReceivedTimeFormat = "yyyy-MM-dd HH:mm:ss";
// The time as the user sees it: "Dec 15, 2026 @ 05:10 AM" in local time; a
// text that is not such a time is shown as it came.
QString FormatReceivedTime(const std::string& serviceText);

// Field codec under a key (all bytes of the key text): empty text gives an
// empty field. CheckField judges a field as the cloud download judges a
// stored text (CBlowfish::CheckText): Foreign, with text empty, for a field
// that is not base64 of whole blocks or whose padding is not all zero; a
// field whose text is no UTF-8 is only ours beside another field the check
// takes alone (SItemTexts). DecodeField takes only such fields.
std::string EncodeField(const std::string& key, const std::string& text);
CBlowfish::ETextCheck CheckField(const std::string& key, const std::string& field, std::string& text);
bool DecodeField(const std::string& key, const std::string& field, std::string& text);
// The same for the fields whose text is in the ANSI code page (the
// addresses and the password): any bytes.
bool DecodeFieldBytes(const std::string& key, const std::string& field, std::string& text);

// The receiver's address and the share password travel in the ANSI code
// page (Windows-1252), and the password's bytes there lock the records:
// true when the text comes back whole from it.
bool SurvivesCodePage(const QString& text);

// Icons 0 to 329 ship with the program (the record icons' art).
inline constexpr int kBuiltInIconCount = 330;
// The icon a received id stands for: ids outside the built-in icons become 24.
int ReceivedIconId(long id);
// The tenth value as the wallet keeps it: empty stays empty, any other text
// takes the long form an import gives it (DateModifiedLongForm), also one
// that reads as no date.
std::string ReceivedDateValue(const std::string& text);

// The group a record is sent in: a copy of the record with a copy of its
// type as the receiver is to see it. A record without a live type goes as
// "Unfiled" (mask 0, icon 24, default labels); a record with labels of its
// own sends them, with its own mask and icon, in the type copy.
SShareGroup MakeShareGroup(const CRecord& record, const CTypesList& walletTypes);

}  // namespace share

class CSharePayload
{
public:
    enum class EBuild
    {
        Ok,
        FieldTooLong,
        NotInCodePage,  // the address or the password holds a character the code page lacks
    };
    // Deleted records are left out. Refused (nothing in body) when a text is
    // longer than one field can carry, or when the receiver's address or the
    // password does not survive the ANSI code page. tooLong, when given,
    // names each text too long as the backups name one they cut:
    // "Title" (Type): Notes.
    static EBuild BuildSendRequest(const SShareSendInput& input, std::string& body,
                                   QStringList* tooLong = nullptr);
    // What the user is told of a share refused for the texts named.
    static QString TooLongMessage(const QStringList& tooLong);

    // Appends one entry per share; true when the vector is not empty after.
    // A reply that is not JSON adds nothing.
    static bool ParseReceivedSummary(const std::string& reply, std::vector<SharedRecordSummary>& shares);

    enum class ESummary
    {
        Shares,    // at least one share waits
        NoShares,  // the list came, empty
        BadReply,  // not JSON, no list, or a share without its reference number
    };
    // As ParseReceivedSummary, telling an empty list from one that could not
    // be read; nothing is appended for a bad reply.
    static ESummary ReadReceivedSummary(const std::string& reply, std::vector<SharedRecordSummary>& shares);

    enum class EDetails
    {
        Ok,
        Empty,      // the share holds no records
        BadReply,   // not JSON or not a share's records
        BadText,    // a text did not decrypt under the password
    };
    // Fills new records (type link in the record id) and types; the caller
    // owns them. Records linked to a received "Unfiled" entry take its
    // labels, mask and icon as their own and stay without a type. On any
    // result but Ok the lists are left empty.
    static EDetails ParseReceivedDetails(const QString& password, const std::string& reply,
                                         std::vector<std::unique_ptr<CRecord>>& records,
                                         std::vector<std::unique_ptr<CTypeItem>>& types);
};
