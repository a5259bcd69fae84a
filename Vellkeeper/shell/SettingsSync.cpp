/*
 * Builds the sync pane and carries a change of sync method through its checks, the service's
 * answer, the stored preferences and the frame's sync work. A click on a method button runs
 * SwitchMethod and then RefreshState, which sets the controls from the preferences whatever the
 * outcome was. The Wi-Fi direction buttons bypass that path and write their preference directly,
 * after a question when value 0 is newly chosen.
 */
#include "shell/SettingsSync.h"

#include "cloud/CloudManager.h"
#include "controls/AppMetrics.h"
#include "controls/Separator.h"
#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"
#include "core/SystemHelpers.h"
#include "core/Utilities.h"
#include "res/Prompts.h"
#include "shell/AnchorPane.h"
#include "shell/FrameHooks.h"
#include "shell/MainFrame.h"
#include "controls/ProgramEnd.h"
#include "views/UpdatePasswordDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr int kSyncCloud = 1;
constexpr int kSyncWiFi = 2;

// Holds one routine for the whole program, created empty on first use. While it is empty,
// AskService goes to CCloudManager.
CSettingsSync::SaveMethod& SaveMethodRoutine()
{
    static CSettingsSync::SaveMethod save;
    return save;
}

int AskService(int method)
{
    // The service is asked on this thread: the wait cursor says so.
    struct SWait {
        // Qt stacks override cursors, so each one set needs one restore. The destructor does that
        // on both return paths, after the service has answered.
        SWait() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~SWait() { QApplication::restoreOverrideCursor(); }
    } wait;
    if (const auto& save = SaveMethodRoutine())
        return save(method);
    return CCloudManager::GetInstance()->SaveSyncMethod(method);
}

std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

QLabel* Grey(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette grey = label->palette();
    grey.setColor(QPalette::WindowText, QColor(150, 150, 150));
    label->setPalette(grey);
    return label;
}

} // namespace

// Replaces the routine for every pane in the program; passing an empty one brings CCloudManager
// back.
void CSettingsSync::SetSaveMethod(SaveMethod save)
{
    SaveMethodRoutine() = std::move(save);
}

