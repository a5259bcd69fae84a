/*
 * Builds and fills the start page of record counts with a monthly graph, password findings with a
 * ring and a button each, and a summary of the cloud backups. Data arrives in two ways: one worker
 * asks the cloud manager for a fresh reply, another runs the wallet's analysis, and both post back
 * to the interface thread before a widget is touched. The service figures are then read from the
 * reply cached in the preferences, so the page can show the last known state before a fetch ends.
 * Showing statistics also redraws the backups and starts a new analysis. In local-only mode just
 * the analysis runs.
 */
#include "cloud/ui/Dashboard.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

#include "cloud/CloudManager.h"
#include "controls/AppMetrics.h"
#include "controls/ColorBGButton.h"
#include "controls/DisplayFonts.h"
#include "controls/GuiCall.h"
#include "controls/Separator.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Utilities.h"
#include "controls/GraphCtrl.h"
#include "controls/PercentIndicator.h"

namespace {

// Compared with the active view number in the preferences to decide whether a posted result may
// still be drawn.
constexpr int kDashboardView = 1;
const QColor kGreyText(80, 80, 80);

// The one statistics worker of the process.
std::atomic<bool> g_statisticsRunning{false};

// Shared maker of the page's labels. The object name is also what style sheets and lookups go by,
// so it should stay unique within the page.
QLabel* Text(const QString& text, const QString& name, QWidget* parent, bool grey = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Texts from the service are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    if (grey) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, kGreyText);
        label->setPalette(palette);
    }
    return label;
}

QFrame* Panel(const QString& name, QWidget* parent)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::StyledPanel);
    // The selector carries the object name because QLabel derives from QFrame: a plain QFrame rule
    // would also draw a border round the labels inside the panel.
    panel->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid rgb(227,227,227); }").arg(name));
    return panel;
}

QLabel* Heading(const QString& text, const QString& name, QWidget* parent)
{
    QLabel* label = Text(text, name, parent);
    CAppMetrics::UseAppFont(label, 13, QFont::DemiBold);
    return label;
}

CColorBGButton* Button(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new CColorBGButton(QColor(0, 127, 255), QColor(245, 245, 245), parent);
    button->setObjectName(name);
    button->setText(text);
    button->setMinimumHeight(CAppMetrics::ScaledY(28));
    button->setMinimumWidth(CAppMetrics::ScaledX(110));
    return button;
}

// Takes a number sent either as JSON text or as a JSON number; a fraction is cut, so 12.7 gives
// "12". A missing key, null, bool, array or object clears ok. Nothing here sets ok to true, so a
// caller can pass one flag through several reads and test it once at the end.
QString JsonText(const QJsonValue& value, bool& ok)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(static_cast<qint64>(value.toDouble()));
    ok = false;
    return {};
}

} // namespace

CDashboard::CDashboard(std::shared_ptr<CDatabaseObj> wallet, WorkerStarter startWorker, QWidget* parent)
    : QWidget(parent)
    , m_wallet(std::move(wallet))
    , m_startWorker(std::move(startWorker))
{
    setObjectName(QStringLiteral("Dashboard"));
    // Without this a child widget does not paint its own background, and the white set in the
    // palette below would not show.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    BuildLayout();
}

CDashboard::~CDashboard() = default;

