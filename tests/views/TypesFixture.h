// The types editors on the record views' wallet (the default types and
// categories, a type "Loyalty" and the category "Travel"): the program's
// icon lists stand in as lists of this test, reloaded from the built-in
// icons and the Icons folder, and every modal dialog is answered by the next
// scripted step.
#pragma once

#include <QDialog>
#include <QImage>
#include <deque>
#include <functional>

#include "controls/ModalRunner.h"
#include "controls/ResourceImageList.h"
#include "core/AppPrefMgr.h"
#include "support/RecordViewsFixture.h"
#include "views/ChooseIconDlg.h"

namespace vktest {

class TypesViewsTest : public RecordViewsTest
{
protected:
    void SetUp() override
    {
        RecordViewsTest::SetUp();
        ReloadIcons();
        CChooseIconDlg::SetProgramIcons({[this](int size) -> const CResourceImageList* {
                                             return size == 64 ? &icons64 : &icons48;
                                         },
                                         [this] { ReloadIcons(); }});
        vk::SetModalRunner([this](QDialog& dialog) {
            ++dialogsRun;
            if (steps.empty()) {
                ADD_FAILURE() << "no step for " << dialog.objectName().toStdString();
                return int(QDialog::Rejected);
            }
            auto step = std::move(steps.front());
            steps.pop_front();
            return step(dialog);
        });
    }
    void TearDown() override
    {
        EXPECT_TRUE(steps.empty()) << "scripted dialogs left over";
        vk::SetModalRunner({});
        CChooseIconDlg::SetProgramIcons({});
        CChooseIconDlg::SetFilePicker({});
        RecordViewsTest::TearDown();
    }

    void ReloadIcons()
    {
        ++iconReloads;
        for (CResourceImageList* list : {&icons48, &icons64}) {
            list->LoadFolder(BinDir() + (list == &icons48 ? QStringLiteral("/icons/48px") : QStringLiteral("/icons/64px")),
                             true);
            list->LoadFolder(IconsFolder(), false);
        }
    }

    // The next dialog run: `act` fills it in, then it ends with OK (its own
    // accept, which may refuse) or Cancel.
    template <typename Dialog>
    void Expect(std::function<void(Dialog&)> act, bool ok = true)
    {
        steps.push_back([act, ok](QDialog& dialog) {
            auto* d = qobject_cast<Dialog*>(&dialog);
            if (!d) {
                ADD_FAILURE() << "another dialog ran: " << dialog.objectName().toStdString();
                return int(QDialog::Rejected);
            }
            act(*d);
            if (!ok)
                return int(QDialog::Rejected);
            return dialog.result();
        });
    }

    static QString IconsFolder() { return CAppPrefMgr::GetInstance()->GetIconsFolder(); }
    static QString SyncIconsFolder() { return IconsFolder() + QStringLiteral("/SyncIcons"); }

    // A picture file of the given size in the home folder.
    QString Picture(const QString& name, int w, int h, QColor colour = QColor(30, 120, 200))
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = QString::fromStdString(home.Base()) + u'/' + name;
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    CResourceImageList icons48{48};
    CResourceImageList icons64{64};
    std::deque<std::function<int(QDialog&)>> steps;
    int dialogsRun = 0;
    int iconReloads = 0;
};

} // namespace vktest
