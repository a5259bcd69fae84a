// The real main frame with its records view over the record views' fixture
// wallet, offscreen, with scripted prompts, file dialogs and modal dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <map>

#include "FrameFixture.h"
#include "core/DatabaseObj.h"
#include "core/TypesList.h"
#include "exchange/ui/ConfirmationDlg.h"
#include "exchange/ui/GetExportPasswordDlg.h"
#include "exchange/ui/GetImportPasswordDlg.h"
#include "controls/IconListCtrl.h"
#include "controls/ModalRunner.h"
#include "controls/ProgramEnd.h"
#include "shell/RecordsFrameView.h"
#include "controls/ResourceImageList.h"
#include "support/RecordViewsFixture.h"
#include "views/RecordListModel.h"
#include "views/RecordListPane.h"

namespace frametest {

// Also keeps the filters the frame handed to the file dialogs.
class CFilterRecordingDesktop : public vktest::CDesktopStandIn {
public:
    bool ShowFileDialog(bool open, QObject* parent, const QString& title, const QString& filter, QString& path,
                        const QString& initialFolder) override
    {
        filters << filter;
        titles << title;
        return CDesktopStandIn::ShowFileDialog(open, parent, title, filter, path, initialFolder);
    }
    QStringList filters;
    QStringList titles;
};

class RecordsFrameTest : public vktest::RecordViewsTest {
protected:
    void SetUp() override
    {
        RecordViewsTest::SetUp();
        files = std::make_shared<CFilterRecordingDesktop>();
        desktop = files;
        SetGuiServices(files);
        // As in the program, the wallet the frame sees was read from its file.
        ASSERT_EQ(wallet->OpenDatabase(0), 0);
        logins = TypeNamed(*wallet, QStringLiteral("Web Logins"));
        loyalty = TypeNamed(*wallet, QStringLiteral("Loyalty"));
        personal = static_cast<CCategoryItem*>(wallet->GetCategoryList().FindByName(QStringLiteral("Personal")));
        travel = static_cast<CCategoryItem*>(wallet->GetCategoryList().FindByName(QStringLiteral("Travel")));
        CUtilities::SetConnectivityProbe([] { return false; });
        FrameHooks() = SFrameHooks{};
        UnregisterFrameView(kViewRecords);
        icons.LoadFolder(vktest::BinDir() + QStringLiteral("/icons/48px"), true);
        formIcons.LoadFolder(vktest::BinDir() + QStringLiteral("/icons/64px"), true);
        CConfirmationDlg::SetRunner([this](CConfirmationDlg& dialog) {
            confirmations.push_back(dialog.Text());
            return confirmYes ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        vk::SetModalRunner([this](QDialog& dialog) {
            if (auto* exportDlg = qobject_cast<CGetExportPasswordDlg*>(&dialog)) {
                exportDlg->PasswordEdit()->setText(exportPassword);
                exportDlg->ConfirmEdit()->setText(exportPassword);
            } else if (auto* importDlg = qobject_cast<CGetImportPasswordDlg*>(&dialog)) {
                ++importPasswordAsked;
                if (importPassword.isEmpty())
                    return int(QDialog::Rejected);
                importDlg->PasswordEdit()->setText(importPassword);
            }
            dialog.accept();
            return dialog.result();
        });
    }
    void TearDown() override
    {
        EndFrame();
        vk::SetModalRunner({});
        CConfirmationDlg::SetRunner({});
        UnregisterFrameView(kViewRecords);
        FrameHooks() = SFrameHooks{};
        CUtilities::SetConnectivityProbe({});
        vk::ResetProgramEnd();
        RecordViewsTest::TearDown();
    }

    // As the program ends: the window hidden first, so that its focus leaves
    // the form while the frame is whole, then destroyed.
    void EndFrame()
    {
        if (frame)
            frame->hide();
        frame.reset();
    }

    CMainFrame& MakeFrame()
    {
        frame = std::make_unique<CMainFrame>();
        // The form's icon button shows the 64-pixel pictures, as in the program.
        frame->SetRecordIcons(&icons, &formIcons);
        frame->SetAutoLockTimer(std::make_unique<ScriptedTimer>());
        EXPECT_TRUE(frame->LoadFrame());
        frame->resize(1200, 760);
        frame->show();
        QApplication::processEvents();
        return *frame;
    }

    CRecordListPane* List() { return frame->RecordsView()->ListPane(); }

    // A click on the list row that shows this record.
    void ClickRecord(const CUID& uid)
    {
        const int row = List()->Model()->RowOf(uid);
        ASSERT_GE(row, 0);
        CIconListCtrl* list = List()->ListCtrl();
        const QModelIndex index = List()->Model()->index(row);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        QApplication::processEvents();
    }

    // Runs a command and waits for the workers it started.
    void Run(int command)
    {
        frame->OnCommand(command);
        Settle();
    }
    void Settle()
    {
        for (int i = 0; i < 3; ++i) {
            while (frame->RunningWorkers() > 0)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            QApplication::processEvents();
        }
    }

    // Checks the listed records with these titles (check mode on).
    void CheckTitles(const QStringList& titles)
    {
        CRecordListPane* list = List();
        list->ToggleCheckMode();
        for (int row = 0; row < list->Model()->rowCount(); ++row) {
            CRecord* record = Find(list->Model()->UIDAt(row));
            if (record && titles.contains(record->GetValueText(0)))
                list->ListCtrl()->ToggleCheck(row);
        }
    }

    static QString Hex(const UserBytes& bytes)
    {
        return QString::fromLatin1(QByteArray::fromStdString(bytes.GetText()).toHex());
    }

    // The fixture again from scratch: a fresh data folder and wallet.
    void Restart()
    {
        EndFrame();
        const QString root = CAppPrefMgr::GetInstance()->GetRootFolder();
        const QString temp = CAppPrefMgr::GetInstance()->GetTempFolder();
        TearDown();
        QDir(root).removeRecursively();
        QDir(temp).removeRecursively();
        SetUp();
    }

    // What a person would call the content of each live record, by title.
    static std::map<std::string, std::string> Snapshot(CDatabaseObj& w, bool attachments = true)
    {
        std::map<std::string, std::string> out;
        auto lock = w.LockItems();
        CRecordList& list = w.GetRecordList();
        const QString files = CAppPrefMgr::GetInstance()->GetFilesFolder();
        for (int i = 0; i < list.GetCount(); ++i) {
            const auto* r = static_cast<const CRecord*>(list.GetAt(i));
            if (r->IsDeleted())
                continue;
            QString text = w.GetTypesList().GetNameByUID(r->GetTypeUID()) + u'|' +
                           w.GetCategoryList().GetNameByUID(r->GetCategoryUID());
            for (int v = 1; v <= 8; ++v)
                text += u'|' + r->GetValueText(v);
            text += u'|' + r->GetNotesText();
            if (attachments && r->HasAttachment()) {
                QFile stored(QDir(files).filePath(r->GetAttachmentFileName()));
                text += u'|' + r->GetAttachmentName().GetWideText() + u'|' +
                        Hex(r->GetAttachmentKey()) + u'|' +
                        (stored.open(QIODevice::ReadOnly) ? QString::fromLatin1(stored.readAll().toHex())
                                                           : QStringLiteral("<no file>"));
            }
            out[r->GetValueText(0).toStdString()] = text.toStdString();
        }
        return out;
    }

    // A new, empty wallet in place of the fixture's (the frame must be gone).
    void ReplaceWithEmptyWallet()
    {
        ASSERT_FALSE(frame);
        const QString path = wallet->GetPath();
        wallet.reset();
        CDatabaseObj::ReleaseInstance();
        QFile::remove(path);
        QDir(CAppPrefMgr::GetInstance()->GetFilesFolder()).removeRecursively();
        wallet = Wallet();
        ASSERT_TRUE(wallet->SetPassword(kPassword));
        ASSERT_EQ(wallet->OpenDatabase(0), 0);
    }

    QString Dir() const { return QString::fromStdString(home.Base()); }

    std::shared_ptr<CFilterRecordingDesktop> files;
    CResourceImageList icons{48};
    CResourceImageList formIcons{64};
    std::unique_ptr<CMainFrame> frame;
    QStringList confirmations;
    bool confirmYes = true;
    QString exportPassword;
    QString importPassword;
    int importPasswordAsked = 0;
};

} // namespace frametest
