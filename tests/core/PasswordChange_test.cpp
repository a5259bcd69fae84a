// Changing the master password: the whole wallet is re-encrypted and stored
// with the new verifier in one go, after the cloud account accepted; a
// failure at any step leaves the wallet opening with the old password and
// nothing mixed.
#include <gtest/gtest.h>

#include <set>

#include <QFile>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/AttachmentCipher.h"
#include "platform/NamedMutex.h"
#include "support/WalletObjectFixture.h"

using namespace std::chrono_literals;

namespace {

const QString kOld = QStringLiteral("Old harbour 7");
const QString kNew = QStringLiteral("Nouveau Café 9");
// 19 bytes 300 times make 5700, which is no multiple of 8 or 16, so a cipher working in such
// blocks has to pad it and a decrypted copy can come out longer.
const QByteArray kAttachment = QByteArray("attached file body\n").repeated(300);

// The cloud account's side of a password change, as a test scripts it.
class CFakeCloud : public ICloudAccountService
{
public:
    // One answer serves both save calls. The cases below use 1 for accepted, 0 for refused and a
    // negative number for a failed request.
    explicit CFakeCloud(int answer) : m_answer(answer) {}

    int SavePassword(const QString& current, const QString& next, const QString&) override
    {
        return Note("save", current, next);
    }
    int SavePasswordOffline(const QString& current, const QString& next, const QString&) override
    {
        return Note("save-offline", current, next);
    }
    // key39 and the own change's owed upload as the sync finds them.
    void UploadChanges() override { calls.push_back("upload key39=" + Key39() + Owed()); }
    void DownloadChanges() override { calls.push_back("download key39=" + Key39() + Owed()); }

    std::vector<std::string> calls;
    QString sentCurrent;

private:
    int Note(const char* what, const QString& current, const QString&)
    {
        // The order of the calls is part of what the tests compare. Of the passwords only the one
        // sent as current is kept, to show that the account is given the old one.
        calls.push_back(what);
        sentCurrent = current;
        return m_answer;
    }
    static std::string Key39()
    {
        // The preferences are read while the call runs, not after the test, so the recorded text
        // proves what was already set when the sync began.
        return std::to_string(CAppPrefMgr::GetInstance()->GetPrefs()->GetPasswordChanged());
    }
    static std::string Owed()
    {
        return CAppPrefMgr::GetInstance()->GetPrefs()->GetRekeyedUploadOwed() ? " owed" : "";
    }
    int m_answer;
};

// Every text the wallet holds, decrypted, sorted: the same texts in any
// list order compare equal.
std::string Texts(CDatabaseObj& wallet)
{
    QStringList out;
    // Held for the whole walk, so a password change on another thread cannot swap keys between two
    // texts.
    auto lock = wallet.LockItems();
    for (int i = 0; i < wallet.GetCategoryList().GetCount(); ++i)
        out << static_cast<CCategoryItem*>(wallet.GetCategoryList().GetAt(i))->GetNameText();
    for (int i = 0; i < wallet.GetTypesList().GetCount(); ++i) {
        auto* type = static_cast<CTypeItem*>(wallet.GetTypesList().GetAt(i));
        out << type->GetNameText();
        type->GetFieldLabels(out);
    }
    for (int i = 0; i < wallet.GetRecordList().GetCount(); ++i) {
        auto* record = static_cast<CRecord*>(wallet.GetRecordList().GetAt(i));
        record->GetFieldValues(out);
        for (int l = 0; l < CRecord::kValueCount; ++l)
            out << record->GetOwnLabel(l).GetWideText();
        // The attachment's name and key count as texts too: a change that gave the file a new key
        // would make the strings differ.
        out << record->GetNotesText() << record->GetAttachmentName().GetWideText()
            << QString::fromStdString(record->GetAttachmentKey().GetText());
    }
    out.sort();
    return out.join('|').toStdString();
}

// Builds a wallet under kOld with an added category, an added type and 40 records, one with its
// own labels and one with an attachment. It then keeps two baselines: the decrypted texts, which
// must stay equal through any change, and a dump of the file, which must stay equal when a change
// fails.
class PasswordChange : public vktest::WalletObjectTest
{
protected:
    void SetUp() override
    {
        WalletObjectTest::SetUp();
        auto wallet = Wallet();
        ASSERT_TRUE(wallet->SetPassword(kOld));
        ASSERT_TRUE(wallet->CreateDefaultContent());
        auto* category = new CCategoryItem;
        category->SetNameText("Family");
        ASSERT_TRUE(wallet->AddCategory(category));
        auto* type = new CTypeItem;
        type->SetNameText("Lockers");
        type->SetDefaultLabels();
        type->SetFieldLabelText(1, "Combination");
        ASSERT_TRUE(wallet->AddType(type));
        for (int i = 0; i < 40; ++i) {
            // Odd numbers go to the new type, even ones to the default type "Web Logins", so the
            // re-encryption meets the labels of both.
            CRecord* record = NewRecord(i % 2 ? type : TypeNamed(*wallet, "Web Logins"),
                                        QString("record %1").arg(i), QString("secret-%1").arg(i));
            record->SetNotesText(QString("notes of %1 with ü").arg(i));
            if (i == 7) {
                record->SetCustom(1);
                record->SetFieldLabels({"Own 0", "Own 1"});
            }
            ASSERT_TRUE(wallet->AddRecord(record));
            // The record is added first and stored a second time once the file is attached, so its
            // row carries the attachment's name and key as well.
            if (i == 3) {
                const QString source = QString::fromStdString(home.Base()) + "/letter.txt";
                vktest::WriteFile(source.toStdString(), kAttachment.toStdString());
                ASSERT_TRUE(record->AttachFile(source));
                ASSERT_TRUE(wallet->UpdateRecord(record));
                attached = record->GetDUID();
            }
            lastRecordId = record->GetDUID();
        }
        // The baselines are taken after a reload, so they rest on what the file holds and not on
        // objects left in memory from building it.
        ASSERT_EQ(wallet->Load(), 0);
        texts = Texts(*wallet);
        dump = vktest::DumpWallet(WalletPath());
    }

