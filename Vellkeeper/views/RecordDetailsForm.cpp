#include "views/RecordDetailsForm.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "controls/AppMetrics.h"
#include "controls/DisplayFonts.h"
#include "controls/IconListCtrl.h"
#include "controls/ModalRunner.h"
#include "controls/ResourceImageList.h"
#include "controls/SecretClipboard.h"
#include "controls/VellComboBox.h"
#include "controls/VellEditCtrl.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/CategoryItem.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/PasswordGenerator.h"
#include "core/Record.h"
#include "core/TypeItem.h"
#include "views/AttachmentFieldWnd.h"
#include "views/AttachmentTempFiles.h"
#include "views/BrandIconTable.h"
#include "views/ChooseIconDlg.h"
#include "views/ComboEntries.h"
#include "views/FieldWnd.h"
#include "views/RecordToolbar.h"
#include "views/RecordViewHost.h"

namespace {

// How long after another record shows the texts of those before go.
constexpr int kForgetTextsAfterMs = 250;

const CUID kPersonalCategory = [] {
    const std::uint8_t b[8] = {0, 0, 0, 0, 0, 0, 0, 0x34};
    return CUID(b);
}();
const CUID kWebLoginsType = [] {
    const std::uint8_t b[8] = {0, 0, 0, 0, 0, 0, 0, 0x12};
    return CUID(b);
}();

std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}
const QString kMasked = QStringLiteral("****");

// A live (not deleted) item of the list with this identifier, else none.
CBaseItem* LiveItem(const CBaseList& list, const CUID& uid)
{
    CBaseItem* item = list.FindByUID(uid);
    return item && !item->IsDeleted() ? item : nullptr;
}

} // namespace

