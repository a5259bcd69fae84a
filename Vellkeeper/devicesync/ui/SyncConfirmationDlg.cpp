/*
 * Builds the summary window shown after a sync and lets it be reworded for a restore or for a sync
 * that replaced the handheld's records. The constructor creates every label and button once, with
 * the texts of a plain sync; the Say methods then write new texts into those same labels, so they
 * work on a finished window and the last call wins. The Restore button runs the callback given to
 * the constructor, and its answer decides whether the window closes. The text getters read the
 * labels back, so they return what the window says at that moment.
 */
#include "devicesync/ui/SyncConfirmationDlg.h"

#include "controls/AppMetrics.h"
#include "controls/ColorBGButton.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTime>
#include <QVBoxLayout>

// Passes an empty handheld on, which hides the line naming the sync.
CSyncConfirmationDlg::CSyncConfirmationDlg(const vk::msg::SSyncCounts& counts, std::function<bool()> restore,
                                           QWidget* owner)
    : CSyncConfirmationDlg(counts, QString(), std::move(restore), owner)
{
}

// The callback is moved into m_restoreAction before the body runs, so the body must test the
// member: the parameter no longer holds anything to rely on.
CSyncConfirmationDlg::CSyncConfirmationDlg(const vk::msg::SSyncCounts& counts, const QString& handheld,
                                           std::function<bool()> restore, QWidget* owner)
    : CVellDialogEx(owner), m_restoreAction(std::move(restore))
{
    setObjectName(QStringLiteral("SyncConfirmationDlg"));
    setWindowTitle(QStringLiteral("Sync Confirmation"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);

    m_heading = new QLabel(QStringLiteral("Sync completed"), this);
    CAppMetrics::UseAppFont(m_heading, 14, QFont::DemiBold);
    layout->addWidget(m_heading);
    // Two summaries may be open at once: each says which sync it is.
    m_handheld = new QLabel(handheld.isEmpty() ? QString()
                                               : QStringLiteral("Synced with %1 (%2)")
                                                     .arg(handheld, QTime::currentTime().toString(QStringLiteral("h:mm AP"))),
                            this);
    m_handheld->setWordWrap(true);
    // The label exists even when there is nothing to say, so HandheldText can read it in every
    // case; hidden, it takes no room in the layout.
    m_handheld->setVisible(!handheld.isEmpty());
    layout->addWidget(m_handheld);
    m_scope = new QLabel(QStringLiteral("Changes to the Vellkeeper wallet on this computer"), this);
    m_scope->setWordWrap(true);
    layout->addWidget(m_scope);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    const QString labels[3] = {QStringLiteral("Records added to this computer's wallet:"),
                               QStringLiteral("Records deleted from this computer's wallet:"),
                               QStringLiteral("Records modified:")};
    // Rows go added, deleted, modified, and the numbers must keep the order of the labels.
    // SayHandheldReplaced changes only the labels and relies on this order, as do callers of
    // CountText: for counts of 4, 1 and 2, CountText(1) is "1".
    const std::uint32_t values[3] = {counts.added, counts.deleted, counts.modified};
    for (int row = 0; row < 3; ++row) {
        m_labels[row] = new QLabel(labels[row], this);
        grid->addWidget(m_labels[row], row, 0);
        m_counts[row] = new QLabel(QString::number(values[row]), this);
        m_counts[row]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(m_counts[row], row, 1);
    }
    layout->addLayout(grid);
    // What a restore did to the types and categories.
    m_items = new QLabel(this);
    m_items->setWordWrap(true);
    // Type and category names end up in this text. Plain text shows a name that looks like markup
    // as it was typed, where the label would otherwise guess the format.
    m_items->setTextFormat(Qt::PlainText);
    // Stays hidden, and leaves no gap, until SayRestoreFromBackup fills it.
    m_items->hide();
    layout->addWidget(m_items);

    // Restore puts back the copy this sync took of the data folder; it asks
    // for no file.
    auto* note = new QLabel(QStringLiteral("If you want to undo these changes, click the Restore button below: your "
                                           "records go back as they were before this sync, unless they were changed "
                                           "after it."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_note = note;

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_restore = new CColorBGButton(QColor(255, 50, 0), QColor(245, 245, 245), this);
    m_restore->setText(QStringLiteral("Restore"));
    m_done = new CColorBGButton(QColor(0, 127, 255), QColor(245, 245, 245), this);
    m_done->setText(QStringLiteral("Done"));
    for (QPushButton* button : {m_restore, m_done}) {
        button->setMinimumSize(CAppMetrics::ScaledX(90), CAppMetrics::ScaledY(30));
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // No way back to offer: no Restore.
    m_restore->setVisible(static_cast<bool>(m_restoreAction));
    // The note tells the user to click Restore, so it is shown only together with the button.
    note->setVisible(static_cast<bool>(m_restoreAction));
    connect(m_restore, &QPushButton::clicked, this, &CSyncConfirmationDlg::OnRestore);
    // Done rejects, while a successful Restore accepts, so the dialog's result tells the two
    // apart.
    connect(m_done, &QPushButton::clicked, this, &QDialog::reject);
    m_done->setDefault(true);
    // Comes after the hiding above, since the size hint counts only the widgets that are to be
    // shown.
    resize(CAppMetrics::ScaledX(420), sizeHint().height());
}

namespace {

// Names in quotes, the first few of them; the rest counted.
QString NameList(const QStringList& names)
{
    // With 10 names, eight are quoted and the text ends in "and 2 more"; with exactly eight there
    // is no such ending. An empty list gives an empty text.
    constexpr int kShown = 8;
    QStringList quoted;
    for (int i = 0; i < names.size() && i < kShown; ++i)
        quoted << u'"' + names.at(i) + u'"';
    QString text = quoted.join(QStringLiteral(", "));
    if (names.size() > kShown)
        text += QStringLiteral(" and %1 more").arg(names.size() - kShown);
    return text;
}

} // namespace

// Replaces the constructor's numbers as well as its labels, and the rows change their meaning: 0
// is restored, 1 removed, 2 kept. CountText and CountLabel follow.
void CSyncConfirmationDlg::SayRestoreFromBackup(const SRestoreCounts& counts)
{
    setWindowTitle(QStringLiteral("Restore Confirmation"));
    m_heading->setText(QStringLiteral("Restore completed"));
    // Example: of 10 records, 2 are removed, 1 is changed and 7 stay, and 2 new ones come in.
    // Restored is then 3 and kept 7, so the text says 10 before and 10 now.
    m_scope->setText(QStringLiteral("Before the restore your wallet held %1 record(s); it now holds %2.")
                         .arg(counts.recordsBefore)
                         .arg(counts.recordsRestored + counts.recordsKept));
    const QString labels[3] = {QStringLiteral("Records restored from the backup:"),
                               QStringLiteral("Records removed by the restore:"),
                               QStringLiteral("Records kept as they were:")};
    const int values[3] = {counts.recordsRestored, counts.recordsRemoved, counts.recordsKept};
    for (int row = 0; row < 3; ++row) {
        m_labels[row]->setText(labels[row]);
        m_counts[row]->setText(QString::number(values[row]));
    }
    QStringList items;
    // The order here is the order of the lines in the window. The pointers refer to the lists
    // inside counts, which outlives this call, so no list is copied.
    const std::pair<const QStringList*, QString> lists[] = {
        {&counts.typesAdded, QStringLiteral("Types added from the backup: %1.")},
        {&counts.categoriesAdded, QStringLiteral("Categories added from the backup: %1.")},
        {&counts.typesRemoved, QStringLiteral("Types removed: %1.")},
        {&counts.categoriesRemoved, QStringLiteral("Categories removed: %1.")},
    };
    // An empty list gives no line at all, not a heading without names.
    for (const auto& [names, text] : lists)
        if (!names->isEmpty())
            items << text.arg(NameList(*names));
    // Says outright that nothing was removed. It also means the text is never empty: either a
    // "removed" line was added above or this one is.
    if (counts.typesRemoved.isEmpty() && counts.categoriesRemoved.isEmpty())
        items << QStringLiteral("No type or category was removed.");
    m_items->setText(items.join(u'\n'));
    m_items->show();
    // Changes the text only. A window made without a restore callback keeps its note hidden.
    m_note->setText(QStringLiteral("If you want to undo the restore, click the Restore button below: your records go "
                                   "back as they were before it, unless they were changed after it."));
    // The added lines need more height; the width stays as it is.
    resize(width(), sizeHint().height());
}

// Overwrites the note SayRestoreFromBackup wrote, so it has to be called after it. Only the note
// changes: whether there is a Restore button was settled in the constructor.
void CSyncConfirmationDlg::SayRestoredInAccount()
{
    m_note->setText(QStringLiteral("The backup was restored in your cloud account too: your other computers and "
                                   "devices take it at their next sync. To go back, restore another backup from the "
                                   "list."));
    // Without a restore callback the constructor hid the note, but this text must be seen in that
    // case too.
    m_note->show();
    resize(width(), sizeHint().height());
}

QString CSyncConfirmationDlg::ScopeText() const
{
    return m_scope->text();
}

QString CSyncConfirmationDlg::ItemsText() const
{
    return m_items->text();
}

// A row outside 0 to 2 gives a null string and does not read past the array.
QString CSyncConfirmationDlg::CountLabel(int row) const
{
    return row >= 0 && row < 3 ? m_labels[row]->text() : QString();
}

// The numbers stay those given to the constructor, so these must already count the handheld's
// records, in the order added, deleted, modified.
void CSyncConfirmationDlg::SayHandheldReplaced()
{
    m_scope->setText(QStringLiteral("This computer's records replaced the handheld's. Changes to the handheld's "
                                    "records (the records on this computer were not changed):"));
    m_labels[0]->setText(QStringLiteral("Records added to the handheld:"));
    m_labels[1]->setText(QStringLiteral("Records deleted from the handheld:"));
    m_labels[2]->setText(QStringLiteral("Records modified on the handheld:"));
    m_note->setText(QStringLiteral("If you want to undo these changes, click the Restore button below: the "
                                   "handheld's records go back as they were before this sync the next time it syncs "
                                   "with this computer, unless they were changed after it."));
    resize(width(), sizeHint().height());
}

QString CSyncConfirmationDlg::HandheldText() const
{
    return m_handheld->text();
}

QString CSyncConfirmationDlg::NoteText() const
{
    return m_note->text();
}

QString CSyncConfirmationDlg::CountText(int row) const
{
    return row >= 0 && row < 3 ? m_counts[row]->text() : QString();
}

// When the callback returns false the window stays open and Restore can be clicked again. The test
// for a callback matters because calling an empty std::function throws.
void CSyncConfirmationDlg::OnRestore()
{
    if (m_restoreAction && m_restoreAction()) {
        // Set before accept(), whose signals may lead at once to code that asks IsRestored.
        m_restored = true;
        accept();
    }
}
