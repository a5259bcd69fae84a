/*
 * Builds the general settings page and stores each setting as soon as it is changed; there is no
 * button to confirm or cancel. The constructor fills the controls from the preferences first and
 * connects them afterwards, and each handler writes its own preference, correcting the control
 * where the value cannot be used. The two folders are not simply stored: a picked folder starts a
 * move of the files, and the boxes change only when that succeeds. The font also goes to
 * CDisplayFonts, which the views use.
 */
#include "shell/SettingsGeneral.h"

#include "controls/AppMetrics.h"
#include "controls/DisplayFonts.h"
#include "controls/ModalRunner.h"
#include "controls/Separator.h"
#include "core/AppPrefMgr.h"
#include "core/DataFolderMove.h"
#include "core/DatabaseObj.h"
#include "core/HandheldSyncTurn.h"
#include "core/PathHelpers.h"
#include "core/DisplayFont.h"
#include "core/INIAppPrefs.h"
#include "core/Utilities.h"
#include "res/Prompts.h"
#include "shell/MainFrame.h"
#include "shell/VellkeeperApp.h"

#include <algorithm>

#include <QCheckBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The automatic backup group is hidden for this sync method.
constexpr int kSyncCloud = 1;
constexpr int kMinFontPoints = 8;
constexpr int kMaxFontPoints = 20;

std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

QLabel* Heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    CAppMetrics::UseAppFont(label, 10, QFont::DemiBold);
    return label;
}

// The digits choose the upper limit: 9 allow up to 999999999, which still fits an int, and fewer
// than 9 allow up to 999. The limits here only restrict typing; the Store methods raise a value
// that is too small. The edit owns its validator.
QLineEdit* NumberEdit(int maxDigits, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(maxDigits);
    edit->setValidator(new QIntValidator(0, maxDigits >= 9 ? 999999999 : 999, edit));
    edit->setFixedWidth(CAppMetrics::ScaledX(48));
    return edit;
}

// "before [edit] after" on one row.
QWidget* EditRow(const QString& before, QLineEdit* edit, const QString& after, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(before, row));
    // NumberEdit gave the box another parent. From here it belongs to the row, so disabling the
    // row disables the box as well, which the backup interval relies on.
    edit->setParent(row);
    layout->addWidget(edit);
    layout->addWidget(new QLabel(after, row));
    layout->addStretch(1);
    return row;
}

// Reads up to the first zero or 32 units, whichever comes first, so a name that fills the whole
// array needs no closing zero. "Arial" stops the count at 5.
QString FaceOf(const SDisplayFont& font)
{
    int length = 0;
    while (length < 32 && font.lfFaceName[length])
        ++length;
    return QString::fromUtf16(font.lfFaceName, length);
}

} // namespace