    // A fresh process-wide wallet on the file, unlocked with the password
    // only when its verifier accepts it.
    static std::shared_ptr<CDatabaseObj> Reopen(const QString& password)
    {
        // The old instance goes first; otherwise Wallet() would hand back the one already unlocked
        // and the password would not be tried on a fresh load.
        CDatabaseObj::ReleaseInstance();
        auto wallet = Wallet();
        // Null means either a refused password or a failed load. The process-wide wallet has been
        // replaced by then, and after a refusal it stays locked until a later Reopen succeeds.
        if (!wallet->CheckPassword(password))
            return nullptr;
        wallet->SetPassword(password);
        return wallet->Load() == 0 ? wallet : nullptr;
    }

    // Goes through the key stored in the record, which is itself read with the wallet's password,
    // so a right body shows that both the key text and the file survived.
    QByteArray ReadAttachment(CDatabaseObj& wallet)
    {
        auto* record = wallet.GetRecordList().FindByRecordID(attached);
        CAttachmentCipher cipher(record->GetAttachmentKey().GetText(), record->GetAttachmentFileName());
        const QString out = QString::fromStdString(home.Base()) + "/out.txt";
        // The stored file holds whole blocks; the name says nothing of the size.
        return cipher.DecryptFile(out) ? ReadFile(out).left(kAttachment.size()) : QByteArray("<failed>");
    }
    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::string texts;
    std::string dump;
    std::int32_t attached = 0;
    std::int32_t lastRecordId = 0;
};

} // namespace

TEST_F(PasswordChange, EveryTextReadsTheSameUnderTheNewPassword)
{
    auto wallet = Wallet();
    const std::string storedFile = vktest::ReadFile(
        CAttachmentCipher::GetFilesFolder().toStdString() + "/" +
        wallet->GetRecordList().FindByRecordID(attached)->GetAttachmentFileName().toStdString());
    ASSERT_TRUE(wallet->ChangePassword(kNew));
    EXPECT_EQ(wallet->GetPassword(), kNew);
    EXPECT_EQ(Texts(*wallet), texts) << "memory reads the same under the new key";
    {
        // Records whose labels are the same hold them once after the change
        // too (each type's labels, and the custom record's own), but for a
        // record with an attachment, which holds its own.
        std::set<const std::uint8_t*> held;
        // held collects addresses, sets collects label texts. Equal sizes mean one buffer per
        // distinct label set: "Web Logins", "Lockers" and record 7's own make three, while a copy
        // for each record would put dozens of addresses in held.
        std::set<QString> sets;
        for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i) {
            const auto* record = static_cast<CRecord*>(wallet->GetRecordList().GetAt(i));
            if (record->HasAttachment())
                continue;
            held.insert(record->GetOwnLabel(0).Data());
            QString labels;
            for (int l = 0; l < CRecord::kValueCount; ++l)
                labels += record->GetOwnLabel(l).GetWideText() + u'|';
            sets.insert(labels);
        }
        EXPECT_EQ(held.size(), sets.size());
        // Keeps the comparison above meaningful: were the label texts all different, equal sizes
        // would prove no sharing.
        EXPECT_LT(sets.size(), 5u);
    }
    EXPECT_TRUE(wallet->CheckPassword(kNew));
    EXPECT_FALSE(wallet->CheckPassword(kOld));
    EXPECT_FALSE(vktest::DumpWallet(WalletPath()) == dump) << "every stored text was re-encrypted";

    auto fresh = Reopen(kNew);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Texts(*fresh), texts);
    EXPECT_TRUE(ReadAttachment(*fresh) == kAttachment) << "the attachment opens with its key unchanged";
    EXPECT_EQ(vktest::ReadFile(
                  CAttachmentCipher::GetFilesFolder().toStdString() + "/" +
                  fresh->GetRecordList().FindByRecordID(attached)->GetAttachmentFileName().toStdString()),
              storedFile)
        << "the stored attachment file is not touched";
    EXPECT_EQ(Reopen(kOld), nullptr);
}