CRecordDetailsForm::CRecordDetailsForm(IRecordViewHost& host, std::shared_ptr<CDatabaseObj> wallet,
                                       QWidget* parent)
    : QWidget(parent), m_host(host), m_index(std::move(wallet))
{
    // A moment after another record shows, not within the keystroke that
    // showed it: a search steps through records faster than that.
    m_forgetTimer = new QTimer(this);
    m_forgetTimer->setSingleShot(true);
    m_forgetTimer->setInterval(kForgetTextsAfterMs);
    connect(m_forgetTimer, &QTimer::timeout, this, &CRecordDetailsForm::ForgetEarlierTexts);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("RecordDetailsContent"));
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, Qt::white);
    content->setPalette(pal);

    m_categoryCombo = new CVellComboBox(content);
    m_categoryCombo->SetOwnerDrawn(true);
    m_typeCombo = new CVellComboBox(content);
    m_typeCombo->SetOwnerDrawn(true);
    m_iconButton = new QToolButton(content);
    m_iconButton->setAutoRaise(true);
    m_iconButton->setFixedSize(CAppMetrics::ScaledX(64) + 6, CAppMetrics::ScaledY(64) + 6);
    m_iconButton->setIconSize(QSize(CAppMetrics::ScaledX(64), CAppMetrics::ScaledY(64)));
    m_iconButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_iconButton->setAccessibleName(tr("Icon"));
    // A raised-on-hover button shows nothing of the keyboard focus: it gets
    // the lists' focus frame.
    m_iconButton->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; border-radius: 3px; }"
                                               "QToolButton:focus { border-color: %1; }")
                                    .arg(CIconListDelegate::FocusFrame().name()));
    m_description = new CDescriptionWnd(2100, content);
    m_lastModified = new QLabel(content);
    QPalette grey = m_lastModified->palette();
    grey.setColor(QPalette::WindowText, QColor(100, 100, 100));
    m_lastModified->setPalette(grey);
    for (int n = 1; n <= kFieldCount; ++n)
        m_fields[static_cast<std::size_t>(n - 1)] =
            new CFieldWnd(kFieldIds[n - 1], (n == 8 ? 2083 : 2074 + n), true, content);
    m_attachment = new CAttachmentFieldWnd(2109, 2084, content);
    m_notes = new CNotesFieldWnd(1002, 2085, content);
    m_attachment->SetLabel(tr("Attachment"));
    m_notes->SetLabel(tr("Notes"));
    m_placeNote = new QLabel(content);
    m_placeNote->setObjectName(QStringLiteral("EditedRecordPlace"));
    m_placeNote->setWordWrap(true);
    m_placeNote->setAutoFillBackground(true);
    m_placeNote->setMargin(CAppMetrics::ScaledY(6));
    QPalette notePalette = m_placeNote->palette();
    notePalette.setColor(QPalette::Window, QColor(255, 244, 206));
    notePalette.setColor(QPalette::WindowText, QColor(60, 50, 20));
    m_placeNote->setPalette(notePalette);
    m_placeNote->hide();

    const int spacing = CAppMetrics::ScaledY(Prefs()->GetCompactView() ? 1 : 5);
    const int margin = m_notes->Margin();
    auto* combos = new QHBoxLayout;
    combos->setSpacing(0);
    combos->addWidget(m_categoryCombo, 1);
    combos->addWidget(m_typeCombo, 1);
    // The icon beside the description, the date of the last change under it.
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(2);
    titleColumn->addWidget(m_description);
    titleColumn->addWidget(m_lastModified);
    titleColumn->addStretch(1);
    auto* title = new QHBoxLayout;
    title->setContentsMargins(margin / 2, margin, 0, 0);
    title->setSpacing(margin / 2);
    title->addWidget(m_iconButton, 0, Qt::AlignTop);
    title->addLayout(titleColumn, 1);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, margin);
    column->setSpacing(spacing);
    column->addWidget(m_placeNote);
    column->addLayout(combos);
    column->addLayout(title);
    for (CFieldWnd* f : m_fields)
        column->addWidget(f);
    column->addWidget(m_attachment);
    column->addWidget(m_notes);
    column->addStretch(1);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(content);
    // No stop of Tab's own: it showed nothing and took keys that went nowhere;
    // the focus in a value scrolls it into view.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_toolbar = new CRecordToolbar(host, this);
    m_toolbar->SetUpForRecords();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_scroll, 1);
    outer->addWidget(m_toolbar);

    for (CFieldWnd* f : m_fields) {
        connect(f, &CFieldWnd::fieldCopy, this, &CRecordDetailsForm::OnCopyField);
        connect(f, &CFieldWnd::fieldGenerate, this, &CRecordDetailsForm::OnGenerateField);
        connect(f, &CFieldWnd::fieldMask, this, &CRecordDetailsForm::OnMaskField);
        connect(f, &CFieldWnd::fieldClicked, this, [this](CVellEditCtrl* c) { EnterEditMode(c); });
        connect(f, &CFieldWnd::openLink, this, [this](const QUrl& url) { m_host.OpenLink(url.toString()); });
    }
    // Tab and Shift+Tab are the form's in edit mode, wherever its focus is.
    installEventFilter(this);
    for (QWidget* w : std::initializer_list<QWidget*>{m_iconButton, m_categoryCombo, m_typeCombo})
        w->installEventFilter(this);
    for (CVellEditCtrl* edit : content->findChildren<CVellEditCtrl*>())
        edit->installEventFilter(this);
    for (CFieldWnd* f : std::initializer_list<CFieldWnd*>{m_attachment, m_notes})
        connect(f, &CFieldWnd::fieldClicked, this, [this](CVellEditCtrl* c) { EnterEditMode(c); });
    // The edits keep the wheel to themselves and report it: the form scrolls.
    for (CFieldWnd* f : content->findChildren<CFieldWnd*>())
        connect(f, &CFieldWnd::fieldWheel, this, &CRecordDetailsForm::ScrollByWheel);
    connect(m_description, &CDescriptionWnd::fieldWheel, this, &CRecordDetailsForm::ScrollByWheel);
    connect(m_description, &CDescriptionWnd::fieldClicked, this,
            [this](CVellEditCtrl* c) { EnterEditMode(c); });
    connect(m_description, &CDescriptionWnd::editDone, this, &CRecordDetailsForm::OnDescriptionEdited);
    connect(m_description, &CDescriptionWnd::login, this, [this] { m_host.AutofillWebLogin(); });
    connect(m_attachment, &CAttachmentFieldWnd::attachmentOpen, this, &CRecordDetailsForm::OnOpenAttachment);
    connect(m_attachment, &CAttachmentFieldWnd::attachmentSaveAs, this,
            &CRecordDetailsForm::OnSaveAttachmentAs);
    connect(m_iconButton, &QToolButton::clicked, this, &CRecordDetailsForm::OnChooseIcon);
    connect(m_categoryCombo, &QComboBox::activated, this, [this] {
        if (PickStartsEdit(m_categoryCombo))
            OnCategoryChange();
    });
    connect(m_typeCombo, &QComboBox::activated, this, [this] {
        if (PickStartsEdit(m_typeCombo))
            OnTypeChange();
    });
    connect(&CDisplayFonts::Instance(), &CDisplayFonts::changed, this,
            &CRecordDetailsForm::ApplyDisplayFonts);
    ApplyDisplayFonts();
    Display(nullptr, false, nullptr);
}

