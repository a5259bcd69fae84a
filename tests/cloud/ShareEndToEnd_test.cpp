// Two accounts of the fake service share records with each other through the
// client's requests and the receipt: the alert flag, the summary, a wrong
// password, the import into "Shared" and the drop of the share.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

#include "support/RandomRecords.h"
#include "SyncFixture.h"
#include "cloud/SharePayload.h"
#include "cloud/ShareReceipt.h"
#include "core/Blowfish.h"
#include "core/CategoryItem.h"
#include "core/DatabaseCipher.h"
#include "core/IconIds.h"
#include "core/SQLiteDBWrapper.h"

namespace {

using namespace synctest;

constexpr const char* kAlice = "alice@example.org";
constexpr const char* kBob = "bob@example.org";
const QString kTmpSharePass = QStringLiteral("tmp-pass");

class ShareEndToEnd : public cloudtest::CloudTest
{
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        AddAccount(kAlice, kWalletPassword.toStdString());
        AddAccount(kBob, kWalletPassword.toStdString());
        service.SetClock([this] { return clock.load(); });
        alice = std::make_unique<Desktop>(home.Base() + "/alice");
        bob = std::make_unique<Desktop>(home.Base() + "/bob");
    }
    void TearDown() override
    {
        if (active)
            active->Deactivate();
        SetDatabasePasswordSource(nullptr);
        CloudTest::TearDown();
    }

    void Use(Desktop& desktop, const char* email)
    {
        if (active)
            active->Deactivate();
        desktop.Activate(home.Env());
        active = &desktop;
        Prefs()->SetSyncMethod(1);
        CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromLatin1(email));
        if (GetAppState()->GetSessionCookie().empty()) {
            ASSERT_EQ(Cloud().Login(kWalletPassword), 1);
        }
    }

    static CTypeItem* AddType(const QString& name, int icon, const QString& label1)
    {
        auto* type = new CTypeItem;
        type->SetNameText(name);
        type->SetIconID(icon);
        type->SetDefaultLabels();
        type->SetFieldLabelText(0, label1);
        EXPECT_TRUE(Wallet()->AddType(type));
        return type;
    }
    static CRecord* AddTyped(std::int32_t id, const std::string& title, const std::string& password, CTypeItem* type)
    {
        CRecord* record = synctest::AddRecord(id, title);
        record->SetValue(1, UserBytes(password));
        record->SetTypeUID(type->GetUID());
        record->SetTypeLink(type);
        EXPECT_TRUE(Wallet()->UpdateRecord(record));
        return record;
    }

    // The current desktop shares the records with the receiver.
    bool Share(const std::vector<CRecord*>& records, const char* receiver)
    {
        std::vector<SShareGroup> groups;
        for (CRecord* record : records)
            groups.push_back(share::MakeShareGroup(*record, Wallet()->GetTypesList()));
        SShareSendInput input;
        input.receiverEmail = QString::fromLatin1(receiver);
        input.password = kTmpSharePass;
        input.sendPassword = false;
        input.groups = &groups;
        std::string body;
        EXPECT_EQ(CSharePayload::BuildSendRequest(input, body), CSharePayload::EBuild::Ok);
        return Cloud().SendRecords(body);
    }

    bool SharesWaitingAfterCheck()
    {
        GetAppState()->m_bSharedRecordsWaiting = false;
        int reset = 0, method = 0;
        EXPECT_EQ(Cloud().CheckUser(reset, method), 1);
        return GetAppState()->m_bSharedRecordsWaiting.exchange(false);
    }

    std::vector<SharedRecordSummary> Summary()
    {
        std::string reply;
        std::vector<SharedRecordSummary> shares;
        EXPECT_TRUE(Cloud().ReceiveRecordSummary(reply));
        CSharePayload::ParseReceivedSummary(reply, shares);
        return shares;
    }

    static CRecord* RecordTitled(const std::string& title)
    {
        const CRecordList& records = Wallet()->GetRecordList();
        for (int i = 0; i < records.GetCount(); ++i) {
            auto* record = static_cast<CRecord*>(records.GetAt(i));
            if (Title(*record) == title)
                return record;
        }
        return nullptr;
    }

    std::atomic<long> clock{1700000000};
    std::unique_ptr<Desktop> alice, bob;
    Desktop* active = nullptr;
};