CSettingsSync::CSettingsSync(CMainFrame& frame, QWidget* parent)
    : QWidget(parent)
    , m_frame(frame)
{
    setObjectName(QStringLiteral("SettingsSync"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(CAppMetrics::ScaledX(24), CAppMetrics::ScaledY(16), CAppMetrics::ScaledX(24),
                               CAppMetrics::ScaledY(16));
    auto* heading = new QLabel(tr("Sync Settings"), this);
    CAppMetrics::UseAppFont(heading, 10, QFont::DemiBold);
    layout->addWidget(heading);

    struct SMethod {
        const char* title;
        const char* description;
    };
    // The order fixes the stored method number, which is the index plus one: 1 is cloud, 2 is
    // Wi-Fi and 3 is no sync.
    static const SMethod kMethods[3] = {
        {"Vellkeep Cloud Services",
         "Recommended: your records are kept up to date automatically, you can reach them from all Vellkeep apps "
         "and use more services on the Vellkeep web site."},
        {"Local Wi-Fi sync only",
         "Choose this only if you want to sync your records by hand between your devices over the local Wi-Fi "
         "network."},
        {"No Sync enabled", "Select this option only if you don't want to sync your records"},
    };
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(tr(kMethods[i].title), this);
        button->setCheckable(true);
        CAppMetrics::UseAppFont(button, 10);
        // Only the pane checks a method, once the service agreed.
        connect(button, &QPushButton::clicked, this, [this, i] {
            // A checkable button has already toggled itself when clicked arrives. RefreshState
            // must therefore follow even a refused switch: with method 2 stored, a refused click
            // on the first button leaves two buttons checked until the refresh clears the first.
            SwitchMethod(i + 1);
            RefreshState();
        });
        m_methods[i] = button;
        layout->addWidget(button);
        layout->addWidget(Grey(tr(kMethods[i].description), this));
    }
    m_offlineNote = new QLabel(tr("You will be connected to Vellkeep server for this."), this);
    CAppMetrics::UseAppFont(m_offlineNote, 8, QFont::DemiBold);
    layout->addWidget(m_offlineNote);

    auto* line = new CSeparator(this);
    line->setFixedHeight(CAppMetrics::ScaledY(9));
    layout->addWidget(line);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Sync Mode"), this), 0, 0);
    grid->addWidget(new QLabel(tr("Default"), this), 0, 1);
    const char* const kTexts[3] = {"Desktop Overwrites Device", "Device Overwrites Desktop", "Synchronize"};
    // Row 0 holds the column titles. Value 2 goes to row 1, so "Synchronize" stands on top
    // although its stored number is the highest.
    const int kRows[3] = {2, 3, 1};  // value 0, 1, 2
    auto* nextGroup = new QButtonGroup(this);
    auto* defaultGroup = new QButtonGroup(this);
    for (int value = 0; value < 3; ++value) {
        m_next[value] = new QRadioButton(tr(kTexts[value]), this);
        m_default[value] = new QRadioButton(this);
        nextGroup->addButton(m_next[value], value);
        defaultGroup->addButton(m_default[value], value);
        grid->addWidget(m_next[value], kRows[value], 0);
        grid->addWidget(m_default[value], kRows[value], 1);
    }
    layout->addLayout(grid);
    // A stored value other than 0 or 1 shows as 2, so 7 selects "Synchronize" and the array index
    // stays in range. setChecked does not emit idClicked, so showing a value never asks the
    // question or writes a preference.
    auto show = [](QRadioButton* const* group, int stored) { group[stored == 0 || stored == 1 ? stored : 2]->setChecked(true); };
    // The direction that replaces the handheld's records is said plainly as
    // it is chosen: one question, here, and none when the sync starts.
    const auto choose = [show](QRadioButton* const* group, bool next) {
        // The handler outlives this constructor, so it captures by value. The group pointer leads
        // into this pane's own member array, and the button groups that emit the signal are
        // children of the same pane.
        return [show, group, next](int value) {
            if (value == 0 && Prefs()->GetWiFiSyncMode(next) != 0 &&
                vk::ShowText(next ? tr("At the next sync, the records on this computer will replace every record on "
                                       "the handheld: records that are only on the handheld will be removed from it. "
                                       "After the sync you can have them put back from its summary.\n\nReplace the "
                                       "handheld's records at the next sync?")
                                  : tr("At every sync, the records on this computer will replace every record on the "
                                       "handheld: records that are only on the handheld will be removed from it. "
                                       "After each sync you can have them put back from its summary.\n\nReplace "
                                       "the handheld's records at every sync?"),
                             EPromptButtons::YesNo, EPromptIcon::Question) != kPromptYes) {
                // The radio button has already moved by now, so a refusal must move it back. With
                // 2 stored, choosing 0 and answering No checks 2 again and writes nothing.
                show(group, Prefs()->GetWiFiSyncMode(next));
                return;
            }
            Prefs()->SetWiFiSyncMode(value, next);
        };
    };
    connect(nextGroup, &QButtonGroup::idClicked, this, choose(m_next, true));
    connect(defaultGroup, &QButtonGroup::idClicked, this, choose(m_default, false));
    show(m_next, Prefs()->GetWiFiSyncMode(true));
    show(m_default, Prefs()->GetWiFiSyncMode(false));

    auto* line2 = new CSeparator(this);
    line2->setFixedHeight(CAppMetrics::ScaledY(9));
    layout->addWidget(line2);
    layout->addWidget(new QLabel(tr("Desktop's IP address is %1").arg(GetLocalIPAddress()), this));
    layout->addStretch(1);
    // Must come after the method buttons, the radio buttons and the offline note are made, as it
    // uses them all.
    RefreshState();
}

// Reads everything afresh from the preferences. A stored method outside 1 to 3 leaves every method
// button unchecked, and the direction buttons can be used only while the method is Wi-Fi.
void CSettingsSync::RefreshState()
{
    auto prefs = Prefs();
    const int method = prefs->GetSyncMethod();
    for (int i = 0; i < 3; ++i)
        m_methods[i]->setChecked(method == i + 1);
    if (CAnchorPane* navigation = m_frame.NavigationPane())
        navigation->UpdateAccountInfo();
    for (int value = 0; value < 3; ++value) {
        m_next[value]->setEnabled(method == kSyncWiFi);
        m_default[value]->setEnabled(method == kSyncWiFi);
    }
    m_offlineNote->setVisible(prefs->GetOfflineMode() != 0);
}

// Returns true only when the method really changed. Each refusal on the way returns false before
// this function stores a method, so the old one stays in force.
bool CSettingsSync::SwitchMethod(int method)
{
    auto prefs = Prefs();
    // Kept from before the switch because the preference may hold the new method by the time the
    // end of this function needs to know what was left.
    const int old = prefs->GetSyncMethod();
    if (method == old)
        return false;
    // Stopping the listeners would cut a handheld's sync short.
    if (old == kSyncWiFi && m_frame.WiFiSyncHost().IsConversationRunning()) {
        vk::ShowText(tr("A handheld is syncing over Wi-Fi. Change the sync method once the sync has finished."),
                     EPromptButtons::Ok, EPromptIcon::Information);
        return false;
    }
    // Asked for "No Sync enabled" too, since turning sync off also needs the service's agreement.
    if (!CUtilities::GetInstance()->IsInternetConnected()) {
        vk::ShowMessage(32787, EPromptButtons::Ok, EPromptIcon::Warning);
        return false;
    }
    // In offline mode the pane says the service will be asked, and it is:
    // a change of method is the user's own reason to connect. Cloud sync
    // turns offline mode off once the service has taken it.
    bool switched = false;
    if (method == kSyncCloud) {
        // Cloud goes entirely through the frame; the question to the service and the storing below
        // are for the other two methods.
        switched = m_frame.SwitchToCloudSync();
    } else {
        if (m_frame.IsCloudSyncRunning())
            return false;
        int answer = 0;
        // Answers 8 and 2 lead to a password update and another try; any other answer leaves the
        // loop. For example, 8, then a completed update, then 1 asks twice and goes on to store
        // the method. There is no limit on tries, but a declined update ends them.
        for (;;) {
            answer = AskService(method);
            if (answer != 8 && answer != 2)
                break;
            // The master password was changed on another device.
            const auto& update = FrameHooks().runUpdatePassword;
            if (!update) {
                // Queued, so this function and the click handler return before the application
                // quits.
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
                return false;
            }
            if (!update(&m_frame)) {
                // Declined: the pane stays, the method as it was.
                if (!vk::IsProgramEnding() && !vk::WalletAsideRequested())
                    vk::ShowText(CUpdatePasswordDialog::DeclinedText(), EPromptButtons::Ok,
                                 EPromptIcon::Information);
                return false;
            }
            // Reached only when the update succeeded; the mark is cleared before the service is
            // asked again.
            prefs->SetPasswordChanged(0);
        }
        // Zero and negative answers count as failure. Every answer from 1 up that left the loop
        // counts as agreement.
        if (answer < 1) {
            vk::ShowText(tr("Vellkeeper could not change the sync method. Please try again later."),
                         EPromptButtons::Ok, EPromptIcon::Warning);
            return false;
        }
        m_frame.ShowBackupRestoreItems();
        // On this path the method is stored only after the service agreed, and before Wi-Fi sync
        // and the backup thread are started.
        prefs->SetSyncMethod(method);
        if (method == kSyncWiFi)
            m_frame.StartWiFiSync();
        m_frame.StartBackupThread();
        switched = true;
    }
    // The handheld listeners serve only while the user wants Wi-Fi sync; a
    // handheld that connected during the round trip to the service syncs to
    // its end first.
    if (switched && old == kSyncWiFi)
        m_frame.FollowSyncMethod();
    return switched;
}