CRecordDetailsForm::~CRecordDetailsForm()
{
    // The child windows go after the form: their last signals (an edit
    // losing the focus on its way out) must not reach it.
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
}

CLockedRecord CRecordDetailsForm::Shown()
{
    return m_bNewRecord ? CLockedRecord(m_newRecord.get()) : m_index.Find(m_shownUid);
}

bool CRecordDetailsForm::HasShown()
{
    return static_cast<bool>(Shown());
}

CUID CRecordDetailsForm::GetShownRecord() const
{
    return m_bNewRecord ? CUID() : m_shownUid;
}

CUID CRecordDetailsForm::ListRecord() const
{
    return m_host.ListCurrentRecord().value_or(m_listUid);
}

bool CRecordDetailsForm::ShowRecord(const CUID& asked, bool editMode, QWidget* bringIntoView)
{
    const CUID record = asked; // a save below may change what `asked` refers to
    const bool another = m_bNewRecord || record != m_shownUid;
    // The list shows again what is being edited (a refill under the edit, a
    // search that lists the edited record first): the edit stays as typed.
    // What the list shows now is what Cancel goes back to.
    if (m_bEditMode && !editMode && (m_bRefilling || !another)) {
        m_listUid = record;
        UpdatePlaceNote();
        return true;
    }
    // Saved edits refresh the list on the record asked for, so that the list
    // and the form agree on it.
    CUID shown = record;
    if (another && m_bEditMode && HasShown() && HasChanges()) {
        if (!OfferToSave(true, &record))
            return false; // the user wanted the edits kept and they could not be saved
        // A save refilled the list, which may stand on another record now
        // (a search lists the saved record first): the form shows that one.
        if (!m_bEditMode)
            shown = m_host.ListCurrentRecord().value_or(record);
    }
    if (another && m_bNewRecord) {
        m_newRecord.reset();
        m_bNewRecord = false;
        m_duplicateSourceFile.clear();
    }
    ShowStored(shown, editMode, bringIntoView);
    m_listUid = m_shownUid;
    return true;
}

void CRecordDetailsForm::ShowStored(const CUID& record, bool editMode, QWidget* bringIntoView)
{
    // A record deleted meanwhile (a sync) is never shown: nothing can be
    // done with it, and no command may act on it.
    const CLockedRecord r = m_index.Find(record);
    const bool live = r && !r->IsDeleted();
    m_shownUid = live ? record : CUID();
    Display(live ? r.get() : nullptr, editMode, bringIntoView);
}

void CRecordDetailsForm::EnterEditMode(QWidget* bringIntoView)
{
    m_host.ShowPendingRecord();
    if (m_bEditMode)
        return;
    const CLockedRecord r = Shown();
    if (!r || m_host.IsRecordsReadOnly()) {
        g_bRecordEditMode = false; // nothing to edit: refuse the click
        return;
    }
    // A box of the form taking the focus keeps it: the keys typed next are
    // its own.
    if (!isAncestorOf(QApplication::focusWidget()))
        setFocus();
    Display(r.get(), true, bringIntoView);
}

bool CRecordDetailsForm::PickStartsEdit(CVellComboBox* combo)
{
    // The entry picked, kept across the fill of the boxes that entering edit
    // mode does: the pick is the edit's first change.
    const QVariant picked = combo->currentData();
    const bool wasEditing = m_bEditMode;
    EnterEditMode(nullptr);
    if (!m_bEditMode || combo->isHidden()) {
        // Refused (no record, a read-only wallet): the box shows what the
        // form holds again and nothing else happens.
        if (!combo->isHidden())
            SelectCombo(combo, combo == m_categoryCombo ? m_selectedCategory : m_selectedType);
        return false;
    }
    if (!wasEditing) {
        QSignalBlocker block(combo);
        const int at = combo->findData(picked);
        if (at >= 0)
            combo->setCurrentIndex(at);
    }
    return true;
}

