/*
 * Keeps the clear action in step with the text: each textChanged runs OnTextChange, which updates
 * the action before it emits searchTextChanged.
 */
#include "views/SearchEdit.h"

#include "controls/AppMetrics.h"
#include "controls/ResourceImage.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>

CSearchEdit::CSearchEdit(QWidget* parent) : QLineEdit(parent)
{
    CAppMetrics::UseAppFont(this, 10);
    CResourceImage image;
    image.LoadFromResource(430, 430, 16);
    m_clear = new QAction(QIcon(QPixmap::fromImage(image.GetImage())), QString(), this);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    addAction(m_clear, QLineEdit::TrailingPosition);
    m_clear->setVisible(false);
    // setText raises textChanged itself, so the clear reaches the owner through the connection
    // below; emitting here too would report it twice.
    connect(m_clear, &QAction::triggered, this, [this] { setText(QString()); });
    connect(this, &QLineEdit::textChanged, this, [this] { OnTextChange(); });
}

bool CSearchEdit::IsClearButtonShown() const { return m_clear->isVisible(); }

void CSearchEdit::OnTextChange()
{
    m_clear->setVisible(!text().isEmpty());
    emit searchTextChanged();
}