// A reader that holds the wallet's item lock sees every text under the key
// it was written with, however a password change falls between its reads.
TEST_F(PasswordChange, AReaderNeverDecryptsUnderTheWrongKey)
{
    auto wallet = Wallet();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!stop) {
            // Taken anew on each pass and released at its end, which gives ChangePassword its turn
            // between two full walks of the list.
            auto lock = wallet->LockItems();
            CRecordList& records = wallet->GetRecordList();
            for (int i = 0; i < records.GetCount(); ++i) {
                const auto* record = static_cast<const CRecord*>(records.GetAt(i));
                const QString title = record->GetValueText(0);
                // Checks each record against itself: title "record 12" without its first 7
                // characters is "12", so value 2 must be "secret-12". A text decrypted under the
                // wrong key breaks one of the two conditions.
                if (!title.startsWith(QStringLiteral("record ")) ||
                    record->GetValueText(2) != QStringLiteral("secret-") + title.mid(7))
                    ++wrong;
                ++reads;
            }
        }
    });
    // Even rounds switch to kNew and odd ones to kOld, so after round 7 the wallet is back on the
    // old password.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(wallet->ChangePassword(i % 2 ? kOld : kNew));
    stop = true;
    reader.join();
    // Without a single read, zero wrong ones would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(wrong.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(Texts(*wallet), texts);
}