void CDashboard::BuildLayout()
{
    const CDisplayFonts& fonts = CDisplayFonts::Instance();
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(CAppMetrics::ScaledX(20), CAppMetrics::ScaledY(16), CAppMetrics::ScaledX(20),
                             CAppMetrics::ScaledY(16));
    page->setSpacing(CAppMetrics::ScaledY(14));

    // Statistics: three counts beside the graph of records per month.
    m_statsPanel = Panel(QStringLiteral("DashboardStatsPanel"), this);
    auto* stats = new QVBoxLayout(m_statsPanel);
    stats->addWidget(Heading(QStringLiteral("Stats"), QStringLiteral("DashboardStatsTitle"), m_statsPanel));
    auto* statsRow = new QHBoxLayout;
    auto* counts = new QGridLayout;
    // Holds the addresses of the label members, so the loop below both creates the labels and
    // fills the members that ShowStatistics writes to later.
    const struct {
        QLabel** value;
        const char* caption;
        const char* name;
        int image;
    } boxes[] = {
        {&m_categories, "Categories", "DashboardCategories", 426},
        {&m_types, "Types", "DashboardTypes", 428},
        {&m_records, "Records", "DashboardRecords", 427},
    };
    int row = 0;
    for (const auto& box : boxes) {
        auto* icon = new QLabel(m_statsPanel);
        icon->setObjectName(QStringLiteral("%1Icon").arg(QLatin1String(box.name)));
        icon->setPixmap(QPixmap(QStringLiteral(":/PNG/%1").arg(box.image)));
        *box.value = Text(QStringLiteral("0"), QLatin1String(box.name), m_statsPanel);
        (*box.value)->setFont(fonts.Large());
        QLabel* caption = Text(QLatin1String(box.caption), QStringLiteral("%1Caption").arg(QLatin1String(box.name)),
                               m_statsPanel, true);
        caption->setFont(fonts.Small());
        // The icon spans two grid rows, with the count in the first and its caption in the second.
        // That is why row advances by 2, giving the boxes rows 0, 2 and 4.
        counts->addWidget(icon, row, 0, 2, 1);
        counts->addWidget(*box.value, row, 1);
        counts->addWidget(caption, row + 1, 1);
        row += 2;
    }
    statsRow->addLayout(counts);
    m_graph = new CGraphCtrl(m_statsPanel);
    m_graph->setObjectName(QStringLiteral("DashboardGraph"));
    m_graph->setMinimumSize(CAppMetrics::ScaledX(420), CAppMetrics::ScaledY(170));
    statsRow->addWidget(m_graph, 1);
    stats->addLayout(statsRow);
    page->addWidget(m_statsPanel);

    auto* lower = new QHBoxLayout;
    lower->setSpacing(CAppMetrics::ScaledX(14));

    // Analysis of the web logins.
    m_analysisPanel = Panel(QStringLiteral("DashboardAnalysisPanel"), this);
    auto* analysis = new QVBoxLayout(m_analysisPanel);
    analysis->addWidget(
        Heading(QStringLiteral("Vellkeep Feedback"), QStringLiteral("DashboardAnalysisTitle"), m_analysisPanel));
    analysis->addWidget(new CSeparator(m_analysisPanel));
    auto* figures = new QGridLayout;
    // The order is a contract: the index here picks the ring, line and button, is added to
    // kRepeatedMode for the signal, and must match the counts array in OnAnalysisReady.
    const struct {
        const char* title;
        const char* name;
    } results[] = {{"Repeated Password", "Repeated"}, {"Weak Passwords", "Weak"}, {"Old Passwords", "Old"}};
    for (int i = 0; i < 3; ++i) {
        const QString name = QLatin1String(results[i].name);
        m_rings[i] = new CPercentIndicator(m_analysisPanel);
        m_rings[i]->setObjectName(QStringLiteral("DashboardRing") + name);
        // Both sides use the horizontal scale, which keeps the ring square when the two scales
        // differ.
        m_rings[i]->setFixedSize(CAppMetrics::ScaledX(64), CAppMetrics::ScaledX(64));
        QLabel* title = Text(QLatin1String(results[i].title), QStringLiteral("DashboardTitle") + name, m_analysisPanel);
        title->setFont(fonts.Normal());
        m_lines[i] = Text(QStringLiteral("Calculating..."), QStringLiteral("DashboardLine") + name, m_analysisPanel,
                          true);
        m_lines[i]->setFont(fonts.Small());
        m_fix[i] = Button(QStringLiteral("View & Fix"), QStringLiteral("DashboardFix") + name, m_analysisPanel);
        // With i running from 0 to 2, the modes sent are kRepeatedMode, the next number and the
        // one after, so those mode values must stay consecutive and in the order of the table
        // above. The lambda captures mode by value because it runs long after the loop has ended.
        const int mode = kRepeatedMode + i;
        connect(m_fix[i], &QPushButton::clicked, this, [this, mode] { emit viewAndFixRequested(mode); });
        auto* texts = new QVBoxLayout;
        texts->addWidget(title);
        texts->addWidget(m_lines[i]);
        figures->addWidget(m_rings[i], i, 0);
        figures->addLayout(texts, i, 1);
        figures->addWidget(m_fix[i], i, 2);
    }
    figures->setColumnStretch(1, 1);
    analysis->addLayout(figures);
    analysis->addStretch(1);
    lower->addWidget(m_analysisPanel, 3);

    // The cloud backups.
    m_backupPanel = Panel(QStringLiteral("DashboardBackupPanel"), this);
    auto* backups = new QVBoxLayout(m_backupPanel);
    backups->addWidget(
        Heading(QStringLiteral("Vellkeep Backup"), QStringLiteral("DashboardBackupTitle"), m_backupPanel));
    backups->addWidget(new CSeparator(m_backupPanel));
    m_masterTitle = Text(QStringLiteral("Master Backup"), QStringLiteral("DashboardMasterTitle"), m_backupPanel);
    m_masterTitle->setFont(fonts.Normal());
    m_masterDate = Text(QString(), QStringLiteral("DashboardMasterDate"), m_backupPanel, true);
    m_masterDate->setFont(fonts.Small());
    m_backupHeading = Text(QString(), QStringLiteral("DashboardBackupHeading"), m_backupPanel);
    m_backupHeading->setFont(fonts.Normal());
    m_backupList = Text(QString(), QStringLiteral("DashboardBackupList"), m_backupPanel, true);
    m_backupList->setFont(fonts.Small());
    m_backupList->setWordWrap(true);
    // Stays hidden until ShowBackups finds a master backup in the list.
    m_masterTitle->hide();
    m_masterDate->hide();
    m_viewBackups = Button(QStringLiteral("View"), QStringLiteral("DashboardViewBackups"), m_backupPanel);
    connect(m_viewBackups, &QPushButton::clicked, this, [this] { emit backupsRequested(); });
    backups->addWidget(m_masterTitle);
    backups->addWidget(m_masterDate);
    backups->addSpacing(CAppMetrics::ScaledY(5));
    backups->addWidget(m_backupHeading);
    backups->addWidget(m_backupList);
    backups->addStretch(1);
    backups->addWidget(m_viewBackups, 0, Qt::AlignLeft);
    lower->addWidget(m_backupPanel, 2);

    page->addLayout(lower, 1);
}

