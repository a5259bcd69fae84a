/*
 * Builds the rows of a record's details: a label above a value with optional Copy, Generate and
 * Mask buttons, a description with a Login button, and a notes row. The edits' signals are passed
 * on as signals of the row, so a parent deals with rows only. Text, width and font changes lead to
 * RecalcLayout, which fits the edits' heights to their wrapped text. A concealed value is kept in
 * a member while the edit shows asterisks, and the real text is in the edit only while it has
 * focus.
 */
#include "views/FieldWnd.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/INIAppPrefs.h"
#include "controls/AppMetrics.h"
#include "controls/ColorBGButton.h"
#include "controls/ColoredButton.h"
#include "controls/DisplayFonts.h"
#include "controls/Separator.h"
#include "controls/VellEditCtrl.h"

namespace {

// The preference is read at the moment of the call, and the constructors call this while building
// their layouts.
int CompactAwareMargin()
{
    return CAppMetrics::ScaledX(CAppPrefMgr::GetInstance()->GetPrefs()->GetCompactView() ? 4 : 10);
}

// One text line of a font plus the edit's frame and padding.
int LineBox(const QFont& font, int lines) { return lines * QFontMetrics(font).lineSpacing() + 8; }

// Lines of an edit's text as wrapped at its present width.
int WrappedLines(const CVellEditCtrl* edit)
{
    int lines = 0;
    // A block that has not been laid out yet counts as one line: blocks of 3, 1 and 0 lines give
    // 5.
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
        lines += (b.layout() && b.layout()->lineCount() > 0) ? b.layout()->lineCount() : 1;
    return std::max(1, lines);
}

// The height an edit needs for `lines` lines: the line boxes, and never less
// than its document (a fallback font can lay a line out taller).
int EditHeight(const CVellEditCtrl* edit, int lines, int minimumLines)
{
    // With a line spacing of 16, two lines need 2 * 16 + 8 = 40. If the document measures 45.2, it
    // needs 46 + 2 = 48, and the larger value is used.
    const int boxes = LineBox(edit->font(), std::max(lines, minimumLines));
    const int document = static_cast<int>(std::ceil(edit->document()->size().height())) + 2;
    return std::max(boxes, document);
}

} // namespace