void CRecordDetailsForm::SetEditMode(bool edit)
{
    m_toolbar->SetEditMode(edit);
}

void CRecordDetailsForm::FillCategoryCombo()
{
    CDatabaseObj& wallet = m_index.Wallet();
    auto lock = wallet.LockItems();
    vk::ComboEntries entries;
    const CCategoryList& list = wallet.GetCategoryList();
    for (int i = 0; i < list.GetCount(); ++i) {
        const auto* c = static_cast<const CCategoryItem*>(list.GetAt(i));
        if (!c->IsDeleted())
            entries.emplace_back(c->GetNameText(), vk::UidData(c->GetUID()));
    }
    entries.emplace_back(tr("Unfiled"), vk::UidData(CUID()));
    QSignalBlocker block(m_categoryCombo);
    vk::SetComboEntries(m_categoryCombo, entries);
    m_categoryCombo->show();
}

void CRecordDetailsForm::FillTypeCombo()
{
    CDatabaseObj& wallet = m_index.Wallet();
    auto lock = wallet.LockItems();
    vk::ComboEntries entries;
    const CTypesList& list = wallet.GetTypesList();
    for (int i = 0; i < list.GetCount(); ++i) {
        const auto* t = static_cast<const CTypeItem*>(list.GetAt(i));
        if (!t->IsDeleted())
            entries.emplace_back(t->GetNameText(), vk::UidData(t->GetUID()));
    }
    entries.emplace_back(tr("Unfiled"), vk::UidData(CUID()));
    QSignalBlocker block(m_typeCombo);
    vk::SetComboEntries(m_typeCombo, entries);
    m_typeCombo->show();
}

void CRecordDetailsForm::SelectCombo(CVellComboBox* combo, const CUID& uid)
{
    QSignalBlocker block(combo);
    const int at = combo->findData(vk::UidData(uid));
    combo->setCurrentIndex(at >= 0 ? at : combo->count() - 1);
    combo->show();
}

CTypeItem* CRecordDetailsForm::SelectedType()
{
    return static_cast<CTypeItem*>(LiveItem(m_index.Wallet().GetTypesList(), m_selectedType));
}

void CRecordDetailsForm::SetIcons(const CResourceImageList* icons)
{
    m_icons = icons;
    if (!m_iconButton->isHidden())
        SetIcon(m_nCurrentIcon);
}

void CRecordDetailsForm::OnChooseIcon()
{
    EnterEditMode(nullptr);
    g_bRecordEditMode = true;
    if (!m_bEditMode)
        return;
    CChooseIconDlg chooser(m_index.WalletPtr(), this);
    chooser.SetSelectedIcon(m_nCurrentIcon);
    if (vk::RunModal(chooser) != QDialog::Accepted)
        return;
    SetIcon(chooser.GetSelectedIconId());
    // A picked icon is not replaced by a brand's.
    m_bIconByHand = true;
}

void CRecordDetailsForm::SetIcon(int iconId)
{
    m_nCurrentIcon = iconId;
    // Records shown one after another mostly show their type's icon: the
    // same picture is not drawn and painted again.
    const CResourceImage* image = IconImage(iconId);
    const qint64 key = image ? image->GetImage().cacheKey() : kNoIconPicture;
    if (key != m_iconPictureKey) {
        m_iconButton->setIcon(IconPicture(image));
        m_iconPictureKey = key;
    }
    m_iconButton->show();
}

const CResourceImage* CRecordDetailsForm::IconImage(int iconId) const
{
    if (!m_icons)
        return nullptr;
    // A missing picture falls back to the list's first one.
    const CResourceImage* image = m_icons->FindById(iconId);
    return image ? image : m_icons->GetImageAt(0);
}

QIcon CRecordDetailsForm::IconPicture(const CResourceImage* image) const
{
    if (!image)
        return QIcon();
    // The icon laid on the form's white.
    const QSize size = m_iconButton->iconSize();
    QPixmap picture(size);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), image->GetImage());
    painter.end();
    return QIcon(picture);
}

void CRecordDetailsForm::ApplyDisplayFonts()
{
    m_lastModified->setFont(CDisplayFonts::Instance().Small());
}

void CRecordDetailsForm::ScrollByWheel(int delta)
{
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const QPointF at(bar->width() / 2.0, bar->height() / 2.0);
    QWheelEvent wheel(at, bar->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &wheel);
}

