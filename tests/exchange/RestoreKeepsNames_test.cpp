// A restore from a backup replaces the records only. The wallet's types and
// categories stay, the default ones and those no record uses included, and
// the backup's records come back under the very names they were filed
// under: names that differ only in case stay apart, long names stay whole,
// a type or category named "UNFILED" or "Unfiled" stays one, and a record
// without type or category stays without; so after a save and a reload.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <set>

#include "core/CategoryList.h"
#include "core/TypesList.h"
#include "exchange/VkxWriter.h"
#include "platform/zip/ZipReader.h"
#include "support/WalletObjectFixture.h"

namespace {

const QString kRestorePassword = QStringLiteral("Blue-Heron 42");

class RestoreKeepsNames : public vktest::WalletObjectTest
{
protected:
    static std::shared_ptr<CDatabaseObj> Reopen()
    {
        CDatabaseObj::ReleaseInstance();
        auto wallet = Wallet();
        EXPECT_TRUE(wallet->SetPassword(kRestorePassword));
        EXPECT_EQ(wallet->OpenDatabase(1), 0);
        return wallet;
    }
    static CTypeItem* AddType(CDatabaseObj& wallet, const QString& name)
    {
        auto* type = new CTypeItem;
        type->SetUID(CUID::New());  // as a sync brings it
        type->SetNameText(name);
        type->SetDefaultLabels();
        EXPECT_TRUE(wallet.AddType(type));
        return type;
    }
    static CCategoryItem* AddCategory(CDatabaseObj& wallet, const QString& name)
    {
        auto* category = new CCategoryItem;
        category->SetUID(CUID::New());
        category->SetNameText(name);
        EXPECT_TRUE(wallet.AddCategory(category));
        return category;
    }
    // Live types and categories by identifier and name.
    static std::set<std::string> Items(CDatabaseObj& wallet)
    {
        std::set<std::string> items;
        for (CBaseList* list : {static_cast<CBaseList*>(&wallet.GetTypesList()),
                                static_cast<CBaseList*>(&wallet.GetCategoryList())})
            for (int i = 0; i < list->GetCount(); ++i)
                if (const CBaseItem* item = list->GetAt(i); !item->IsDeleted())
                    items.insert(CUID::FormatHex(item->GetUID()) + " " + list->GetNameByUID(item->GetUID()).toStdString());
        return items;
    }
    // Each live record: its title, the name of its type and of its category.
    static std::multiset<std::string> Filed(CDatabaseObj& wallet)
    {
        std::multiset<std::string> filed;
        const CRecordList& records = wallet.GetRecordList();
        for (int i = 0; i < records.GetCount(); ++i) {
            const auto* record = static_cast<const CRecord*>(records.GetAt(i));
            if (record->IsDeleted())
                continue;
            const QString type = record->GetTypeUID().IsNull()
                                     ? QStringLiteral("-")
                                     : wallet.GetTypesList().GetNameByUID(record->GetTypeUID());
            const QString category = record->GetCategoryUID().IsNull()
                                         ? QStringLiteral("-")
                                         : wallet.GetCategoryList().GetNameByUID(record->GetCategoryUID());
            filed.insert((record->GetValueText(0) + " | " + type + " | " + category).toStdString());
        }
        return filed;
    }
};

} // namespace

TEST_F(RestoreKeepsNames, TheWalletsTypesAndCategoriesStayAndRecordsComeBackUnderTheirOwnNames)
{
    auto wallet = Wallet();
    ASSERT_TRUE(wallet->SetPassword(kRestorePassword));
    ASSERT_EQ(wallet->OpenDatabase(1), 0);
    ASSERT_TRUE(wallet->CreateDefaultContent());

    // Names a sync or a handheld can bring: equal but for case, longer than
    // 31 characters (two alike in their first 31), "UNFILED" and "Unfiled".
    const QString longA = QStringLiteral("Harbour and marina mooring perm") + QStringLiteral("its, north quay");
    const QString longB = QStringLiteral("Harbour and marina mooring perm") + QStringLiteral("its, south quay");
    std::vector<CTypeItem*> types;
    for (const QString& name : {QStringLiteral("Bank"), QStringLiteral("BANK"), longA, longB, QStringLiteral("UNFILED"),
                               QStringLiteral("Unfiled")})
        types.push_back(AddType(*wallet, name));
    std::vector<CCategoryItem*> categories;
    for (const QString& name : {QStringLiteral("Boats"), QStringLiteral("BOATS"), longA, QStringLiteral("unfiled"),
                                QStringLiteral("Unfiled")})
        categories.push_back(AddCategory(*wallet, name));
    std::vector<std::unique_ptr<CRecord>> backedUp;
    for (std::size_t i = 0; i < types.size(); ++i) {
        CRecord* record = NewRecord(types[i], QStringLiteral("record %1").arg(i), QStringLiteral("pw %1").arg(i));
        CCategoryItem* category = categories[i % categories.size()];
        record->SetCategoryUID(category->GetUID());
        record->SetCategoryLink(category);
        ASSERT_TRUE(wallet->AddRecord(record));
        backedUp.emplace_back(new CRecord(*record));
    }
    // One without type or category, beside the items named "Unfiled".
    CRecord* unfiled = NewRecord(nullptr, QStringLiteral("filed nowhere"));
    ASSERT_TRUE(wallet->AddRecord(unfiled));
    backedUp.emplace_back(new CRecord(*unfiled));
    const auto filedThen = Filed(*wallet);
    const auto itemsThen = Items(*wallet);
    ASSERT_EQ(filedThen.size(), 7u);

    const QString folder = QString::fromStdString(home.Base()) + QStringLiteral("/backup");
    ASSERT_TRUE(QDir().mkpath(folder));
    std::vector<const CRecord*> toWrite;
    for (const auto& record : backedUp)
        toWrite.push_back(record.get());
    QString zip = folder + QStringLiteral("/Backup.vkx");
    ASSERT_TRUE(CVkxWriter().WriteFile(toWrite, true, zip, nullptr));
    ASSERT_TRUE(vkzip::ExtractZipFile(QFile::encodeName(zip).toStdString(),
                                      QFile::encodeName(folder + QStringLiteral("/unpacked")).toStdString()));

    // After the backup: a record of its own.
    ASSERT_TRUE(wallet->AddRecord(NewRecord(types[0], QStringLiteral("later"))));

    std::vector<CRecord*> imported;
    ASSERT_TRUE(CUtilities::GetInstance()->ImportFile(fmtText, folder + QStringLiteral("/unpacked/Backup.vkx"),
                                                      imported, QString(), true));
    EXPECT_EQ(imported.size(), 7u);
    for (const bool reloaded : {false, true}) {
        SCOPED_TRACE(reloaded ? "after a reload" : "in memory");
        auto shown = reloaded ? Reopen() : Wallet();
        // Every type and category the wallet had, the defaults among them,
        // is still there under its own identifier and name; none was added.
        EXPECT_EQ(Items(*shown), itemsThen);
        EXPECT_EQ(Filed(*shown), filedThen);
    }
}