// Does its work on the first call only. With statisticsDeferred set, the cached figures are still
// shown and the analysis still starts, but no fetch is begun here.
void CDashboard::OnInitialUpdate(bool statisticsDeferred)
{
    if (m_bInitialised)
        return;
    if (GetAppState()->m_bDashboardLocalOnly.load()) {
        ApplyLimitedLayout();
        // Started directly because this branch skips ShowStatistics, which otherwise starts it.
        StartAnalysis();
    } else {
        ShowStatistics();
        if (!statisticsDeferred)
            StartBackupListThread(m_startWorker, this);
    }
    m_bInitialised = true;
}

void CDashboard::ApplyLimitedLayout()
{
    // The analysis takes the place of the statistics; nothing of the
    // service is shown.
    m_bLimited = true;
    m_statsPanel->hide();
    m_backupPanel->hide();
}

bool CDashboard::IsActiveView()
{
    return CAppPrefMgr::GetInstance()->GetPrefs()->GetActiveView() == kDashboardView;
}

bool CDashboard::IsStatisticsWorkerRunning() { return g_statisticsRunning.load(); }

// Returns true only when this call started the worker. False means there is no starter or a fetch
// is already under way, possibly one begun for another view. A null view is allowed: the reply is
// still fetched, and nothing is drawn.
bool CDashboard::StartBackupListThread(const WorkerStarter& startWorker, CDashboard* view)
{
    // The starter is tested first so that a call without one leaves the flag alone; otherwise the
    // flag would be set with no worker to clear it. The exchange tests and sets in one step, so of
    // two simultaneous callers only one goes on.
    if (!startWorker || g_statisticsRunning.exchange(true))
        return false;
    // The pointer is made here, on the interface thread, and read only there.
    QPointer<CDashboard> target(view);
    startWorker([target] {
        const int result = CCloudManager::GetInstance()->GetDashboardRecords();
        // A result of zero or less posts nothing, so the page keeps what it already shows. The
        // application object is checked because the worker may finish during shutdown.
        if (result > 0 && QCoreApplication::instance()) {
            vk::PostToGui(QCoreApplication::instance(), [target] {
                // Switching away destroys the view: the result then stays
                // stored for the next display.
                if (target && IsActiveView())
                    target->OnStatisticsReady();
            });
        }
        // Reached whether or not a result was posted, so a fetch without a usable result does not
        // block the next one.
        g_statisticsRunning = false;
    });
    return true;
}

void CDashboard::OnStatisticsReady()
{
    ShowStatistics();
}

