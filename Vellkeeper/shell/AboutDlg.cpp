#include "shell/AboutDlg.h"

#include "core/BuildInfo.h"
#include "res/Resources.h"
#include "shell/AppMetrics.h"
#include "shell/SupportSettings.h"
#include "shell/UrlOpener.h"

#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Vellkeep"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(CAppMetrics::AppFont(9));

    m_strVersion = FileVersionText(QString::fromLatin1(vk::ProgramVersion()));

    auto* logo = new QLabel(this);
    logo->setAlignment(Qt::AlignCenter);
    const QImage img = QImage::fromData(vk::LoadResourceBytes(QStringLiteral(":/png/418")), "PNG");
    logo->setPixmap(QPixmap::fromImage(img).scaled(72, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    auto* name = new QLabel(QStringLiteral("Vellkeeper"), this);
    name->setObjectName(QStringLiteral("productName"));
    name->setAlignment(Qt::AlignCenter);
    name->setFont(CAppMetrics::AppFont(12));

    auto* version = new QLabel(m_strVersion, this);
    version->setObjectName(QStringLiteral("version"));
    version->setAlignment(Qt::AlignCenter);
    version->setTextFormat(Qt::PlainText);
    version->setFont(CAppMetrics::AppFont(10));

    auto* link = new QLabel(QStringLiteral("<a href=\"support\">Contact Vellkeep support</a>"), this);
    link->setObjectName(QStringLiteral("supportLink"));
    link->setAlignment(Qt::AlignCenter);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(link, &QLabel::linkActivated, this, [this] { OnSupportLink(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 14);
    layout->setSpacing(8);
    layout->addWidget(logo);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addWidget(link);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    setFixedWidth(CAppMetrics::ScaledX(300));
}

QString CAboutDlg::FileVersionText(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    QStringList out;
    for (int i = 0; i < 4; ++i)
        out << QString::number(i < parts.size() ? parts[i].toInt() : 0);
    return out.join(QLatin1Char('.'));
}

void CAboutDlg::OnSupportLink()
{
    emit supportLinkOpened(vk::OpenUrl(vk::SupportPageUrl()));
}
