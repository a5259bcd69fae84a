// The record views on a small wallet in a throw-away data folder, with a
// fake frame that records what the views asked of it, scripted prompts and a
// desktop stand-in that records what would have been opened.
//
// The wallet: the default categories and types plus "Travel" and a type
// "Loyalty" whose second label is empty; records "Harbor Bank" (web login,
// masked password, notes), "Mail Account", "Ferry Pass" (Loyalty, Travel,
// with an attachment), "Old Locker" (deleted) and "Loose Note" (no category).
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <memory>
#include <vector>

#include "core/AppState.h"
#include "core/CategoryItem.h"
#include "core/Record.h"
#include "core/TypeItem.h"
#include "res/Prompts.h"
#include "res/StringTable.h"
#include "controls/VellEditCtrl.h"
#include "support/QtTestApp.h"
#include "support/WalletObjectFixture.h"
#include "views/RecordViewHost.h"

namespace vktest {

inline QString StringTableText(int id) { return CStringTable::Get(id); }

class CFakeRecordHost : public IRecordViewHost
{
public:
    bool ShowRecord(const CUID& record) override
    {
        shown.push_back(record);
        return true;
    }
    void RefreshRecordList(const CUID& select) override { refreshed.push_back(select); }
    void StartBackgroundSync() override { ++syncs; }
    void ShareCheckedRecords() override { ++shares; }
    void DeleteCheckedRecords() override { ++deletes; }
    void FocusRecordList() override {}
    int GetDetailsPaneWidth() const override { return 500; }
    void SetListWidth(int width) override { listWidth = width; }
    void OnToggleMakeLocal() override {}
    void OnDuplicateRecord() override {}
    void ShareCurrentRecord() override {}
    void OnTrash() override {}
    void OnCancelEdit() override { ++cancels; }
    void OnToolbarSave() override { ++saves; }
    void AutofillWebLogin() override {}
    void OpenLink(const QString&) override {}
    const CBrandIconTable* GetBrandIconTable() const override { return brands; }

    CUID LastShown() const { return shown.empty() ? CUID() : shown.back(); }

    std::vector<CUID> shown;
    std::vector<CUID> refreshed;
    int syncs = 0, shares = 0, deletes = 0, cancels = 0, saves = 0, listWidth = 0;
    const CBrandIconTable* brands = nullptr;
};

// Answers file dialogs from a queue and records what it would have opened.
class CDesktopStandIn : public CRecordingGui
{
public:
    bool ShowFileDialog(bool, QObject*, const QString&, const QString&, QString& path, const QString&) override
    {
        path = nextPath;
        return !nextPath.isEmpty();
    }
    void OpenWithShell(const QString& file) override { opened.push_back(file); }
    QString nextPath;
    std::vector<QString> opened;
};

class RecordViewsTest : public WalletObjectTest
{
protected:
    void SetUp() override
    {
        WalletObjectTest::SetUp();
        desktop = std::make_shared<CDesktopStandIn>();
        SetGuiServices(desktop);
        GetAppState()->m_bShowAllPasswords = false;
        g_bRecordEditMode = false;
        wallet = Wallet();
        ASSERT_TRUE(wallet->SetPassword(kPassword));
        ASSERT_TRUE(wallet->CreateDefaultContent());

        travel = new CCategoryItem;
        travel->SetNameText("Travel");
        ASSERT_TRUE(wallet->AddCategory(travel));
        loyalty = new CTypeItem;
        loyalty->SetNameText("Loyalty");
        loyalty->SetDefaultLabels();
        loyalty->SetFieldLabelText(1, "Member No");
        loyalty->SetFieldLabelText(2, "");
        loyalty->SetIconID(40);
        ASSERT_TRUE(wallet->AddType(loyalty));
        logins = TypeNamed(*wallet, "Web Logins");
        ASSERT_NE(logins, nullptr);
        personal = static_cast<CCategoryItem*>(wallet->GetCategoryList().FindByName("Personal"));

        bank = Add(logins, personal, "Harbor Bank", "ada", "Tide-7781", "gate code 4471");
        mail = Add(logins, personal, "Mail Account", "ada@example.org", "Quill-2290", "");
        ferry = Add(loyalty, travel, "Ferry Pass", "FP-0042", "", "");
        locker = Add(logins, personal, "Old Locker", "x", "y", "");
        loose = Add(logins, nullptr, "Loose Note", "", "", "remember the ferry");

        // The attachment of "Ferry Pass".
        const QString source = QString::fromStdString(home.Base()) + "/ticket.txt";
        WriteFile(source.toStdString(), "boarding at dawn");
        CRecord* f = Find(ferry);
        ASSERT_TRUE(f->AttachFile(source));
        ASSERT_TRUE(wallet->UpdateRecord(f));
        CRecord* l = Find(locker);
        l->SetDeleted(true);
        ASSERT_TRUE(wallet->UpdateRecord(l));
    }

    void TearDown() override
    {
        wallet.reset();
        WalletObjectTest::TearDown();
    }

    CUID Add(CTypeItem* type, CCategoryItem* category, const QString& title, const QString& login,
             const QString& password, const QString& notes)
    {
        auto* r = NewRecord(type, title, password);
        r->SetValueText(1, login);
        r->SetNotesText(notes);
        r->SetCategoryLink(category);
        r->SetCategoryUID(category ? category->GetUID() : CUID());
        EXPECT_TRUE(wallet->AddRecord(r));
        return r->GetUID();
    }

    CRecord* Find(const CUID& uid) { return static_cast<CRecord*>(wallet->GetRecordList().FindByUID(uid)); }

    // The wallet file read again by an object of its own.
    std::unique_ptr<CDatabaseObj> Reopen()
    {
        auto fresh = std::make_unique<CDatabaseObj>(wallet->GetPath());
        EXPECT_TRUE(fresh->SetPassword(kPassword));
        EXPECT_EQ(fresh->Load(), 0);
        return fresh;
    }
    static CRecord* FindIn(CDatabaseObj& w, const CUID& uid)
    {
        return static_cast<CRecord*>(w.GetRecordList().FindByUID(uid));
    }

    inline static const QString kPassword = QStringLiteral("Lantern-Quay 19");
    std::shared_ptr<CDatabaseObj> wallet;
    std::shared_ptr<CDesktopStandIn> desktop;
    CFakeRecordHost host;
    CScriptedPrompts prompts;
    CCategoryItem* travel = nullptr;
    CCategoryItem* personal = nullptr;
    CTypeItem* loyalty = nullptr;
    CTypeItem* logins = nullptr;
    CUID bank, mail, ferry, locker, loose;
};

} // namespace vktest