QString CRecordDetailsForm::DescriptionPlaceholder(const CRecord* record, const CTypeItem* type) const
{
    QString label;
    if (record && (record->IsCustom() || !record->GetType()))
        label = record->GetOwnLabel(0).GetWideText();
    else if (type)
        label = type->GetFieldLabelText(0);
    return label.isEmpty() ? tr("Description") : label;
}

QString CRecordDetailsForm::LabelShownFor(const CRecord& record, int n) const
{
    QString label;
    if (record.IsCustom() || !record.GetType())
        label = record.GetOwnLabel(n).GetWideText();
    else
        label = record.GetType()->GetFieldLabelText(n);
    return label.isEmpty() ? tr("Field %1").arg(n + 1) : label;
}

void CRecordDetailsForm::ForgetEarlierTexts()
{
    m_forgetTimer->stop();
    // A control hidden shows nothing and keeps nothing either.
    for (CFieldWnd* f : m_fields)
        if (f->isHidden() && !f->GetValue().isEmpty()) {
            f->SetConcealed(false);
            f->SetValue(QString());
        }
    if (m_notes->isHidden() && !m_notes->GetValue().isEmpty())
        m_notes->SetValue(QString());
    for (CVellEditCtrl* edit : findChildren<CVellEditCtrl*>())
        edit->ForgetEarlierTexts();
}

void CRecordDetailsForm::Display(CRecord* r, bool e, QWidget* bringIntoView)
{
    // The controls are about to hold another record's texts, or none.
    const CUID textsOf = r ? r->GetUID() : CUID();
    if (!r || textsOf != m_textsOf) {
        m_textsOf = textsOf;
        m_forgetTimer->start();
    }
    GetAppState()->m_bFieldUnmasked = false;
    if (!e)
        g_bRecordEditMode = false;
    ForgetEditStart();
    m_bEditMode = e;
    SetEditMode(e);
    // In edit mode every value shows the frame of a box to type in.
    m_description->ValueEdit()->SetHighlight(e);
    for (CFieldWnd* f : m_fields)
        f->ValueEdit()->SetHighlight(e);
    // Read-only values take no keys, so Tab passes them by: it reaches the
    // boxes, whose focus starts the edit.
    // (A label that never takes the focus keeps it so.)
    if (e != m_bValuesTakeTab) {
        m_bValuesTakeTab = e;
        for (CVellEditCtrl* edit : m_scroll->widget()->findChildren<CVellEditCtrl*>())
            if (edit->focusPolicy() != Qt::NoFocus)
                edit->setFocusPolicy(e ? Qt::StrongFocus : Qt::ClickFocus);
    }
    if (!r) {
        m_iconButton->hide();
        m_categoryCombo->hide();
        m_typeCombo->hide();
        m_attachment->hide();
        m_notes->hide();
        m_lastModified->hide();
        m_description->SetValue(QString());
        m_description->ShowLoginButton(false);
        m_description->setVisible(e);
        for (CFieldWnd* f : m_fields) {
            f->SetConcealed(false);
            f->SetLabel(QString());
            f->SetValue(QString());
            f->setVisible(e);
        }
        RebuildTabList();
        UpdatePlaceNote();
        return;
    }
    auto lock = m_index.Wallet().LockItems();
    m_bIconByHand = false;
    FillCategoryCombo();
    FillTypeCombo();
    GetAppState()->m_bRefillFormCombos = false;
    m_selectedType = r->GetTypeUID();
    m_selectedCategory = r->GetCategoryUID();
    SelectCombo(m_categoryCombo, m_selectedCategory);
    SelectCombo(m_typeCombo, m_selectedType);

    m_nCurrentMask = r->GetMask();
    SetIcon(r->IsCustom() ? r->GetIconID(true) : (r->GetType() ? r->GetType()->GetIconID() : 0));

    const QString description = r->GetValueText(0);
    m_description->SetPlaceholder(DescriptionPlaceholder(r, r->GetType()));
    m_description->SetValue(description);
    m_description->ShowLoginButton(r->GetTypeUID() == kWebLoginsType);
    m_description->setVisible(e || !description.isEmpty());

    const QString modified = r->GetValueText(CRecord::kDateModifiedValue);
    m_lastModified->setText(tr("Last modified on %1").arg(modified));
    m_lastModified->setVisible(!modified.isEmpty() && !m_bNewRecord);

    const bool showAll = GetAppState()->m_bShowAllPasswords;
    for (int n = 1; n <= kFieldCount; ++n) {
        CFieldWnd* f = Field(n);
        const bool maskBit = (m_nCurrentMask >> n) & 1;
        QString value = r->GetValueText(n);
        if (maskBit && !e && !showAll && !value.isEmpty())
            value = kMasked;
        f->SetConcealed(false);
        if (e || !value.isEmpty()) {
            // Records a search steps through mostly share their type's
            // labels: one the field shows already is not laid out again.
            const QString label = LabelShownFor(*r, n);
            if (e || f->GetLabel() != label)
                f->SetLabel(label);
            f->SetValue(value);
            // In edit mode the button is the field's mask, whatever Show All
            // Passwords shows; the value hides behind it while not typed in.
            f->SetMaskState(maskBit && (e || !showAll));
            f->SetConcealed(e && maskBit);
            f->show();
        } else {
            f->hide();
        }
    }
    m_attachmentName = r->GetAttachmentName().IsEmpty() ? QString() : r->GetAttachmentName().GetWideText();
    m_attachment->SetValue(m_attachmentName);
    m_attachment->ResetChanged();
    m_attachment->show();
    m_notes->SetValue(r->GetNotesText());
    m_notes->show();
    m_toolbar->SetMakeLocalCaption(r->IsLocal());
    RebuildTabList();
    UpdatePlaceNote();
    if (e) {
        m_editBase = m_bNewRecord ? nullptr : std::make_unique<CRecord>(*r);
        m_editStart = FormTexts();
    }
    if (e && bringIntoView)
        m_scroll->ensureWidgetVisible(bringIntoView);
    else if (!e)
        m_host.FocusRecordList();
}