// Parses into a local object and hands it over only at the end, so on false the caller's
// statistics are untouched. The totals and the history object are required, but a bad month entry
// is merely skipped.
bool CDashboard::ReadStatistics(const QString& reply, SDashboardStatistics& statistics)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject root = document.object();
    bool ok = true;
    SDashboardStatistics read;
    read.records = JsonText(root.value(QStringLiteral("r")), ok);
    read.categories = JsonText(root.value(QStringLiteral("c")), ok);
    read.types = JsonText(root.value(QStringLiteral("t")), ok);
    const QJsonValue history = root.value(QStringLiteral("h"));
    if (!ok || !history.isObject())
        return false;
    // Months as (year * 12 + month - 1, count), put in calendar order
    // whatever order the reply has.
    std::vector<std::pair<long long, int>> months;
    const QJsonObject byMonth = history.toObject();
    for (auto it = byMonth.begin(); it != byMonth.end(); ++it) {
        const QString key = it.key();
        // Splits a key such as "2024-03" at the first dash into 2024 and 3. Without a dash,
        // left(-1) yields the whole key, and monthOk stays false, so the entry is dropped. A
        // leading dash leaves an empty year, which fails too, so negative years never reach the
        // month arithmetic.
        const qsizetype dash = key.indexOf(u'-');
        bool yearOk = false, monthOk = false, countOk = true;
        const int year = key.left(dash).toInt(&yearOk);
        const int month = dash < 0 ? 0 : key.mid(dash + 1).toInt(&monthOk);
        const QString countText = JsonText(it.value(), countOk);
        // Overwriting countOk loses no error: when JsonText fails it returns empty text, which
        // toInt rejects as well.
        const int count = countText.toInt(&countOk);
        if (!yearOk || !monthOk || month < 1 || month > 12 || !countOk)
            continue;
        // One running number makes months sortable across years: 2024-03 becomes 2024 * 12 + 3 - 1
        // = 24290. Below, 24290 % 12 + 1 gives back month 3 for the label.
        months.emplace_back(year * 12LL + month - 1, count);
    }
    std::stable_sort(months.begin(), months.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [month, count] : months) {
        // Counts and labels grow together, so equal indexes belong to the same month.
        read.counts.push_back(count);
        read.labels.push_back(CUtilities::GetInstance()->GetMonthAbbreviation(static_cast<int>(month % 12) + 1));
    }
    statistics = std::move(read);
    return true;
}

void CDashboard::ShowStatistics()
{
    const QString reply = CAppPrefMgr::GetInstance()->GetPrefs()->GetCachedDashboardRecords();
    SDashboardStatistics statistics;
    // A reply that cannot be read leaves the statistics as last shown.
    if (!reply.isEmpty() && ReadStatistics(reply, statistics)) {
        m_categories->setText(statistics.categories);
        m_types->setText(statistics.types);
        m_records->setText(statistics.records);
        // An empty history leaves the graph as it was, although the totals above have been
        // renewed.
        if (!statistics.counts.empty())
            m_graph->SetData(statistics.counts, statistics.labels);
    }
    // Runs even when the statistics reply was empty or unreadable, since the backup list is parsed
    // separately and the analysis needs only the wallet.
    ShowBackups();
    StartAnalysis();
    emit statisticsShown();
}

QString CDashboard::BackupDate(const std::string& timeText)
{
    const QString text = QString::fromUtf8(timeText.data(), static_cast<qsizetype>(timeText.size())).trimmed();
    QDateTime utc;
    // Tried from the most to the least detailed; a format has to match the whole text, so a time
    // with seconds is not taken by a shorter one. Text that fits none is returned trimmed but
    // otherwise unchanged.
    for (const QString& format : {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm"),
                                  QStringLiteral("yyyy-MM-dd")}) {
        utc = QDateTime::fromString(text, format);
        if (utc.isValid())
            break;
    }
    if (!utc.isValid())
        return text;
    // Parsing yields a local time. This keeps the clock reading and declares it to be UTC, which
    // has to come before the conversion to local time or the shift would be lost.
    utc.setTimeZone(QTimeZone::utc());
    const QDateTime local = CUtilities::GetInstance()->VariantTimeToLocal(utc);
    // The C locale keeps the month names in English whatever the user's locale, in line with the
    // page's fixed English texts.
    return QLocale::c().toString(local, QStringLiteral("MMMM dd, yyyy"));
}

