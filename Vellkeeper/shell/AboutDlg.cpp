/*
 * Builds the whole dialog in its constructor: the widgets are children of the dialog, stacked in
 * one vertical layout that ends with the OK button. The version string is fetched once and kept
 * for both the label and the getter, while a click on the link passes the support page to the
 * desktop services.
 */
#include "shell/AboutDlg.h"

#include "core/GuiServices.h"
#include "core/Utilities.h"
#include "controls/AppMetrics.h"
#include "controls/ResourceImage.h"
#include "controls/SupportSettings.h"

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
    CAppMetrics::UseAppFont(this, 9);

    m_strVersion = CUtilities::GetInstance()->GetAppVersion();

    auto* logo = new QLabel(this);
    logo->setAlignment(Qt::AlignCenter);
    CResourceImage image;
    image.LoadFromResource(418, 418, 72);
    // The pixmap holds its own pixels, so the label does not depend on the local image after the
    // constructor returns.
    logo->setPixmap(QPixmap::fromImage(image.GetImage()));

    auto* name = new QLabel(QStringLiteral("Vellkeeper"), this);
    name->setObjectName(QStringLiteral("productName"));
    name->setAlignment(Qt::AlignCenter);
    CAppMetrics::UseAppFont(name, 12);

    auto* version = new QLabel(m_strVersion, this);
    version->setObjectName(QStringLiteral("version"));
    version->setAlignment(Qt::AlignCenter);
    // Keeps QLabel from detecting rich text, so markup characters in the version would appear as
    // written.
    version->setTextFormat(Qt::PlainText);
    CAppMetrics::UseAppFont(version, 10);

    auto* link = new QLabel(QStringLiteral("<a href=\"support\">Contact Vellkeep support</a>"), this);
    link->setObjectName(QStringLiteral("supportLink"));
    link->setAlignment(Qt::AlignCenter);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The href is only a marker: QLabel opens no links itself by default, and the handler ignores
    // the href and asks for the address at click time.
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

void CAboutDlg::OnSupportLink()
{
    // With no desktop services installed, the click does nothing.
    if (const auto gui = GetGuiServices())
        gui->OpenWithShell(vk::SupportPageUrl().toString());
}