TEST_F(ShareEndToEnd, TwoAccountsShareRecordsBothWays)
{
    Use(*alice, kAlice);
    CTypeItem* logins = AddType(QStringLiteral("Web Logins"), 21, QStringLiteral("User name"));
    CTypeItem* bank = AddType(QStringLiteral("Bank Accounts"), 4, QStringLiteral("Account"));
    CRecord* mail = AddTyped(11, "Mail", "mail-pass", logins);
    CRecord* savings = AddTyped(12, "Savings", "1234", bank);
    clock += 60;
    ASSERT_TRUE(Share({mail, savings}, kBob));
    EXPECT_EQ(ui->MessageIds().back(), 32802);

    Use(*bob, kBob);
    // Bob knows "web logins" (another letter case) with other labels; he has
    // no bank accounts type.
    CTypeItem* bobLogins = AddType(QStringLiteral("web logins"), 21, QStringLiteral("Login"));
    EXPECT_TRUE(SharesWaitingAfterCheck());
    EXPECT_FALSE(SharesWaitingAfterCheck()) << "the same share is announced once";

    std::vector<SharedRecordSummary> shares = Summary();
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].senderEmail, QString::fromLatin1(kAlice));
    EXPECT_EQ(shares[0].numRecords, 2);
    EXPECT_EQ(shares[0].titles, (std::vector<std::string>{"Mail", "Savings"}));

    // A wrong password: the service says so, the share stays.
    EXPECT_EQ(share::ReceiveShare(shares[0].referenceId, QStringLiteral("nope"), *Wallet()),
              share::EReceipt::RequestFailed);
    EXPECT_EQ(ui->messages.back().id, 0);
    EXPECT_FALSE(ui->messages.back().text.isEmpty());
    EXPECT_EQ(service.Shares().All().size(), 1u);
    EXPECT_EQ(Wallet()->GetRecordList().GetCount(), 0);

    ASSERT_EQ(share::ReceiveShare(shares[0].referenceId, kTmpSharePass, *Wallet()), share::EReceipt::Stored);
    EXPECT_TRUE(service.Shares().All().empty());
    const auto lock = Wallet()->LockItems();
    auto* category = static_cast<CCategoryItem*>(Wallet()->GetCategoryList().FindByName(QStringLiteral("Shared")));
    ASSERT_NE(category, nullptr);
    CRecord* gotMail = RecordTitled("Mail");
    CRecord* gotSavings = RecordTitled("Savings");
    ASSERT_TRUE(gotMail && gotSavings);
    EXPECT_EQ(Text(gotMail->GetValue(1)), "mail-pass");
    EXPECT_EQ(gotMail->GetCategoryUID(), category->GetUID());
    EXPECT_EQ(gotSavings->GetCategoryUID(), category->GetUID());
    // Matched by name; the sender's labels stay with the record.
    EXPECT_EQ(gotMail->GetTypeUID(), bobLogins->GetUID());
    EXPECT_TRUE(gotMail->IsCustom());
    EXPECT_EQ(Text(gotMail->GetOwnLabel(0)), "User name");
    // A type Bob lacked joins his wallet, once.
    EXPECT_EQ(Wallet()->GetTypesList().GetCount(), 2);
    auto* newBank = static_cast<CTypeItem*>(Wallet()->GetTypesList().FindByUID(gotSavings->GetTypeUID()));
    ASSERT_NE(newBank, nullptr);
    EXPECT_EQ(newBank->GetNameText(), QStringLiteral("Bank Accounts"));
    EXPECT_FALSE(gotSavings->IsSynced());
    EXPECT_NE(gotMail->GetDUID(), gotSavings->GetDUID());

    // And back: Bob shares a record with Alice.
    clock += 60;
    ASSERT_TRUE(Share({gotSavings}, kAlice));
    Use(*alice, kAlice);
    EXPECT_TRUE(SharesWaitingAfterCheck());
    shares = Summary();
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].senderEmail, QString::fromLatin1(kBob));
    ASSERT_EQ(share::ReceiveShare(shares[0].referenceId, kTmpSharePass, *Wallet()), share::EReceipt::Stored);
    EXPECT_EQ(Wallet()->GetRecordList().GetCount(), 3);
}

// A received record whose type's texts equal the wallet's type lands on that
// type with no labels of its own, whatever encrypted form the wallet's copy
// holds: a label with a control byte came to the receiver through the cloud
// in its two-block form.
TEST_F(ShareEndToEnd, AReceivedTypeEqualInItsTextsIsTheWalletType)
{
    Use(*alice, kAlice);
    CTypeItem* cards = AddType(QStringLiteral("Cards"), 7, QStringLiteral("ID\vno"));
    CRecord* visa = AddTyped(21, "Visa", "4111", cards);
    clock += 60;
    ASSERT_TRUE(Share({visa}, kBob));

    Use(*bob, kBob);
    CTypeItem* bobCards = AddType(QStringLiteral("Cards"), 7, QStringLiteral("ID\vno"));
    {
        const auto lock = Wallet()->LockItems();
        std::vector<std::uint8_t> two;
        ASSERT_TRUE(GetDatabaseCipher()->SealTwoBlocks(bobCards->GetFieldLabel(0).Data(), 8, two));
        bobCards->SetFieldLabel(0, Bytes(two.data(), static_cast<int>(two.size())));
    }
    ASSERT_TRUE(Wallet()->UpdateType(bobCards));
    const std::vector<SharedRecordSummary> shares = Summary();
    ASSERT_EQ(shares.size(), 1u);
    ASSERT_EQ(share::ReceiveShare(shares[0].referenceId, kTmpSharePass, *Wallet()), share::EReceipt::Stored);
    const auto lock = Wallet()->LockItems();
    CRecord* got = RecordTitled("Visa");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->GetTypeUID(), bobCards->GetUID());
    EXPECT_EQ(got->GetCustom(), 0) << "the wallet's type, not labels of its own";
    EXPECT_EQ(Wallet()->GetTypesList().GetCount(), 1);
}

