/*
 * Shows one attachment as a row that switches between an attach button and a link with Delete and
 * Save. SetValue is the single place that picks the state, and the constructor, ChooseFile,
 * OnDelete and KeepChoice go through it. Three fields carry the result to the owner: the shown
 * name, the path of a file still to be stored, and the changed flag. SetValue clears the path and
 * leaves the flag alone, so callers set both after it.
 */
#include "views/AttachmentFieldWnd.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>

#include "core/GuiServices.h"
#include "res/Prompts.h"
#include "controls/ColoredButton.h"
#include "controls/DisplayFonts.h"
#include "controls/VellEditCtrl.h"

CAttachmentFieldWnd::CAttachmentFieldWnd(int id, int valueId, QWidget* parent)
    : CFieldWnd(id, valueId, false, parent)
{
    m_label->SetReadOnlyFlag(true);
    m_value->hide();
    m_link = new QLabel(this);
    m_link->setFont(CDisplayFonts::Instance().Normal());
    m_link->setTextFormat(Qt::RichText);
    m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    m_attach = MakeButton(tr("Attach File"), this);
    m_deleteButton = MakeButton(tr("Delete"), this);
    m_save = MakeButton(tr("Save"), this);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Margin());
    row->addWidget(m_attach, 0, Qt::AlignVCenter);
    row->addWidget(m_link, 0, Qt::AlignVCenter);
    row->addWidget(m_deleteButton, 0, Qt::AlignVCenter);
    row->addWidget(m_save, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The row is one value line high, whether it shows a link or a button.
    auto* strut = new QWidget(this);
    // A strut of zero width keeps the row's height steady when widgets are hidden; it is resized
    // with the font below, because ValueHeight may change with it.
    strut->setFixedSize(0, ValueHeight(1));
    row->addWidget(strut);
    connect(&CDisplayFonts::Instance(), &CDisplayFonts::changed, this, [this, strut] {
        m_link->setFont(CDisplayFonts::Instance().Normal());
        strut->setFixedSize(0, ValueHeight(1));
    });
    static_cast<QBoxLayout*>(layout())->addLayout(row);
    connect(m_link, &QLabel::linkActivated, this, [this] { emit attachmentOpen(); });
    connect(m_save, &QPushButton::clicked, this, &CAttachmentFieldWnd::attachmentSaveAs);
    connect(m_attach, &QPushButton::clicked, this, &CAttachmentFieldWnd::OnAttachFile);
    connect(m_deleteButton, &QPushButton::clicked, this, &CAttachmentFieldWnd::OnDelete);
    SetValue(QString());
}

void CAttachmentFieldWnd::SetValue(const QString& name)
{
    // The inherited value editor stays hidden because m_link takes its place, and GetValue answers
    // from m_name.
    m_value->hide();
    m_chosenPath.clear();
    m_name = name;
    const bool has = !name.isEmpty();
    // The name is the user's text: shown escaped, never as markup.
    m_link->setText(has ? QStringLiteral("<a href=\"#\">%1</a>").arg(name.toHtmlEscaped()) : QString());
    m_link->setVisible(has);
    m_attach->setVisible(!has);
    m_deleteButton->setVisible(has);
    m_save->setVisible(has);
}

void CAttachmentFieldWnd::OnAttachFile()
{
    emit fieldClicked(nullptr);
    QString path;
    auto gui = GetGuiServices();
    // No services, a cancelled dialog and an empty path all end here with the row untouched.
    if (!gui || !gui->ShowFileDialog(true, this, tr("Attach File"), QString(), path, QString()) || path.isEmpty())
        return;
    ChooseFile(path);
}

bool CAttachmentFieldWnd::ChooseFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return false;
    // A file of exactly kMaxAttachmentSize bytes is accepted. Each refusal comes before SetValue,
    // so an earlier choice survives it.
    if (info.size() > kMaxAttachmentSize) {
        vk::ShowMessage(24);
        return false;
    }
    // SetValue clears m_chosenPath, so the path must be stored after this call or the choice would
    // be lost.
    SetValue(info.fileName());
    m_chosenPath = info.absoluteFilePath();
    m_bChanged = true;
    return true;
}

void CAttachmentFieldWnd::OnDelete()
{
    emit fieldClicked(nullptr);
    if (vk::ShowMessage(3, EPromptButtons::YesNo, EPromptIcon::Question) != kPromptYes)
        return;
    // An empty name and empty path together with the changed flag are how a deletion is told from
    // an untouched row.
    SetValue(QString());
    m_bChanged = true;
}

void CAttachmentFieldWnd::KeepChoice(const QString& name, const QString& chosenPath)
{
    SetValue(name);
    m_chosenPath = chosenPath;
    m_bChanged = true;
}
