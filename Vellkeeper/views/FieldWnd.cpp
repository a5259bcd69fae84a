#include "views/FieldWnd.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/INIAppPrefs.h"
#include "controls/AppMetrics.h"
#include "controls/ColorBGButton.h"
#include "controls/ColoredButton.h"
#include "controls/Separator.h"
#include "controls/VellEditCtrl.h"

namespace {
int Margin()
{
    return CAppMetrics::ScaledX(CAppPrefMgr::GetInstance()->GetPrefs()->GetCompactView() ? 4 : 10);
}
} // namespace

CColoredButton* CFieldWnd::MakeButton(const QString& text, QWidget* parent)
{
    auto* b = new CColoredButton(parent);
    b->setText(text);
    b->SetFaceColor(QColor(255, 255, 255));
    b->SetTextHotColor(QColor(50, 50, 230));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

CFieldWnd::CFieldWnd(int id, int valueId, bool withButtons, QWidget* parent) : QWidget(parent), m_nId(id)
{
    const int margin = Margin();
    m_separator = new CSeparator(this);
    m_separator->setFixedHeight(2);
    m_label = new CVellEditCtrl(this);
    m_label->SetId(id);
    m_label->EnableLinkEvents();
    m_label->setTextColor(QColor(100, 100, 100));
    m_value = new CVellEditCtrl(this);
    m_value->SetId(valueId);
    m_value->EnableLinkEvents();
    m_value->setTextColor(QColor(50, 50, 50));
    WireEdit(m_label);
    WireEdit(m_value);

    auto* valueRow = new QHBoxLayout;
    valueRow->setSpacing(margin);
    valueRow->addWidget(m_value, 1);
    if (withButtons) {
        m_copy = MakeButton(tr("Copy"), this);
        m_generate = MakeButton(tr("Generate"), this);
        m_mask = MakeButton(tr("Unmask"), this);
        m_mask->setCheckable(true);
        for (auto* b : {m_copy, m_generate, m_mask})
            valueRow->addWidget(b, 0, Qt::AlignTop);
        connect(m_copy, &QPushButton::clicked, this, [this] { emit fieldCopy(m_nId); });
        connect(m_generate, &QPushButton::clicked, this, [this] {
            g_bRecordEditMode = true;
            emit fieldGenerate(m_nId);
            m_value->setFocus();
        });
        connect(m_mask, &QPushButton::clicked, this, [this] {
            const bool masked = m_mask->isChecked();
            m_mask->setText(masked ? tr("Unmask") : tr("Mask"));
            GetAppState()->m_bFieldUnmasked = !masked;
            emit fieldMask(m_nId);
        });
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, 0, margin, 0);
    column->setSpacing(0);
    column->addWidget(m_separator);
    column->addSpacing(margin);
    column->addWidget(m_label);
    column->addLayout(valueRow);
}

void CFieldWnd::WireEdit(CVellEditCtrl* edit)
{
    connect(edit, &CVellEditCtrl::fieldKillFocus, this, &CFieldWnd::editDone);
    connect(edit, &CVellEditCtrl::fieldClicked, this, &CFieldWnd::fieldClicked);
    connect(edit, &CVellEditCtrl::fieldResized, this, &CFieldWnd::fieldResized);
    connect(edit, &CVellEditCtrl::openLink, this, &CFieldWnd::openLink);
}

void CFieldWnd::SetLabel(const QString& text)
{
    m_label->SetText(text);
    m_label->setVisible(!text.isEmpty());
}

void CFieldWnd::SetValue(const QString& text) { m_value->SetText(text); }
QString CFieldWnd::GetLabel() const { return m_label->GetText(); }
QString CFieldWnd::GetValue() const { return m_value->GetText(); }

bool CFieldWnd::IsMasked() const { return m_mask && m_mask->isChecked(); }

void CFieldWnd::SetMaskState(bool masked)
{
    if (!m_mask)
        return;
    m_mask->setChecked(masked);
    m_mask->setText(masked ? tr("Unmask") : tr("Mask"));
    m_mask->setVisible(masked || g_bRecordEditMode);
}

CDescriptionWnd::CDescriptionWnd(int id, QWidget* parent) : QWidget(parent)
{
    m_value = new CVellEditCtrl(this);
    m_value->SetId(id);
    m_value->EnableLinkEvents();
    m_value->setTextColor(QColor(50, 50, 50));
    QFont large = m_value->font();
    large.setPointSizeF(large.pointSizeF() / 0.8);
    m_value->setFont(large);
    m_login = new CColorBGButton(this);
    m_login->setText(tr("Login"));
    m_login->setFixedWidth(80);
    auto* row = new QHBoxLayout(this);
    const int margin = Margin();
    row->setContentsMargins(margin, 0, margin, 0);
    row->setSpacing(margin);
    row->addWidget(m_value, 1);
    row->addWidget(m_login, 0, Qt::AlignTop);
    connect(m_login, &QPushButton::clicked, this, &CDescriptionWnd::login);
    connect(m_value, &CVellEditCtrl::fieldKillFocus, this, &CDescriptionWnd::editDone);
    connect(m_value, &CVellEditCtrl::fieldClicked, this, &CDescriptionWnd::fieldClicked);
    connect(m_value, &CVellEditCtrl::openLink, this, &CDescriptionWnd::openLink);
}

void CDescriptionWnd::SetValue(const QString& text) { m_value->SetText(text); }
QString CDescriptionWnd::GetValue() const { return m_value->GetText(); }
void CDescriptionWnd::ShowLoginButton(bool show) { m_login->setVisible(show); }
bool CDescriptionWnd::IsLoginButtonShown() const { return !m_login->isHidden(); }

CNotesFieldWnd::CNotesFieldWnd(int id, int valueId, QWidget* parent) : CFieldWnd(id, valueId, false, parent)
{
    m_label->SetReadOnlyFlag(true);
    m_value->SetHighlight(true);
    const QFontMetrics fm(m_value->font());
    m_value->setMinimumHeight(3 * fm.lineSpacing() + 8);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}
