/*
 * Shows a list of record names with a sentence above it and returns the user's answer. Ask is the
 * way in: it builds a new dialog, fills it through the setters and runs it inside
 * vk::CallWhenUnlocked, either modally or through the replaceable runner. Each setter ends in
 * UpdateText, which rebuilds the sentence from the list, the mode and the skipped rows, so the
 * order of the setters does not affect the final text.
 */
#include "exchange/ui/ConfirmationDlg.h"

#include "controls/UnlockGate.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace {

// The runner is created on first use and starts empty, which Ask takes to mean the normal modal
// loop.
CConfirmationDlg::Runner& CurrentRunner()
{
    static CConfirmationDlg::Runner runner;
    return runner;
}

} // namespace

CConfirmationDlg::CConfirmationDlg(QWidget* parent)
    : CVellDialogEx(parent)
    , m_text(new QLabel(this))
    , m_list(new QListWidget(this))
    , m_yes(new QPushButton(QStringLiteral("Yes"), this))
    , m_no(new QPushButton(QStringLiteral("No"), this))
{
    setObjectName(QStringLiteral("ConfirmationDlg"));
    setWindowTitle(QStringLiteral("Duplicate Records"));
    auto* layout = new QVBoxLayout(this);
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_yes);
    buttons->addWidget(m_no);
    layout->addLayout(buttons);
    m_yes->setDefault(true);
    connect(m_yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_no, &QPushButton::clicked, this, &QDialog::reject);
    resize(420, 320);
}

void CConfirmationDlg::SetItems(const QStringList& names)
{
    m_list->clear();
    // A record without a name is a row all the same, and is told so.
    for (const QString& name : names)
        m_list->addItem(name.trimmed().isEmpty() ? NamelessText() : name);
    UpdateText();
}

// Only true changes the title and buttons, and nothing turns them back; Ask makes a new dialog for
// each question.
void CConfirmationDlg::SetImportMode(bool importMode)
{
    m_bImportMode = importMode;
    if (importMode) {
        setWindowTitle(QStringLiteral("Import Confirmation"));
        m_yes->hide();
        // The relabelled button is still connected to reject, so pressing OK makes Ask return
        // false. In import mode that answer does not signal a refusal.
        m_no->setText(QStringLiteral("OK"));
        m_no->setDefault(true);
    }
    UpdateText();
}

void CConfirmationDlg::SetSkippedRows(int rows)
{
    m_skippedRows = rows;
    UpdateText();
}

QString CConfirmationDlg::NamelessText()
{
    return QStringLiteral("(record without a name)");
}

QString CConfirmationDlg::SkippedRowsText(int rows)
{
    return QStringLiteral("%1 row(s) of the file were too short and were skipped.").arg(rows);
}

// The count is that of the rows in the list, so nameless records are included. With 3 items and 2
// skipped rows, import mode shows "3 item(s) were imported." and a second line for the 2 rows;
// outside it the skipped rows are not mentioned.
void CConfirmationDlg::UpdateText()
{
    const int count = m_list->count();
    if (!m_bImportMode) {
        m_text->setText(QStringLiteral("%1 duplicate item(s) found. Do you want to delete these item(s)?").arg(count));
        return;
    }
    QString text = QStringLiteral("%1 item(s) were imported.").arg(count);
    if (m_skippedRows > 0)
        text += u'\n' + SkippedRowsText(m_skippedRows);
    m_text->setText(text);
}

QString CConfirmationDlg::Text() const { return m_text->text(); }

void CConfirmationDlg::SetRunner(Runner runner) { CurrentRunner() = std::move(runner); }

bool CConfirmationDlg::Ask(QWidget* parent, const QStringList& names, bool importMode, int skippedRows)
{
    // The dialog is constructed inside the lambda, so no widget is created until CallWhenUnlocked
    // runs it.
    auto run = [parent, &names, importMode, skippedRows] {
        CConfirmationDlg dialog(parent);
        dialog.SetItems(names);
        dialog.SetImportMode(importMode);
        if (importMode)
            dialog.SetSkippedRows(skippedRows);
        // A runner gets the fully prepared dialog and must return a QDialog result code; only
        // Accepted counts as yes.
        if (CurrentRunner())
            return CurrentRunner()(dialog) == QDialog::Accepted;
        dialog.raise();
        dialog.activateWindow();
        return dialog.exec() == QDialog::Accepted;
    };
    // A worker's question waits while the program is locked.
    bool answer = false;
    vk::CallWhenUnlocked([&] { answer = run(); });
    return answer;
}