void CRecordDetailsForm::OnCategoryChange()
{
    const int at = m_categoryCombo->currentIndex();
    m_selectedCategory = vk::UidFromData(m_categoryCombo->itemData(at >= 0 ? at : m_categoryCombo->count() - 1));
}

void CRecordDetailsForm::OnTypeChange()
{
    const int at = m_typeCombo->currentIndex();
    m_selectedType = vk::UidFromData(m_typeCombo->itemData(at >= 0 ? at : m_typeCombo->count() - 1));
    auto lock = m_index.Wallet().LockItems();
    const CTypeItem* type = SelectedType();
    // Login belongs to web logins only, also while another type is chosen.
    m_description->ShowLoginButton(m_selectedType == kWebLoginsType);
    // "Unfiled" is no layout: the record keeps the labels, mask and icon it
    // shows, as a record does that loses its type.
    if (!type)
        return;
    SetIcon(type->GetIconID());
    m_nCurrentMask = type->GetMask();
    m_description->SetPlaceholder(DescriptionPlaceholder(nullptr, type));
    for (int n = 1; n <= kFieldCount; ++n) {
        const QString label = type->GetFieldLabelText(n);
        Field(n)->SetLabel(label.isEmpty() ? tr("Field %1").arg(n + 1) : label);
        Field(n)->SetMaskState((m_nCurrentMask >> n) & 1);
        Field(n)->SetConcealed(m_bEditMode && ((m_nCurrentMask >> n) & 1));
    }
}

void CRecordDetailsForm::OnDescriptionEdited()
{
    // Only a record not saved yet takes a brand's icon: a saved record keeps
    // the icon it has until the user picks another or another type.
    const CLockedRecord r = Shown();
    if (!r || m_bIconByHand || !m_bNewRecord)
        return;
    const QString text = m_description->GetValue();
    if (text == r->GetValueText(0))
        return;
    if (const CBrandIconTable* table = m_host.GetBrandIconTable()) {
        const int icon = table->FindIcon(text);
        if (icon != -1)
            SetIcon(icon);
    }
}

int CRecordDetailsForm::FieldNumber(int id) const
{
    for (int n = 1; n <= kFieldCount; ++n)
        if (kFieldIds[n - 1] == id)
            return n;
    return 0;
}

