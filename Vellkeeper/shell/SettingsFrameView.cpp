/*
 * Shows one settings page at a time beside the list of entries. A pick in the list, the link on
 * the account page and the constructor all go through ShowSettingsPane, which drops the old page,
 * has MakePane build the next and marks its entry. A factory set for an entry takes the place of
 * the built-in page, in every view of this kind, because the factories are shared.
 */
#include "shell/SettingsFrameView.h"

#include "shell/MainFrame.h"
#include "shell/SettingsAccount.h"
#include "shell/SettingsGeneral.h"
#include "shell/SettingsListPane.h"
#include "shell/SettingsSync.h"

#include <QVBoxLayout>

#include <array>

namespace {

// Made at the first call, so a factory can be set before any view exists. The entries start empty,
// which means the built-in page.
std::array<CSettingsFrameView::PaneFactory, CSettingsListPane::kEntryCount>& PaneFactories()
{
    static std::array<CSettingsFrameView::PaneFactory, CSettingsListPane::kEntryCount> factories;
    return factories;
}

} // namespace

// `n` must already be in range, as it is used as an index here; ShowSettingsPane sees to that.
QWidget* CSettingsFrameView::MakePane(int n)
{
    if (const auto& factory = PaneFactories()[static_cast<std::size_t>(n)])
        return factory(m_frame, n);
    CMainFrame& frame = m_frame;
    switch (n) {
    case CSettingsListPane::kSync: return new CSettingsSync(frame);
    case CSettingsListPane::kAccount:
        // The pane that asks goes while it runs: the switch waits for its click to end.
        return new CSettingsAccount(frame, [this] {
            // Tied to m_list: Qt drops the queued call if the list is destroyed first.
            QMetaObject::invokeMethod(m_list, [this] { ShowSettingsPane(CSettingsListPane::kSync); },
                                      Qt::QueuedConnection);
        });
    default: return new CSettingsGeneral([&frame] { frame.StartBackupThread(); });
    }
}

CSettingsFrameView::CSettingsFrameView(CMainFrame& frame, int pane)
    : m_frame(frame)
    , m_list(new CSettingsListPane([this](int n) { ShowSettingsPane(n); }))
    , m_right(new QWidget)
{
    m_right->setObjectName(QStringLiteral("SettingsPaneHolder"));
    m_right->setAutoFillBackground(true);
    QPalette white = m_right->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_right->setPalette(white);
    auto* layout = new QVBoxLayout(m_right);
    layout->setContentsMargins(0, 0, 0, 0);
    // Comes last because it adds the page to the layout made just above.
    ShowSettingsPane(pane);
}

QWidget* CSettingsFrameView::LeftPane() { return m_list; }

QWidget* CSettingsFrameView::RightPane() { return m_right; }

void CSettingsFrameView::ShowSettingsPane(int n)
{
    // An unknown number shows the general page instead of failing.
    if (n < 0 || n >= CSettingsListPane::kEntryCount)
        n = CSettingsListPane::kGeneral;
    if (m_pane) {
        // It may be the pane whose click asked for the switch: it goes once
        // that click is over.
        m_pane->hide();
        // Takes the old page out of the layout at once, so it holds no room beside the new one
        // while it waits to be deleted.
        m_pane->setParent(nullptr);
        m_pane->deleteLater();
    }
    m_pane = MakePane(n);
    m_right->layout()->addWidget(m_pane);
    m_pane->show();
    m_nPane = n;
    m_list->SelectEntry(n);
}

void CSettingsFrameView::SetPaneFactory(int n, PaneFactory factory)
{
    // A number out of range is ignored. A page already shown stays; the factory counts from the
    // next time the page is made.
    if (n >= 0 && n < CSettingsListPane::kEntryCount)
        PaneFactories()[static_cast<std::size_t>(n)] = std::move(factory);
}

void CSettingsFrameView::Register()
{
    RegisterFrameView(kViewSettings, {[](CMainFrame& frame, int pane) -> std::unique_ptr<IFrameView> {
                                          return std::make_unique<CSettingsFrameView>(frame, pane);
                                      },
                                      {}, QStringLiteral("  Add Record ")});
}