CColoredButton* CFieldWnd::MakeButton(const QString& text, QWidget* parent)
{
    auto* b = new CColoredButton(parent);
    b->setText(text);
    CAppMetrics::UseAppFont(b, 8);
    b->SetFaceColor(QColor(255, 255, 255));
    b->SetTextHotColor(QColor(50, 50, 230));
    // A click on the button leaves the focus where it is, so it doesn't by itself end the editing
    // of a value.
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The widgets and layout come first, then the connections, then the fonts and the first height
// calculation. A row without buttons has no mask button, which is why IsMasked and SetMaskState
// test for it.
CFieldWnd::CFieldWnd(int id, int valueId, bool withButtons, QWidget* parent)
    : QWidget(parent), m_nId(id), m_nMargin(CompactAwareMargin())
{
    m_separator = new CSeparator(this);
    m_separator->setFixedHeight(2);
    m_label = new CVellEditCtrl(this);
    m_label->SetId(id);
    m_label->EnableLinkEvents();
    m_label->setTextColor(QColor(100, 100, 100));
    m_label->setLineWrapMode(QTextEdit::NoWrap);
    m_value = new CVellEditCtrl(this);
    m_value->SetId(valueId);
    m_value->EnableLinkEvents();
    m_value->setTextColor(QColor(50, 50, 50));
    for (CVellEditCtrl* edit : {m_label, m_value})
        edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    WireEdit(m_label);
    WireEdit(m_value);

    auto* valueRow = new QHBoxLayout;
    valueRow->setContentsMargins(0, 0, 0, 0);
    valueRow->setSpacing(m_nMargin / 2);
    valueRow->addWidget(m_value, 1);
    if (withButtons) {
        m_copy = MakeButton(tr("Copy"), this);
        m_generate = MakeButton(tr("Generate"), this);
        m_mask = MakeButton(tr("Unmask"), this);
        m_mask->setCheckable(true);
        // This filter swaps the asterisks and the real value as the focus moves, and only rows
        // with buttons install it.
        m_value->installEventFilter(this);
        // A hidden Mask button keeps its room, so values and buttons line up
        // from row to row.
        QSizePolicy keep = m_mask->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        m_mask->setSizePolicy(keep);
        for (auto* b : {m_copy, m_generate, m_mask})
            valueRow->addWidget(b, 0, Qt::AlignTop);
        connect(m_copy, &QPushButton::clicked, this, [this] { emit fieldCopy(m_nId); });
        connect(m_generate, &QPushButton::clicked, this, [this] {
            // Edit mode is on before the signal goes out, so receivers already see it. The focus
            // moves last: a value set by a receiver on a concealed row is then shown in clear by
            // the focus event.
            g_bRecordEditMode = true;
            emit fieldGenerate(m_nId);
            m_value->setFocus();
        });
        connect(m_mask, &QPushButton::clicked, this, [this] {
            // The button has already toggled when clicked arrives, so this is the new state. Its
            // text names what the next press does: a masked field offers "Unmask".
            const bool masked = m_mask->isChecked();
            m_mask->setText(masked ? tr("Unmask") : tr("Mask"));
            GetAppState()->m_bFieldUnmasked = !masked;
            emit fieldMask(m_nId);
        });
    }
    // The separator along the top, the label a margin below it and the value
    // right under the label: one row is margin + label + value + separator.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(m_nMargin, 0, m_nMargin, 2);
    column->setSpacing(0);
    column->addWidget(m_separator);
    // The separator takes 2 pixels of the margin: a margin of 10 leaves 8 of spacing, and a margin
    // below 2 leaves none.
    column->addSpacing(std::max(0, m_nMargin - 2));
    column->addWidget(m_label);
    column->addLayout(valueRow);

    // Typing can wrap the text onto another line without resizing the edit, so the document's own
    // size is watched too.
    connect(m_value->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { RecalcLayout(); });
    connect(&CDisplayFonts::Instance(), &CDisplayFonts::changed, this, [this] {
        m_label->setFont(CDisplayFonts::Instance().Small());
        m_value->setFont(CDisplayFonts::Instance().Normal());
        RecalcLayout();
    });
    // The changed signal reports only later font changes, so the first fonts are set by hand
    // before the heights are worked out.
    m_label->setFont(CDisplayFonts::Instance().Small());
    m_value->setFont(CDisplayFonts::Instance().Normal());
    RecalcLayout();
}

void CFieldWnd::WireEdit(CVellEditCtrl* edit)
{
    connect(edit, &CVellEditCtrl::fieldKillFocus, this, &CFieldWnd::editDone);
    connect(edit, &CVellEditCtrl::fieldClicked, this, &CFieldWnd::fieldClicked);
    connect(edit, &CVellEditCtrl::fieldResized, this, [this] { RecalcLayout(); });
    connect(edit, &CVellEditCtrl::fieldWheel, this, [this](const SFieldWheel& w) { emit fieldWheel(w.delta); });
    connect(edit, &CVellEditCtrl::openLink, this, &CFieldWnd::openLink);
}

int CFieldWnd::LabelHeight() const { return LineBox(m_label->font(), 1); }

int CFieldWnd::ValueHeight(int lines) const { return LineBox(m_value->font(), lines); }

int CFieldWnd::ValueLines() const { return WrappedLines(m_value); }

// The heights are compared before they are set, as they would be equal afterwards. Setting them
// can resize an edit and lead back here; that pass finds nothing changed and sends no signal,
// which ends the loop.
void CFieldWnd::RecalcLayout()
{
    const int label = LabelHeight();
    const int value = EditHeight(m_value, ValueLines(), MinimumValueLines());
    const bool changed = m_label->height() != label || m_value->height() != value;
    m_label->setFixedHeight(label);
    m_value->setFixedHeight(value);
    if (changed)
        emit fieldResized();
}

void CFieldWnd::SetLabel(const QString& text)
{
    m_label->SetText(text);
    // A hidden label gives up its room, so the value moves up to the top margin.
    m_label->setVisible(!text.isEmpty());
}

// A concealed value without focus goes into the member, and the edit gets four asterisks whatever
// the length, or nothing when it is empty. With focus, the text goes straight into the edit and
// the member catches up when the focus leaves.
void CFieldWnd::SetValue(const QString& text)
{
    if (m_concealed && !m_value->hasFocus()) {
        m_secret = text;
        m_value->SetText(text.isEmpty() ? QString() : QStringLiteral("****"));
    } else {
        m_value->SetText(text);
    }
    RecalcLayout();
}

void CFieldWnd::SetConcealed(bool concealed)
{
    if (concealed == m_concealed)
        return;
    // Read before the flag changes, because GetValue uses the flag to choose between the member
    // and the edit. SetValue then stores the text again by the new rule.
    const QString real = GetValue();
    m_concealed = concealed;
    if (!concealed)
        m_secret.clear();
    SetValue(real);
}

bool CFieldWnd::eventFilter(QObject* watched, QEvent* event)
{
    // The edit shows the real value while the user types in it.
    if (watched == m_value && m_concealed) {
        if (event->type() == QEvent::FocusIn) {
            m_value->SetText(m_secret);
            RecalcLayout();
        } else if (event->type() == QEvent::FocusOut) {
            // The typed text must be saved before the asterisks replace it. The event then goes on
            // to the edit as usual.
            m_secret = m_value->GetText();
            m_value->SetText(m_secret.isEmpty() ? QString() : QStringLiteral("****"));
            RecalcLayout();
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString CFieldWnd::GetLabel() const { return m_label->GetText(); }
// Callers get the real value in either state, never the asterisks standing in for it.
QString CFieldWnd::GetValue() const { return m_concealed && !m_value->hasFocus() ? m_secret : m_value->GetText(); }

bool CFieldWnd::IsMasked() const { return m_mask && m_mask->isChecked(); }

// Setting the state from code doesn't send clicked, so neither fieldMask nor the application's
// unmasked flag is touched. Outside edit mode an unmasked field hides the button.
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
    m_value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_login = new CColorBGButton(this);
    m_login->setText(tr("Login"));
    m_login->setFixedWidth(CAppMetrics::ScaledX(80));
    auto* row = new QHBoxLayout(this);
    const int margin = CompactAwareMargin();
    row->setContentsMargins(0, 0, margin, 0);
    row->setSpacing(margin);
    row->addWidget(m_value, 1);
    row->addWidget(m_login, 0, Qt::AlignTop);
    connect(m_login, &QPushButton::clicked, this, &CDescriptionWnd::login);
    connect(m_value, &CVellEditCtrl::fieldKillFocus, this, &CDescriptionWnd::editDone);
    connect(m_value, &CVellEditCtrl::fieldClicked, this, &CDescriptionWnd::fieldClicked);
    connect(m_value, &CVellEditCtrl::openLink, this, &CDescriptionWnd::openLink);
    connect(m_value, &CVellEditCtrl::fieldResized, this, [this] { RecalcLayout(); });
    connect(m_value, &CVellEditCtrl::fieldWheel, this, [this](const SFieldWheel& w) { emit fieldWheel(w.delta); });
    connect(m_value->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { RecalcLayout(); });
    connect(&CDisplayFonts::Instance(), &CDisplayFonts::changed, this, [this] {
        m_value->setFont(CDisplayFonts::Instance().Large());
        RecalcLayout();
    });
    m_value->setFont(CDisplayFonts::Instance().Large());
    RecalcLayout();
}

void CDescriptionWnd::RecalcLayout()
{
    m_value->setFixedHeight(EditHeight(m_value, WrappedLines(m_value), 1));
    // One text line high and aligned to the top, so the button stays beside the first line when
    // the description wraps.
    m_login->setFixedHeight(QFontMetrics(m_value->font()).lineSpacing());
}

void CDescriptionWnd::SetValue(const QString& text)
{
    m_value->SetText(text);
    RecalcLayout();
}

QString CDescriptionWnd::GetValue() const { return m_value->GetText(); }
void CDescriptionWnd::SetPlaceholder(const QString& text) { m_value->setPlaceholderText(text); }
void CDescriptionWnd::ShowLoginButton(bool show) { m_login->setVisible(show); }
// Asks whether the button was hidden explicitly, so the answer is right even while the parent
// window is not on screen.
bool CDescriptionWnd::IsLoginButtonShown() const { return !m_login->isHidden(); }

// Made without buttons, so the mask functions have no effect on it. The white window colour is
// painted only because the background is set to fill itself.
CNotesFieldWnd::CNotesFieldWnd(int id, int valueId, QWidget* parent) : CFieldWnd(id, valueId, false, parent)
{
    m_label->SetReadOnlyFlag(true);
    m_value->SetHighlight(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    RecalcLayout();
}