TEST_F(PasswordChange, AFailureAtAnyStepLeavesTheOldPasswordOpeningEverything)
{
    struct Case
    {
        const char* step;
        std::function<void(const QString& path)> inject;
        QString password = kNew;
    };
    const std::string lastRecord = std::to_string(lastRecordId);
    std::unique_ptr<platform::NamedMutex> held;
    std::thread holder;
    const Case cases[] = {
        {"emptying the tables", [](const QString& p) { ASSERT_TRUE(Refuse(p, "DELETE", "RECORDSTABLE")); }},
        {"a category row", [](const QString& p) { ASSERT_TRUE(Refuse(p, "INSERT", "CATEGORIESTABLE")); }},
        {"a type row", [](const QString& p) { ASSERT_TRUE(Refuse(p, "INSERT", "TYPESTABLE")); }},
        {"the last record row",
         [&](const QString& p) {
             // Only the row with this id is refused, so other records can already be written when
             // the change fails and have to be rolled back.
             ASSERT_TRUE(Exec(p, "CREATE TRIGGER refuse_last BEFORE INSERT ON RECORDSTABLE WHEN NEW.DUID = " +
                                     lastRecord + " BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
         }},
        {"the verifier", [](const QString& p) { ASSERT_TRUE(Refuse(p, "INSERT", "DATABASEINFOTABLE")); }},
        {"the database mutex",
         [&](const QString&) {
             // With a wait of 50 ms the change gives up well before the mutex is free: it starts
             // about 100 ms after the holder thread, which keeps the lock for 400 ms.
             Wallet()->SetMutexWait(50ms);
             held = std::make_unique<platform::NamedMutex>(platform::kDatabaseMutexName);
             holder = std::thread([&] {
                 held->Lock(1s);
                 std::this_thread::sleep_for(400ms);
                 held->Unlock();
             });
             std::this_thread::sleep_for(100ms);
         }},
        {"a password the code page cannot carry", [](const QString&) {}, QStringLiteral("Łódź 2024")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        auto wallet = Reopen(kOld);
        ASSERT_NE(wallet, nullptr);
        const QString path = WalletPath();
        c.inject(path);
        gui->messages.clear();
        EXPECT_FALSE(wallet->ChangePassword(c.password));
        // Only the mutex case starts a thread. It has to end before the file is used again, and a
        // std::thread still joinable when destroyed would end the program.
        if (holder.joinable())
            holder.join();
        EXPECT_EQ(wallet->GetPassword(), kOld);
        EXPECT_TRUE(wallet->CheckPassword(kOld));
        EXPECT_EQ(Texts(*wallet), texts) << "memory is untouched";
        // Only the unusable password is reported to the user at this level; the storage failures
        // come back as false with no message.
        EXPECT_EQ(gui->messages.size(), c.password == kNew ? 0u : 1u);

        // Triggers are stored in the database file and would refuse the next case too. IF EXISTS
        // lets one statement list serve every case.
        ASSERT_TRUE(Exec(path,
                         "DROP TRIGGER IF EXISTS refuse_RECORDSTABLE; DROP TRIGGER IF EXISTS refuse_last; "
                         "DROP TRIGGER IF EXISTS refuse_CATEGORIESTABLE; DROP TRIGGER IF EXISTS "
                         "refuse_TYPESTABLE; DROP TRIGGER IF EXISTS refuse_DATABASEINFOTABLE;"));
        EXPECT_TRUE(vktest::DumpWallet(path) == dump) << "the file is as it was";
        auto fresh = Reopen(kOld);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(Texts(*fresh), texts);
        EXPECT_EQ(Reopen(kNew), nullptr);
    }
}

// Sync method 1 asks the account through SavePassword, the other methods through
// SavePasswordOffline, and only an answer of 1 lets the wallet change. An upload and a download
// follow only for method 1.
TEST_F(PasswordChange, TheAccountIsToldFirstAndTheWalletFollows)
{
    struct Case
    {
        const char* road;
        int syncMethod;
        int answer; // of the account's save request
        bool changed;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"cloud sync, accepted", 1, 1, true, {"save", "upload key39=0 owed", "download key39=0 owed"}},
        {"cloud sync, refused", 1, 0, false, {"save"}},
        {"cloud sync, request failed", 1, -3, false, {"save"}},
        {"Wi-Fi sync, no network", 2, 0, false, {"save-offline"}},
        {"no sync, accepted", 3, 1, true, {"save-offline"}},
        {"method not chosen, accepted", 0, 1, true, {"save-offline"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        ASSERT_NE(Reopen(kOld), nullptr);
        // Everything is on the service under the old key.
        for (CBaseList* list : {static_cast<CBaseList*>(&Wallet()->GetCategoryList()),
                                static_cast<CBaseList*>(&Wallet()->GetTypesList()),
                                static_cast<CBaseList*>(&Wallet()->GetRecordList())})
            list->SetChangedMarks(false);
        // Saved so that the cleared marks are in the file: a refused change must leave them so, an
        // accepted one must mark every item again.
        ASSERT_TRUE(Wallet()->Save());
        Prefs()->SetSyncMethod(c.syncMethod);
        Prefs()->SetPasswordChanged(0);
        ASSERT_TRUE(Prefs()->SetRekeyedUploadOwed(false));
        auto cloud = std::make_shared<CFakeCloud>(c.answer);
        SetCloudAccountService(cloud);

        EXPECT_EQ(CUtilities::GetInstance()->ChangeMasterPassword(kNew, "a hint"), c.changed);
        EXPECT_EQ(cloud->calls, c.calls);
        EXPECT_EQ(cloud->sentCurrent, kOld);
        // The next start unlocks as usual (key39 means a change made on
        // another computer); the upload stays owed until one has taken every
        // item under the new key (this fake's never does), whatever the sync
        // method.
        EXPECT_EQ(Prefs()->GetPasswordChanged(), 0);
        EXPECT_EQ(Prefs()->GetRekeyedUploadOwed(), c.changed);
        const QString now = c.changed ? kNew : kOld;
        EXPECT_EQ(Wallet()->GetPassword(), now);
        auto fresh = Reopen(now);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(Texts(*fresh), texts);
        // A change marks every item to go up again, in the file too.
        int synced = 0, items = 0;
        for (CBaseList* list : {static_cast<CBaseList*>(&fresh->GetCategoryList()),
                                static_cast<CBaseList*>(&fresh->GetTypesList()),
                                static_cast<CBaseList*>(&fresh->GetRecordList())})
            for (int i = 0; i < list->GetCount(); ++i, ++items)
                synced += list->GetAt(i)->IsSynced();
        // IsSynced adds one per item, so a refused change must count every item and an accepted
        // one none.
        EXPECT_EQ(synced, c.changed ? 0 : items);
        if (c.changed) {
            // Back to kOld for the next case, straight through the wallet so the account is not
            // asked.
            ASSERT_TRUE(fresh->ChangePassword(kOld));
        }
    }
}

// The account is asked first, so a wallet that then fails to store leaves the two on different
// passwords. Key39 stays at 1 to record that, and no upload or download runs.
TEST_F(PasswordChange, AccountChangedButWalletNotTellsTheUserAndKeepsTheFlag)
{
    Prefs()->SetSyncMethod(1);
    auto cloud = std::make_shared<CFakeCloud>(1);
    SetCloudAccountService(cloud);
    ASSERT_TRUE(Refuse(WalletPath(), "INSERT", "DATABASEINFOTABLE"));

    EXPECT_FALSE(CUtilities::GetInstance()->ChangeMasterPassword(kNew, ""));
    EXPECT_EQ(cloud->calls, std::vector<std::string>{"save"}) << "no sync with a wallet still on the old key";
    EXPECT_EQ(Prefs()->GetPasswordChanged(), 1) << "the update-password road finishes the change";
    ASSERT_EQ(gui->messages.size(), 1u);
    EXPECT_EQ(gui->messages[0], CUtilities::PasswordNotChangedHereMessage());
    EXPECT_EQ(Wallet()->GetPassword(), kOld);

    // A password the wallet could not use never reaches the account.
    gui->messages.clear();
    // The trigger is still in place but plays no part: the password is turned down before the
    // account is asked, which the empty call list shows.
    cloud->calls.clear();
    EXPECT_FALSE(CUtilities::GetInstance()->ChangeMasterPassword(QStringLiteral("Łódź 2024"), ""));
    EXPECT_TRUE(cloud->calls.empty());
    ASSERT_EQ(gui->messages.size(), 1u);
    EXPECT_EQ(gui->messages[0], CUtilities::UnusablePasswordMessage());
}

// The verifier has to come out the same on each run, with no random part, or a stored one could
// not be compared with a new one. Compare gives 0 for equal bytes.
TEST(PasswordVerifier, SamePasswordSameBytesAndCaseCounts)
{
    Bytes a, b, upper;
    CUtilities::GetInstance()->MakePasswordVerifier(kOld, a);
    CUtilities::GetInstance()->MakePasswordVerifier(kOld, b);
    CUtilities::GetInstance()->MakePasswordVerifier(kOld.toUpper(), upper);
    EXPECT_EQ(a.Length(), 40);
    EXPECT_EQ(a.Compare(b), 0);
    EXPECT_NE(a.Compare(upper), 0);
}

namespace {
using PasswordChangedFlag = vktest::WalletObjectTest;
}

// The flag is 1 when key39 is set, when this computer's own upload is owed, or when no sync has
// happened yet (key38 is 0) and the method is 0 or 1.
TEST_F(PasswordChangedFlag, OneBeforeTheFirstCloudSyncElseKey39)
{
    struct Case
    {
        int lastSync; // key38
        int method;   // key42
        int changed;  // key39
        int expected;
        bool owed = false;  // this computer's own change still to be sent
    };
    const Case cases[] = {
        {0, 0, 0, 1},          {0, 1, 0, 1},          {0, 2, 0, 0},          {0, 3, 1, 1},
        {0, 2, 1, 1},          {1700000000, 1, 0, 0}, {1700000000, 1, 1, 1}, {1700000000, 0, 0, 0},
        {1700000000, 1, 0, 1, true}, {0, 2, 0, 1, true},
    };
    for (const Case& c : cases) {
        Prefs()->SetSyncTime(c.lastSync, true);
        Prefs()->SetSyncMethod(c.method);
        Prefs()->SetPasswordChanged(c.changed);
        ASSERT_TRUE(Prefs()->SetRekeyedUploadOwed(c.owed));
        EXPECT_EQ(CUtilities::GetInstance()->IsPasswordChanged(), c.expected)
            << "key38 " << c.lastSync << ", key42 " << c.method << ", key39 " << c.changed << ", owed " << c.owed;
    }
}