void CDashboard::ShowBackups()
{
    std::vector<std::string> ids, times, records;
    std::string locked;
    // The labels outlive a refresh, so they are reset first. This also clears an earlier master
    // from the page when the early return below is taken.
    m_masterTitle->hide();
    m_masterDate->hide();
    m_backupHeading->show();
    if (!CUtilities::GetInstance()->ParseBackupList(ids, times, records, locked) || ids.empty()) {
        m_backupHeading->setText(QStringLiteral("No Backups"));
        m_backupList->setText(QStringLiteral("Backups will be taken automatically by the server on weekly basis."));
        return;
    }
    const int count = static_cast<int>(ids.size());
    m_backupHeading->setText(QStringLiteral("Last %1 Backups").arg(count));
    QString list;
    bool master = false;
    // The index of ids is used for times and records too, so the parser must deliver all of them
    // with the same length and order.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const QString date = BackupDate(times[i]);
        // An empty locked id means that there is no master, and the backup goes to the plain list.
        // The master is kept out of that list and shown in its own labels.
        if (locked.empty() || ids[i] != locked) {
            list += date + u'\n';
            continue;
        }
        master = true;
        m_masterDate->setText(date + QStringLiteral("\n%1 records").arg(QString::fromStdString(records[i])));
        m_masterTitle->show();
        m_masterDate->show();
    }
    // The master is not counted in the heading: with 4 backups and one of them master it reads
    // "Last 3 Backups". If the master is the only backup, the heading is hidden and the list stays
    // empty.
    if (master) {
        if (count == 1)
            m_backupHeading->hide();
        else
            m_backupHeading->setText(QStringLiteral("Last %1 Backups").arg(count - 1));
    }
    m_backupList->setText(list);
}

// Without a starter or a wallet nothing happens, and the lines keep their present text, at first
// "Calculating...". Unlike the statistics fetch, no flag stops a second start.
void CDashboard::StartAnalysis()
{
    if (!m_startWorker || !m_wallet)
        return;
    QPointer<CDashboard> target(this);
    // The worker holds its own share of the wallet, so the wallet lives until the analysis ends
    // even if the view is destroyed meanwhile. The view is held only weakly and is tested on the
    // interface thread.
    std::shared_ptr<CDatabaseObj> wallet = m_wallet;
    m_startWorker([target, wallet] {
        // The wallet lets one analysis run at a time; others wait their turn.
        wallet->AnalyzeWebLogins();
        // The counts are gathered on the worker after the analysis has run and travel by value, so
        // the interface thread does not query the wallet for them.
        SDashboardAnalysis figures;
        figures.webLogins = wallet->GetWebLoginCount();
        figures.repeated = static_cast<int>(wallet->GetDuplicateRecords().size());
        figures.weak = static_cast<int>(wallet->GetWeakRecords().size());
        figures.old = static_cast<int>(wallet->GetOldRecords().size());
        if (!QCoreApplication::instance())
            return;
        vk::PostToGui(QCoreApplication::instance(), [target, figures] {
            if (target && IsActiveView())
                target->OnAnalysisReady(figures);
        });
    });
}

// Rounds down: 2 of 3 gives 66, and 1 of 200 gives 0. A wallet without web logins gives 0 instead
// of dividing by zero. The product is formed in 64 bits because count * 100 can exceed an int.
int CDashboard::Percentage(int count, int total)
{
    if (total <= 0)
        return 0;
    return static_cast<int>(static_cast<std::int64_t>(count) * 100 / total);
}

QString CDashboard::ResultLine(int count, int total)
{
    return QStringLiteral("%1 out of %2 Web Logins").arg(count).arg(total);
}

void CDashboard::OnAnalysisReady(const SDashboardAnalysis& figures)
{
    // Same order as the table in BuildLayout, which ties each count to its ring and line.
    const int counts[3] = {figures.repeated, figures.weak, figures.old};
    for (int i = 0; i < 3; ++i) {
        m_lines[i]->setText(ResultLine(counts[i], figures.webLogins));
        m_rings[i]->SetPercentage(Percentage(counts[i], figures.webLogins));
        // The ring gets the plain count besides the percentage, so a small finding that rounds
        // down to 0 percent is still passed on as a number.
        m_rings[i]->SetNumber(counts[i]);
        m_rings[i]->update();
    }
    emit analysisShown();
}
