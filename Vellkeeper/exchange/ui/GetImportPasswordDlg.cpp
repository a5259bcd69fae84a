/*
 * Asks for a password and tests it through a finder supplied by the caller before closing. OK runs
 * accept(), which hands the typed text to m_finder; a returned key is kept in m_key and closes the
 * dialog, while no key shows message 12 and lets the user try again. The finder has to be set
 * before the dialog runs, and TakeKey() collects the key after acceptance.
 */
#include "exchange/ui/GetImportPasswordDlg.h"

#include "core/Blowfish.h"
#include "res/Prompts.h"
#include "res/StringTable.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CGetImportPasswordDlg::CGetImportPasswordDlg(QWidget* parent)
    : CVellDialogEx(parent)
    , m_password(new QLineEdit(this))
    , m_prompt(new QLabel(QStringLiteral("Please enter the password for this vkx file."), this))
{
    setWindowTitle(QStringLiteral("Get Password"));
    setObjectName(QStringLiteral("GetImportPasswordDlg"));
    // No length limit of its own: automatic backups are protected with the
    // master password, which may be longer than an export password.
    m_password->setEchoMode(QLineEdit::Password);
    auto* layout = new QVBoxLayout(this);
    m_prompt->setWordWrap(true);
    layout->addWidget(m_prompt);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Password:"), m_password);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("(Password is case sensitive)"), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CGetImportPasswordDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CGetImportPasswordDlg::reject);
    layout->addWidget(buttons);
}

// Defined here, where CBlowfish is a complete type, because m_key must be able to delete it.
CGetImportPasswordDlg::~CGetImportPasswordDlg() = default;

void CGetImportPasswordDlg::SetPromptText(const QString& text)
{
    // An empty text keeps the prompt set by the constructor.
    if (text.isEmpty())
        return;
    m_prompt->setText(text);
    if (text == CStringTable::Get(1))
        setWindowTitle(QStringLiteral("Import your Vellkeep data"));
}

QString CGetImportPasswordDlg::PromptText() const { return m_prompt->text(); }

// Moves the key out, so a second call returns null.
std::unique_ptr<CBlowfish> CGetImportPasswordDlg::TakeKey() { return std::move(m_key); }

void CGetImportPasswordDlg::accept()
{
    // With no finder set, any password is refused as if it were wrong.
    std::unique_ptr<CBlowfish> key = m_finder ? m_finder(m_password->text()) : nullptr;
    if (!key) {
        vk::ShowMessage(12, EPromptButtons::Ok, EPromptIcon::Warning);
        m_password->selectAll();
        m_password->setFocus();
        return;
    }
    m_key = std::move(key);
    CVellDialogEx::accept();
}