CSettingsGeneral::CSettingsGeneral(std::function<void()> startBackup, QWidget* parent)
    : QWidget(parent)
    , m_startBackup(std::move(startBackup))
{
    setObjectName(QStringLiteral("SettingsGeneral"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto prefs = Prefs();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the body follow the width of the scroll area, so the stretching rows use the room there
    // is.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(true);
    // The scrolled body paints its own background, so it gets the white palette as well.
    body->setPalette(white);
    scroll->setWidget(body);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(CAppMetrics::ScaledX(24), CAppMetrics::ScaledY(16), CAppMetrics::ScaledX(24),
                               CAppMetrics::ScaledY(16));

    // Each call adds its box at the end of the layout, so the order of the calls below is the
    // order on the page.
    auto check = [body, layout](const QString& text, bool on) {
        auto* box = new QCheckBox(text, body);
        box->setChecked(on);
        layout->addWidget(box);
        return box;
    };
    auto separator = [body, layout] {
        auto* line = new CSeparator(body);
        line->setFixedHeight(CAppMetrics::ScaledY(9));
        layout->addWidget(line);
    };

    // Application settings.
    layout->addWidget(Heading(tr("Application Settings"), body));
    // Asked from the system side through CUtilities, not from the preferences like the boxes after
    // it.
    m_runAtStartup = check(tr("Run Vellkeep on startup"), CUtilities::GetInstance()->IsRunAtStartup());
    m_lockSound = check(tr("Play lock and unlock sound"), prefs->GetPlayLockSound());
    m_clearClipboard = check(tr("Clear clipboard on exit"), prefs->GetClearClipboardOnExit());
    m_clearFilters = check(tr("Clear filters on exit"), prefs->GetClearFiltersOnExit());
    m_compact = check(tr("Show data in compact view"), prefs->GetCompactView() != 0);
    {
        auto* row = new QWidget(body);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(new QLabel(tr("Font"), row));
        m_fontBox = new QLineEdit(StoredFontText(), row);
        // Only OnFontButton changes this text, so the box cannot name a font that was never
        // chosen.
        m_fontBox->setReadOnly(true);
        rowLayout->addWidget(m_fontBox, 1);
        m_fontButton = new QPushButton(QStringLiteral("..."), row);
        m_fontButton->setFixedWidth(CAppMetrics::ScaledX(32));
        rowLayout->addWidget(m_fontButton);
        layout->addWidget(row);
    }
    separator();

    // Security settings.
    layout->addWidget(Heading(tr("Security Settings"), body));
    m_autoLock = NumberEdit(3, body);
    m_autoLock->setText(QString::number(prefs->GetAutoLockMinutes()));
    layout->addWidget(EditRow(tr("Autolock after"), m_autoLock, tr("minutes"), body));
    separator();

    // Web logins.
    layout->addWidget(Heading(tr("Web Logins"), body));
    m_autoFill = check(tr("Auto-fill web logins"), prefs->GetAutoFillWebLogins());
    m_autoSubmit = check(tr("Auto-submit web logins"), prefs->GetAutoSubmitWebLogins());
    separator();

    // Password generator.
    layout->addWidget(Heading(tr("Password Generator Settings"), body));
    m_length = NumberEdit(3, body);
    m_length->setText(QString::number(prefs->GetGeneratorLength()));
    layout->addWidget(EditRow(tr("Length"), m_length, tr("characters"), body));
    // One bit for each class, lowest first: lowercase 1, uppercase 2, numbers 4, special
    // characters 8. A stored 5 ticks lowercase and numbers. StoreClasses builds the number in the
    // same order, so the texts and the bits must not be rearranged apart.
    const int classes = prefs->GetGeneratorCharClasses();
    const QString classTexts[4] = {tr("Include lowercase (a-z)"), tr("Include uppercase (A-Z)"),
                                   tr("Include numbers (0-9)"), tr("Include special characters (!@#$)")};
    for (int bit = 0; bit < 4; ++bit)
        m_classes[bit] = check(classTexts[bit], (classes >> bit) & 1);
    separator();

    // Automatic backup (local and no sync only: the cloud keeps the backups
    // of a cloud account).
    m_backupGroup = new QWidget(body);
    {
        auto* group = new QVBoxLayout(m_backupGroup);
        group->setContentsMargins(0, 0, 0, 0);
        group->addWidget(Heading(tr("Auto Backup"), m_backupGroup));
        m_autoBackup = new QCheckBox(tr("Enable Auto backup"), m_backupGroup);
        m_autoBackup->setChecked(prefs->GetAutoBackup() != 0);
        group->addWidget(m_autoBackup);
        m_backupDays = NumberEdit(9, m_backupGroup);
        m_backupDays->setText(QString::number(prefs->GetBackupIntervalDays()));
        m_backupEveryRow = EditRow(tr("Take backup every"), m_backupDays, tr("days"), m_backupGroup);
        // The same rule as in OnAutoBackup: the interval can be edited only while the backup is
        // on.
        m_backupEveryRow->setEnabled(m_autoBackup->isChecked());
        group->addWidget(m_backupEveryRow);
        auto* line = new CSeparator(m_backupGroup);
        line->setFixedHeight(CAppMetrics::ScaledY(9));
        group->addWidget(line);
    }
    layout->addWidget(m_backupGroup);
    // Hides the heading, the interval and the closing separator together, which is why they have a
    // common parent. It is decided once, when the page is made.
    m_backupGroup->setVisible(prefs->GetSyncMethod() != kSyncCloud);

    // The folders in use; each is changed only by picking another folder.
    auto folderRow = [body, layout](const QString& label, QPushButton*& browse) {
        layout->addWidget(new QLabel(label, body));
        auto* row = new QWidget(body);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* edit = new QLineEdit(row);
        edit->setReadOnly(true);
        line->addWidget(edit, 1);
        // The button goes back through the reference and the edit as the result, so one call sets
        // both members of a folder.
        browse = new QPushButton(QStringLiteral("..."), row);
        line->addWidget(browse);
        layout->addWidget(row);
        return edit;
    };
    m_dataFolder = folderRow(tr("Database Path"), m_dataBrowse);
    m_backupFolder = folderRow(tr("Backup Path"), m_backupBrowse);
    // Needs both folder boxes, so it comes after the two rows are made.
    ShowFolders();
    layout->addStretch(1);

    // These connections use clicked, which Qt sends for the user's clicks but not for setChecked.
    // A handler can therefore correct its own box without being called again.
    connect(m_runAtStartup, &QCheckBox::clicked, this, [this](bool on) {
        CUtilities::GetInstance()->SetRunAtStartup(on);
        // The box shows what the session will do, not what was asked.
        m_runAtStartup->setChecked(CUtilities::GetInstance()->IsRunAtStartup());
    });
    connect(m_lockSound, &QCheckBox::clicked, this, [](bool on) { Prefs()->SetPlayLockSound(on); });
    connect(m_clearClipboard, &QCheckBox::clicked, this, [](bool on) { Prefs()->SetClearClipboardOnExit(on); });
    connect(m_clearFilters, &QCheckBox::clicked, this, [](bool on) { Prefs()->SetClearFiltersOnExit(on); });
    connect(m_autoFill, &QCheckBox::clicked, this, [](bool on) { Prefs()->SetAutoFillWebLogins(on); });
    connect(m_autoSubmit, &QCheckBox::clicked, this, [](bool on) { Prefs()->SetAutoSubmitWebLogins(on); });
    connect(m_compact, &QCheckBox::clicked, this, [](bool on) { Prefs()->SetCompactView(on ? 1 : 0); });
    // Stored when the edit is finished, not at each key, so typing 15 does not store 1 on the way.
    connect(m_autoLock, &QLineEdit::editingFinished, this, &CSettingsGeneral::StoreAutoLock);
    connect(m_length, &QLineEdit::editingFinished, this, &CSettingsGeneral::StoreLength);
    // Each box passes itself along, so StoreClasses knows which one to tick again.
    for (QCheckBox* box : m_classes)
        connect(box, &QCheckBox::clicked, this, [this, box] { StoreClasses(box); });
    connect(m_autoBackup, &QCheckBox::clicked, this, &CSettingsGeneral::OnAutoBackup);
    connect(m_backupDays, &QLineEdit::editingFinished, this, &CSettingsGeneral::StoreBackupDays);
    connect(m_fontButton, &QPushButton::clicked, this, &CSettingsGeneral::OnFontButton);
    auto browse = [this](QLineEdit* edit, void (CSettingsGeneral::*move)(const QString&)) {
        // The picker starts in the custom folder or, when there is none, in the folder in use,
        // which ShowFolders keeps as the placeholder. A cancelled picker moves nothing.
        QString path = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
        if (CUtilities::GetInstance()->BrowseForFolder(this, tr("Choose a folder"), path))
            (this->*move)(path);
    };
    // `browse` is a local of the constructor, so the connection keeps a copy; a reference would
    // dangle by the first click.
    connect(m_dataBrowse, &QPushButton::clicked, this,
            [this, browse] { browse(m_dataFolder, &CSettingsGeneral::MoveDataFolderTo); });
    connect(m_backupBrowse, &QPushButton::clicked, this,
            [this, browse] { browse(m_backupFolder, &CSettingsGeneral::MoveBackupFolderTo); });
}

void CSettingsGeneral::ShowFolders()
{
    // The custom folder as text, the folder in use as the cue.
    auto manager = CAppPrefMgr::GetInstance();
    auto prefs = manager->GetPrefs();
    m_dataFolder->setText(prefs->GetDataFolder());
    m_dataFolder->setPlaceholderText(manager->GetDataFolder());
    const QString backup = prefs->GetBackupFolder();
    m_backupFolder->setText(backup);
    // Without a custom folder the manager names the one in use; with one, the cue is the "Backup"
    // folder inside it. Qt shows a placeholder only while the text is empty.
    m_backupFolder->setPlaceholderText(backup.isEmpty() ? manager->GetBackupFolder()
                                                        : CombinePath(backup, QStringLiteral("Backup")));
}

// Refuses with a message while the frame is busy, during a cloud sync and when another holder has
// the wallet's turn, in that order. Only then are files touched. The result of the move decides
// what the user is told.
void CSettingsGeneral::MoveDataFolderTo(const QString& chosen)
{
    // The wallet must not change under a sync or an import while its files
    // are copied.
    if (CMainFrame* frame = CMainFrame::GetMainFrame(); frame && frame->IsBusy()) {
        // A handheld sync is named, as every road it refuses names it.
        vk::ShowText(frame->IsRecordsReadOnly() || CHandheldSyncTurn::IsTaken()
                         ? HandheldSyncRunningMessage()
                         : tr("Please wait until the running work has finished, then move the data folder."),
                     EPromptButtons::Ok, EPromptIcon::Information);
        return;
    }
    // Nor during a cloud sync, from its first request to its last: its
    // download puts files in the data folder and its upload reads them there.
    if (CMainFrame* frame = CMainFrame::GetMainFrame(); frame && frame->IsCloudSyncRunning()) {
        vk::ShowText(WalletBusyMessage(), EPromptButtons::Ok, EPromptIcon::Information);
        return;
    }
    auto wallet = CDatabaseObj::GetInstance();
    // Nor may a road that began meanwhile write the old file after its copy:
    // the move keeps the wallet's turn until the copy is the wallet.
    EFolderMove moved = EFolderMove::Unchanged;
    {
        // Waits a quarter of a second at most, because this runs on the interface thread and a
        // longer wait would freeze the window. A short write can finish in that time; a longer one
        // leads to the message.
        const auto turn = wallet->TryLockChanges(std::chrono::milliseconds(250));
        if (!turn.owns_lock()) {
            vk::ShowText(CHandheldSyncTurn::IsTaken() ? HandheldSyncRunningMessage() : WalletBusyMessage(),
                         EPromptButtons::Ok, EPromptIcon::Information);
            return;
        }
        // The result outlives the block but the turn does not, so the wallet is free again before
        // a message below waits for the user.
        moved = MoveDataFolder(*CAppPrefMgr::GetInstance(), *wallet, chosen);
    }
    // Only Moved changes the page. The other results leave the boxes alone, and as they are
    // read-only they still name the folders in use.
    switch (moved) {
    case EFolderMove::Moved:
        ShowFolders();
        // Custom icons are read from the new "Icons" folder.
        if (CVellkeeperApp* program = CVellkeeperApp::GetInstance())
            program->LoadIconLists();
        break;
    // Nothing was moved, so there is nothing to tell.
    case EFolderMove::Unchanged: break;
    case EFolderMove::NoAccount:
        vk::ShowText(tr("Log in to your account before you move the data folder."), EPromptButtons::Ok,
                     EPromptIcon::Information);
        break;
    case EFolderMove::TargetInUse:
        vk::ShowText(tr("The folder you chose already holds Vellkeeper data. Please choose another folder."),
                     EPromptButtons::Ok, EPromptIcon::Warning);
        break;
    case EFolderMove::Failed:
        vk::ShowText(tr("Vellkeeper could not move your data to the new folder. Your data stays where it was."),
                     EPromptButtons::Ok, EPromptIcon::Warning);
        break;
    }
}

// Moved shows the new folder and Unchanged stays silent; the remaining results share one message.
// Without a move the boxes keep the old folder.
void CSettingsGeneral::MoveBackupFolderTo(const QString& chosen)
{
    const EFolderMove result = MoveBackupFolder(*CAppPrefMgr::GetInstance(), chosen);
    if (result == EFolderMove::Moved)
        ShowFolders();
    else if (result != EFolderMove::Unchanged)
        vk::ShowText(QStringLiteral("Failed to move backups to the new location"), EPromptButtons::Ok,
                     EPromptIcon::Warning);
}

// Prefers the stored font and fills the gaps from CDisplayFonts. Without a usable size both face
// and size are replaced, as a face alone would not describe what the views show. With a size but
// no face, only the face is replaced.
QString CSettingsGeneral::StoredFontText()
{
    SDisplayFont stored;
    QString face;
    int size = 0;
    if (Prefs()->GetDisplayFont(stored)) {
        face = FaceOf(stored);
        // The height is kept in points, as OnFontButton stores it, so it needs no conversion.
        size = stored.lfHeight;
    }
    // Nothing stored: the font the views use.
    if (size <= 0) {
        face = CDisplayFonts::Instance().Face();
        size = CDisplayFonts::Instance().Size();
    }
    if (face.isEmpty())
        face = CDisplayFonts::Instance().Face();
    return face + QStringLiteral(", ") + QString::number(size);
}

void CSettingsGeneral::StoreAutoLock()
{
    // An empty box means one minute; zero stores nothing.
    QString text = m_autoLock->text().trimmed();
    if (text.isEmpty()) {
        text = QStringLiteral("1");
        m_autoLock->setText(text);
    }
    const int minutes = text.toInt();
    // The box takes three digits, so the largest value stored here is 999 minutes.
    if (minutes > 0)
        Prefs()->SetAutoLockMinutes(minutes);
}

void CSettingsGeneral::StoreLength()
{
    // A generator asked for no characters answers an empty password without a
    // word: the length stays at least 1.
    const int length = std::max(1, m_length->text().trimmed().toInt());
    // Written back so that the box shows what is stored: a typed 0 turns into 1 in both places.
    // Setting the text does not send editingFinished, so the method is not called again.
    m_length->setText(QString::number(length));
    Prefs()->SetGeneratorLength(length);
}

// Reads all four boxes again instead of flipping one bit, so the stored number matches what is
// ticked. Lowercase and numbers give 1 + 4 = 5.
void CSettingsGeneral::StoreClasses(QCheckBox* clicked)
{
    int mask = 0;
    for (int bit = 0; bit < 4; ++bit)
        if (m_classes[bit]->isChecked())
            mask |= 1 << bit;
    // The last class stays on, for the same reason as the length.
    if (mask == 0) {
        // The box just cleared was the last one. It is ticked again and nothing is stored, so the
        // preference keeps its earlier value.
        clicked->setChecked(true);
        return;
    }
    Prefs()->SetGeneratorCharClasses(mask);
}

void CSettingsGeneral::StoreBackupDays()
{
    const QString text = m_backupDays->text().trimmed();
    if (text.isEmpty()) {
        // No number: the stored interval stays.
        m_backupDays->setText(QString::number(Prefs()->GetBackupIntervalDays()));
        return;
    }
    // An interval of 0 days becomes 1, in the box as well as in the preferences.
    const int days = std::max(1, text.toInt());
    m_backupDays->setText(QString::number(days));
    Prefs()->SetBackupIntervalDays(days);
}

// Ticking the box starts the backup work at once through the function given to the constructor;
// clearing it only stores the choice and greys out the interval.
void CSettingsGeneral::OnAutoBackup(bool on)
{
    // Stored before the start below, so the backup work already finds the setting on.
    Prefs()->SetAutoBackup(on ? 1 : 0);
    m_backupEveryRow->setEnabled(on);
    if (on && m_startBackup)
        m_startBackup();
}

// Opens the font dialog on the current font, brings the answer into the range the views can show,
// then stores it and applies it. Cancelling changes nothing.
void CSettingsGeneral::OnFontButton()
{
    SDisplayFont stored;
    QFont start(CDisplayFonts::Instance().Face());
    // A stored font counts only with a size above 0, the same test as in StoredFontText. Its face
    // may still be missing; then the face the views use stays.
    if (Prefs()->GetDisplayFont(stored) && stored.lfHeight > 0) {
        if (const QString face = FaceOf(stored); !face.isEmpty())
            start.setFamily(face);
        start.setPointSize(stored.lfHeight);
        // QFont takes weights from 1 to 1000, so a larger stored number is cut to 1000. With 0 or
        // less the font keeps its default weight.
        if (stored.lfWeight > 0)
            start.setWeight(static_cast<QFont::Weight>(std::clamp(stored.lfWeight, 1, 1000)));
    } else {
        start.setPointSize(CDisplayFonts::Instance().Size());
    }
    QFontDialog dialog(start, window());
    // The dialog offers every size; the views use 8 to 20 points, and the
    // title says so before the choice is made.
    dialog.setWindowTitle(tr("Font (sizes %1 to %2 points)").arg(kMinFontPoints).arg(kMaxFontPoints));
    if (vk::RunModal(dialog) != QDialog::Accepted)
        return;
    const QFont chosen = dialog.currentFont();
    // A font set in pixels reports a point size of -1 and gets the default size instead. The rest
    // is brought into range: 6 becomes 8, 24 becomes 20 and 12 stays.
    const int points = std::clamp(chosen.pointSize() > 0 ? chosen.pointSize() : CDisplayFonts::kDefaultSize,
                                  kMinFontPoints, kMaxFontPoints);
    // At most 31 units, one fewer than FaceOf reads, so the copy below stays inside the array and
    // leaves room for a closing zero.
    const QString face = chosen.family().left(31);
    // The user is told only when a size they picked was changed, not when the default stood in for
    // a missing one.
    if (chosen.pointSize() > 0 && chosen.pointSize() != points)
        vk::ShowText(tr("Vellkeeper shows its records in sizes from %1 to %2 points, so the size is set to %3 "
                        "points.")
                         .arg(kMinFontPoints)
                         .arg(kMaxFontPoints)
                         .arg(points),
                     EPromptButtons::Ok, EPromptIcon::Information);

    SDisplayFont font;
    font.lfHeight = points;
    font.lfWeight = static_cast<std::int32_t>(chosen.weight());
    for (int i = 0; i < face.size(); ++i)
        font.lfFaceName[i] = face.at(i).unicode();
    // Stores the corrected size and the shortened face, the same values the views get next, so the
    // font is the same after a restart.
    Prefs()->SetDisplayFont(font);
    // The open views take the new font at once.
    CDisplayFonts::Instance().SetDisplayFont(face, points);
    m_fontBox->setText(face + QStringLiteral(" ") + QString::number(points));
}