TEST_F(ShareEndToEnd, AFailedSaveKeepsTheShareAndLeavesTheWalletAsItWas)
{
    Use(*alice, kAlice);
    CTypeItem* logins = AddType(QStringLiteral("Web Logins"), 21, QStringLiteral("User name"));
    ASSERT_TRUE(Share({AddTyped(11, "Mail", "x", logins)}, kBob));

    Use(*bob, kBob);
    AddType(QStringLiteral("Notes"), 1, QStringLiteral("Text"));
    const std::string before = WalletState();
    const std::vector<SharedRecordSummary> shares = Summary();
    ASSERT_EQ(shares.size(), 1u);
    {
        CSQLiteDBWrapper db(Wallet()->GetPath(), SQLITE_OPEN_READWRITE);
        ASSERT_EQ(db.Exec("CREATE TRIGGER refuse BEFORE INSERT ON RECORDSTABLE BEGIN SELECT RAISE(ABORT, 'no'); END;",
                          nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    EXPECT_EQ(share::ReceiveShare(shares[0].referenceId, kTmpSharePass, *Wallet()), share::EReceipt::NotSaved);
    EXPECT_EQ(WalletState(), before) << "nothing of the share stays in memory";
    EXPECT_EQ(service.Shares().All().size(), 1u);
    // The file too: a fresh load shows the same wallet.
    ASSERT_EQ(Wallet()->Load(), 0);
    EXPECT_EQ(WalletState(), before);
}

TEST_F(ShareEndToEnd, SendingIsRefusedForAnUnknownReceiverAndWithoutSession)
{
    Use(*alice, kAlice);
    CTypeItem* logins = AddType(QStringLiteral("Web Logins"), 21, QStringLiteral("User name"));
    CRecord* mail = AddTyped(11, "Mail", "x", logins);
    EXPECT_FALSE(Share({mail}, "nobody@example.org"));
    EXPECT_EQ(ui->MessageIds().back(), 32801);
    online = false;
    EXPECT_FALSE(Share({mail}, kBob));
    EXPECT_EQ(ui->MessageIds().back(), 32792);
    EXPECT_TRUE(service.Shares().All().empty());
}

// Random records of every shape the wallet holds reach another account as
// they were sent: texts with every control character, bytes that are no UTF-8, NUL (which ends a text
// the wallet keeps), line breaks of every form, non-ASCII, up to the most a
// share field holds; date texts in and out of the wallet's form; types with
// and without names, labels of a record's own, user icons (which the
// receiver lacks: the icon the service gives for one stands in). A text
// longer than a share field is refused before anything is sent, which the
// user is told (the share command's word for FieldTooLong).
// VK_ROUND_TRIP_RUNS=n runs n more seeds; VK_ROUND_TRIP_SEED=s runs one.
TEST_F(ShareEndToEnd, RandomRecordsArriveAsTheyWereSent)
{
    const auto describe = [](const CRecord& r, CDatabaseObj& wallet) {
        std::string out;
        for (int i = 0; i < CRecord::kValueCount; ++i)
            out += Text(r.GetValue(i)) + " | ";
        std::string notes = Text(r.GetNotes());
        if (notes.size() > 256)
            notes = std::to_string(notes.size()) + " bytes " +
                    QCryptographicHash::hash(QByteArray::fromStdString(notes), QCryptographicHash::Sha256)
                        .toHex()
                        .left(16)
                        .toStdString();
        out += notes + " | ";
        const auto* type = static_cast<const CTypeItem*>(wallet.GetTypesList().FindByUID(r.GetTypeUID()));
        out += type ? "type " + Text(type->GetName()) : std::string("no type");
        // The labels byte for byte: one that is no UTF-8 arrives as it was.
        std::string labels;
        int icon = r.GetIconID();
        if (!type && !r.IsCustom()) {
            // A record without a type goes as "Unfiled" with the default
            // labels the form shows it under, and the stand-in icon.
            CTypeItem unfiled;
            unfiled.SetDefaultLabels();
            for (int l = 0; l < CRecord::kValueCount; ++l)
                labels += Text(unfiled.GetFieldLabel(l)) + "/";
            icon = -1;
        } else {
            for (int l = 0; l < CRecord::kValueCount; ++l)
                labels += Text(r.IsCustom() ? r.GetOwnLabel(l) : type->GetFieldLabel(l)) + "/";
        }
        out += " | " + labels;
        // The receiver has none of the sender's pictures.
        out += " | mask " + std::to_string(r.GetMask()) + " icon " + std::to_string(share::ReceivedIconId(icon));
        return out;
    };
    const char* fixed = std::getenv("VK_ROUND_TRIP_SEED");
    std::vector<unsigned> seeds = {fixed && *fixed ? static_cast<unsigned>(std::atoll(fixed)) : 20261217u};
    std::random_device entropy;
    for (int n = std::getenv("VK_ROUND_TRIP_RUNS") ? std::atoi(std::getenv("VK_ROUND_TRIP_RUNS")) : 0; n > 0; --n)
        seeds.push_back(entropy());
    int round = 0;
    for (const unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (VK_ROUND_TRIP_SEED runs it again)");
        std::printf("share round trip: seed %u\n", seed);
        vktest::CRandomRecords draw(seed);

        Use(*alice, kAlice);
        QDir().mkpath(IconsFolder());
        ASSERT_TRUE(WriteBytes(IconsFolder() + u'/' + vk::IconFileName(vk::kFirstUserIconId), "\x89PNG mine"));
        const QString r = QString::number(round++);
        std::vector<CTypeItem*> types = {
            nullptr, AddType(QStringLiteral("Web Logins ") + r, 21, QStringLiteral("User, name")),
            AddType(QStringLiteral("Caf\u00E9 \"bar\" ") + r, vk::kFirstUserIconId, QStringLiteral("\x1B label")),
            AddType(QString(), 40, QString())};
        std::vector<CRecord*> sent;
        std::vector<std::string> expected;
        for (int i = 0; i < 40; ++i) {
            CRecord* record = synctest::AddRecord(1000 * round + i, "");
            draw.FillTexts(*record, 30);
            if (i == 0)
                record->SetNotes(UserBytes(std::string(share::kMaxFieldBytes, 'N')));
            if (CTypeItem* type = types[draw.Next() % types.size()]) {
                record->SetTypeUID(type->GetUID());
                record->SetTypeLink(type);
            }
            draw.MaybeOwnLayout(*record,
                                draw.Chance(30) ? vk::kFirstUserIconId : static_cast<int>(draw.Next() % 60));
            ASSERT_TRUE(Wallet()->UpdateRecord(record));
            sent.push_back(record);
            expected.push_back(describe(*record, *Wallet()));
        }
        std::sort(expected.begin(), expected.end());

        // One byte more than a share field holds: nothing is sent.
        {
            CRecord tooLong = *sent.front();
            tooLong.SetNotes(UserBytes(std::string(share::kMaxFieldBytes + 1, 'N')));
            std::vector<SShareGroup> groups{share::MakeShareGroup(tooLong, Wallet()->GetTypesList())};
            SShareSendInput input;
            input.receiverEmail = QString::fromLatin1(kBob);
            input.password = kTmpSharePass;
            input.groups = &groups;
            std::string body;
            EXPECT_EQ(CSharePayload::BuildSendRequest(input, body), CSharePayload::EBuild::FieldTooLong);
            EXPECT_TRUE(body.empty());
        }
        clock += 60;
        ASSERT_TRUE(Share(sent, kBob));

        Use(*bob, kBob);
        const std::vector<SharedRecordSummary> shares = Summary();
        ASSERT_EQ(shares.size(), 1u);
        const int before = Wallet()->GetRecordList().GetCount();
        ASSERT_EQ(share::ReceiveShare(shares[0].referenceId, kTmpSharePass, *Wallet()), share::EReceipt::Stored);
        // As the wallet reads from its file.
        ASSERT_EQ(Wallet()->Load(), 0);
        std::vector<std::string> received;
        {
            const auto lock = Wallet()->LockItems();
            const CRecordList& records = Wallet()->GetRecordList();
            ASSERT_EQ(records.GetCount(), before + static_cast<int>(sent.size()));
            for (int i = 0; i < records.GetCount(); ++i)
                received.push_back(describe(*static_cast<const CRecord*>(records.GetAt(i)), *Wallet()));
        }
        std::sort(received.begin(), received.end());
        std::vector<std::string> missing;
        std::set_difference(expected.begin(), expected.end(), received.begin(), received.end(),
                            std::back_inserter(missing));
        EXPECT_TRUE(missing.empty()) << missing.size() << " of " << expected.size()
                                     << " records did not arrive as sent; first: " << missing.front();
        if (HasFailure())
            break;
    }
}

}  // namespace
