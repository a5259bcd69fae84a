// A test with the process-wide wallet on a throw-away home folder: the data
// folder, the preferences and the attachment files all live under it, and
// every process-wide service is reset afterwards.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>

#include "core/AppPrefMgr.h"
#include "core/CategoryItem.h"
#include "core/CloudAccountService.h"
#include "core/DatabaseCipher.h"
#include "core/DatabaseObj.h"
#include "core/GuiServices.h"
#include "core/INIAppPrefs.h"
#include "core/Record.h"
#include "core/SQLiteDBWrapper.h"
#include "core/TypeItem.h"
#include "core/Utilities.h"
#include "support/TempHome.h"
#include "support/WalletFiles.h"

namespace vktest {

// Records what the core would have shown.
class CRecordingGui : public IGuiServices
{
public:
    bool BrowseForFolder(QObject*, const QString&, QString&) override { return false; }
    bool ShowFileDialog(bool, QObject*, const QString&, const QString&, QString&, const QString&) override
    {
        return false;
    }
    bool IsFontInstalled() override { return false; }
    bool InstallAppFont() override { return false; }
    void OpenWithShell(const QString&) override {}
    void ShowMessage(const QString& text) override { messages.push_back(text); }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}

    std::vector<QString> messages;
};

class WalletObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CAppPrefMgr::Options options;
        options.isRemovable = [](const QString&) { return false; };
        CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
        CDatabaseObj::ReleaseInstance();
        gui = std::make_shared<CRecordingGui>();
        SetGuiServices(gui);
    }
    void TearDown() override
    {
        CDatabaseObj::ReleaseInstance();
        SetDatabasePasswordSource(nullptr);
        SetCloudAccountService(nullptr);
        SetGuiServices(nullptr);
        CAppPrefMgr::SetInstance(nullptr);
    }

public:
    static std::shared_ptr<CDatabaseObj> Wallet() { return CDatabaseObj::GetInstance(); }
    static std::shared_ptr<CINIAppPrefs> Prefs() { return CAppPrefMgr::GetInstance()->GetPrefs(); }
    static QString WalletPath() { return Wallet()->GetPath(); }

    // Runs SQL straight on the wallet file, beside the program's sessions.
    static bool Exec(const QString& path, const std::string& sql)
    {
        CSQLiteDBWrapper db(path, SQLITE_OPEN_READWRITE);
        return db.IsOpen() && db.Exec(sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // The first column of the first row, or -1.
    static long long QueryInt(const QString& path, const std::string& sql)
    {
        CSQLiteDBWrapper db(path, SQLITE_OPEN_READWRITE);
        sqlite3_stmt* stmt = nullptr;
        long long value = -1;
        if (db.IsOpen() && db.PrepareV2(sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            db.Step(stmt) == SQLITE_ROW)
            value = db.ColumnInt64(stmt, 0);
        db.Finalize(stmt);
        return value;
    }
    // Makes every statement of that kind on the table fail.
    static bool Refuse(const QString& path, const std::string& when, const std::string& table)
    {
        return Exec(path, "CREATE TRIGGER refuse_" + table + " BEFORE " + when + " ON " + table +
                              " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
    }

    static CTypeItem* TypeNamed(CDatabaseObj& wallet, const QString& name)
    {
        return static_cast<CTypeItem*>(wallet.GetTypesList().FindByName(name));
    }

    // A record of the type with a title, a password (value 2) and a date
    // (value 9); it still has to be added to a wallet.
    static CRecord* NewRecord(CTypeItem* type, const QString& title, const QString& password = QString(),
                              const QString& date = QString())
    {
        auto* record = new CRecord;
        record->SetType(type);
        record->SetValueText(0, title);
        record->SetValueText(2, password);
        record->SetValueText(CRecord::kDateModifiedValue, date);
        return record;
    }

protected:
    TempHome home;
    std::shared_ptr<CRecordingGui> gui;
};

} // namespace vktest