void CRecordDetailsForm::OnCopyField(int id)
{
    m_host.ShowPendingRecord();
    const int n = FieldNumber(id);
    if (n == 0)
        return;
    QString text = Field(n)->GetValue();
    if (text == kMasked)
        if (const CLockedRecord r = Shown())
            text = r->GetValueText(n);
    // Kept out of clipboard managers' history.
    vk::CopySecretText(text);
}

void CRecordDetailsForm::OnGenerateField(int id)
{
    const int n = FieldNumber(id);
    if (n == 0)
        return;
    EnterEditMode(Field(n)->ValueEdit());
    if (!m_bEditMode)
        return;
    auto prefs = Prefs();
    const std::string password = GenerateMixedPassword(
        prefs->GetGeneratorLength(), static_cast<unsigned>(prefs->GetGeneratorCharClasses()));
    Field(n)->SetValue(QString::fromStdString(password));
}

void CRecordDetailsForm::OnMaskField(int id)
{
    m_host.ShowPendingRecord();
    const int n = FieldNumber(id);
    const CLockedRecord r = Shown();
    if (n == 0 || !r)
        return;
    // Editing, the button sets the field's mask, and the value shows or
    // hides with it.
    if (m_bEditMode) {
        Field(n)->SetConcealed(Field(n)->IsMasked());
        return;
    }
    if (Field(n)->GetValue() == kMasked)
        Field(n)->SetValue(r->GetValueText(n));
    else if (!m_bEditMode)
        Field(n)->SetValue(kMasked);
}

void CRecordDetailsForm::NewRecord()
{
    if (m_bEditMode && HasShown() && HasChanges() && !PromptSaveChanges(true))
        return;
    CDatabaseObj& wallet = m_index.Wallet();
    auto record = std::make_unique<CRecord>();
    {
        auto lock = wallet.LockItems();
        auto prefs = Prefs();
        // Only live items: a filter or default that was deleted gives none.
        CUID category = prefs->GetCategoryFilter();
        if (category == CUID::AllItems())
            category = kPersonalCategory;
        auto* c = static_cast<CCategoryItem*>(LiveItem(wallet.GetCategoryList(), category));
        record->SetCategoryLink(c);
        record->SetCategoryUID(c ? c->GetUID() : CUID());
        CUID type = prefs->GetTypeFilter();
        if (type == CUID::AllItems())
            type = kWebLoginsType;
        record->SetType(static_cast<CTypeItem*>(LiveItem(wallet.GetTypesList(), type)));
    }
    m_newRecord = std::move(record);
    m_bNewRecord = true;
    m_duplicateSourceFile.clear();
    Display(m_newRecord.get(), true, nullptr);
    g_bRecordEditMode = true;
    m_lastModified->hide();
    m_scroll->ensureVisible(0, 0);
    setFocus();
    // The description's value edit, second in the tab list after the icon.
    (m_tabList.size() > 1 ? m_tabList[1] : m_description->ValueEdit())->setFocus();
}

void CRecordDetailsForm::DuplicateRecord(const CUID& source)
{
    if (m_bEditMode && HasShown() && HasChanges() && !PromptSaveChanges(true))
        return;
    std::unique_ptr<CRecord> copy;
    {
        const CLockedRecord from = m_index.Find(source);
        if (!from)
            return;
        copy = std::make_unique<CRecord>(*from);
        // The copy gets a file of its own when it is saved: the source's file
        // is named after the source's record id.
        m_duplicateSourceFile = from->HasAttachment() ? from->GetAttachmentFileName() : QString();
    }
    copy->SetDUID(0);
    copy->SetUID(CUID());
    m_newRecord = std::move(copy);
    m_bNewRecord = true;
    Display(m_newRecord.get(), true, nullptr);
    g_bRecordEditMode = true;
    m_lastModified->hide();
}

void CRecordDetailsForm::CancelEdit()
{
    m_host.ShowPendingRecord();
    // An unsaved new record goes; the list's current record comes back
    // read-only: the one shown before, unless a refill meanwhile took it out
    // of the list, which then shows none.
    if (m_bNewRecord) {
        m_newRecord.reset();
        m_bNewRecord = false;
        m_duplicateSourceFile.clear();
    }
    ShowStored(ListRecord(), false);
}

void CRecordDetailsForm::keyPressEvent(QKeyEvent* event)
{
    m_host.ShowPendingRecord();
    if (event->key() == Qt::Key_Escape) {
        CancelEdit();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_S && event->modifiers() == Qt::ControlModifier) {
        OnSave();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
