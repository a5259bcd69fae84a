#include "controls/IconListCtrl.h"

#include "controls/AppMetrics.h"
#include "controls/IconListAccessible.h"
#include "controls/ResourceImageList.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <numeric>

CIconListCtrl::CIconListCtrl(QWidget* parent) : QTableView(parent)
{
    vk::InstallIconListAccessible();
    setItemDelegate(new CIconListDelegate(this));
    // One column over the whole width, rows of one fixed height: the view
    // places a row by its number alone, however many there are.
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Tab leaves the list, as it leaves any list.
    setTabKeyNavigation(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setTextElideMode(Qt::ElideRight);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    const int box = CAppMetrics::ScaledX(24);
    m_checked.LoadFromResource(423, 423, box);
    m_unchecked.LoadFromResource(424, 424, box);
    SetFonts(CAppMetrics::AppFontFamily(), 12);
    SetRowLines(1);
}

void CIconListCtrl::SetFonts(const QString& face, double pointSize)
{
    m_mainFont = QFont(face);
    m_mainFont.setPointSizeF(pointSize);
    m_secondaryFont = QFont(face);
    m_secondaryFont.setPointSizeF(pointSize / 1.2);
    m_nMainLine = QFontMetrics(m_mainFont).height();
    m_nSecondaryLine = QFontMetrics(m_secondaryFont).height();
    SetRowLines(m_nLines);
}

void CIconListCtrl::SetRowLines(int lines)
{
    m_nLines = lines;
    m_nTextBlock = 0;
    if (lines >= 1)
        m_nTextBlock += m_nMainLine;
    if (lines >= 2)
        m_nTextBlock += m_nSecondaryLine;
    if (lines == 3)
        m_nTextBlock += m_nSecondaryLine;
    m_nIconSize = lines == 1 ? 32 : 48;
    if (auto* delegate = qobject_cast<CIconListDelegate*>(itemDelegate()))
        delegate->Forget();
    const int factor = lines == 1 ? 4 : 10;
    m_nMargin = static_cast<int>(CAppMetrics::Instance().ScaleX() * factor);
    if (m_normal)
        m_nTextBlock =
            std::max(m_nTextBlock, static_cast<int>(m_nIconSize * CAppMetrics::Instance().ScaleY()));
    UpdateRowHeight();
}

void CIconListCtrl::SetIcons(const CResourceImageList* normal, const CResourceImageList* selected)
{
    m_normal = normal;
    m_selected = selected;
    SetRowLines(m_nLines);
}

int CIconListCtrl::RowHeight() const
{
    const int icon = static_cast<int>(m_nIconSize * CAppMetrics::Instance().ScaleY());
    if (icon > m_nTextBlock)
        return icon + 2 * m_nMargin;
    return m_nTextBlock + 2 * m_nMargin;
}

void CIconListCtrl::UpdateRowHeight()
{
    KeepingCurrentRowShown([this] {
        verticalHeader()->setDefaultSectionSize(RowHeight());
        updateGeometries();
    });
    viewport()->update();
}

bool CIconListCtrl::IsCurrentRowShown() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() && visualRect(current).intersects(viewport()->rect());
}

template <typename Change> void CIconListCtrl::KeepingCurrentRowShown(const Change& change)
{
    const bool shown = IsCurrentRowShown();
    change();
    if (shown)
        scrollTo(currentIndex(), EnsureVisible);
}

void CIconListCtrl::focusInEvent(QFocusEvent* event)
{
    // The focus alone picks no row. The item view would make its first row
    // current, without highlighting it, on a list that stands on none: its
    // owner would show that row's record, and commands act on it, while no
    // row is highlighted. A key picks a row as it does anywhere.
    QAbstractScrollArea::focusInEvent(event);
    setAttribute(Qt::WA_InputMethodEnabled, false); // nothing is typed into a row
    viewport()->update();
}

void CIconListCtrl::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    viewport()->update(); // the focus frame goes
}

void CIconListCtrl::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    // The current row draws its own frame; a list with the focus and no
    // current row shows it round the whole list.
    if (hasFocus() && !currentIndex().isValid()) {
        QPainter painter(viewport());
        CIconListDelegate::DrawFocusFrame(&painter, viewport()->rect());
    }
}

bool CIconListCtrl::event(QEvent* event)
{
    // A shorter window or pane must not leave the current row below the
    // rows shown.
    if (event->type() == QEvent::Resize) {
        bool handled = false;
        KeepingCurrentRowShown([&] { handled = QTableView::event(event); });
        return handled;
    }
    return QTableView::event(event);
}

void CIconListCtrl::LayOutNow()
{
    executeDelayedItemsLayout();
    // The scroll area follows a new range at the next pass of the event loop
    // (the viewport wider or narrower, painted again); a layout request does
    // it now.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
}

QByteArray CIconListCtrl::KeyOf(int row) const
{
    if (!model() || row < 0 || row >= model()->rowCount(rootIndex()))
        return {};
    const QVariant key = model()->index(row, 0, rootIndex()).data(KeyRole);
    if (key.isValid())
        return key.toByteArray();
    // A model without identities is checked by position.
    return QByteArray("#") + QByteArray::number(row);
}

void CIconListCtrl::setModel(QAbstractItemModel* model)
{
    if (model == this->model())
        return;
    for (const QMetaObject::Connection& connection : m_rowWatch)
        disconnect(connection);
    m_rowWatch.clear();
    QTableView::setModel(model);
    m_rowsKnown = false;
    if (!model)
        return;
    const auto forget = [this] { m_rowsKnown = false; };
    m_rowWatch = {
        connect(model, &QAbstractItemModel::modelReset, this, forget),
        connect(model, &QAbstractItemModel::rowsInserted, this, forget),
        connect(model, &QAbstractItemModel::rowsRemoved, this, forget),
        connect(model, &QAbstractItemModel::rowsMoved, this, forget),
        connect(model, &QAbstractItemModel::layoutChanged, this, forget),
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                    if (roles.isEmpty() || roles.contains(KeyRole))
                        m_rowsKnown = false;
                }),
    };
}

QByteArray CIconListCtrl::AllKeys(int rows, qsizetype& width) const
{
    width = 0;
    if (!model() || rows <= 0)
        return {};
    QByteArray all = model()->data(rootIndex(), AllKeysRole).toByteArray();
    if (all.isEmpty() || all.size() % rows != 0)
        return {};
    width = all.size() / rows;
    return all;
}

void CIconListCtrl::ToggleCheckMode()
{
    m_bCheckMode = !m_bCheckMode;
    m_checkedKeys.clear();
    m_keyBlocks.clear();
    m_checkedRows.clear();
    m_rowsKnown = true;
    // The check marks are the choice of several: the highlight stays on the
    // one record the form shows.
    viewport()->update();
}

void CIconListCtrl::ToggleCheck(int row)
{
    if (!m_bCheckMode)
        return;
    const QByteArray key = KeyOf(row);
    if (key.isEmpty())
        return;
    const bool checked = !m_checkedKeys.contains(key);
    if (checked)
        m_checkedKeys.insert(key);
    else
        m_checkedKeys.remove(key);
    if (m_rowsKnown) {
        const auto at = std::lower_bound(m_checkedRows.begin(), m_checkedRows.end(), row);
        const bool listed = at != m_checkedRows.end() && *at == row;
        if (checked && !listed)
            m_checkedRows.insert(at, row);
        else if (!checked && listed)
            m_checkedRows.erase(at);
    }
    viewport()->update(visualRect(model()->index(row, 0, rootIndex())));
}

bool CIconListCtrl::IsChecked(int row) const
{
    return m_bCheckMode && m_checkedKeys.contains(KeyOf(row));
}

void CIconListCtrl::CheckAll()
{
    if (!m_bCheckMode || !model())
        return;
    const int n = model()->rowCount(rootIndex());
    m_checkedKeys.reserve(m_checkedKeys.size() + n);
    // All keys at once where the model gives them: no call, value and
    // memory of its own for each of 100,000 rows.
    qsizetype width = 0;
    const QByteArray all = AllKeys(n, width);
    if (width > 0) {
        m_keyBlocks << all;
        for (int row = 0; row < n; ++row)
            m_checkedKeys.insert(QByteArray::fromRawData(all.constData() + row * width, width));
    } else {
        for (int row = 0; row < n; ++row)
            m_checkedKeys.insert(KeyOf(row));
    }
    m_checkedRows.resize(n);
    std::iota(m_checkedRows.begin(), m_checkedRows.end(), 0);
    m_rowsKnown = true;
    viewport()->update();
}

void CIconListCtrl::UncheckAll()
{
    m_checkedKeys.clear();
    m_keyBlocks.clear();
    m_checkedRows.clear();
    m_rowsKnown = true;
    viewport()->update();
}

QList<int> CIconListCtrl::CheckedRows() const
{
    if (!m_bCheckMode || !model() || m_checkedKeys.isEmpty())
        return {};
    if (!m_rowsKnown) {
        m_checkedRows.clear();
        const int n = model()->rowCount(rootIndex());
        qsizetype width = 0;
        const QByteArray all = AllKeys(n, width);
        for (int row = 0; row < n; ++row)
            if (m_checkedKeys.contains(width > 0 ? QByteArray::fromRawData(all.constData() + row * width, width)
                                                 : KeyOf(row)))
                m_checkedRows << row;
        m_rowsKnown = true;
    }
    return m_checkedRows;
}

int CIconListCtrl::GetCheckedCount() const
{
    return static_cast<int>(CheckedRows().size());
}

void CIconListCtrl::keyPressEvent(QKeyEvent* event)
{
    const QPointer<CIconListCtrl> self(this);
    // Left and Right do nothing in a list of one column.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        event->accept();
    } else if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && m_bCheckMode) {
        // Space ticks the current row, as a click on it does.
        event->accept();
        if (const int row = currentIndex().row(); row >= 0) {
            ToggleCheck(row);
            emit checkToggled(row);
        }
    } else {
        QTableView::keyPressEvent(event);
    }
    if (self)
        emit inputHandled();
}

void CIconListCtrl::mousePressEvent(QMouseEvent* event)
{
    const QPointer<CIconListCtrl> self(this);
    QTableView::mousePressEvent(event);
    if (self)
        emit inputHandled();
}

void CIconListCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPointer<CIconListCtrl> self(this);
    QTableView::mouseMoveEvent(event);
    if (self && event->buttons() != Qt::NoButton)
        emit inputHandled();
}

void CIconListCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointer<CIconListCtrl> self(this);
    QTableView::mouseReleaseEvent(event);
    if (self)
        emit inputHandled();
}

void CIconListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPointer<CIconListCtrl> self(this);
    QTableView::mouseDoubleClickEvent(event);
    if (self)
        emit inputHandled();
}

QItemSelectionModel::SelectionFlags CIconListCtrl::selectionCommand(const QModelIndex& index,
                                                                    const QEvent* event) const
{
    // Ctrl with a click or Space would take the highlight off the current
    // row while its item stays shown beside the list: a list's highlight
    // moves, it never goes.
    QItemSelectionModel::SelectionFlags command = QTableView::selectionCommand(index, event);
    if (selectionMode() == SingleSelection && (command & QItemSelectionModel::Deselect))
        return QItemSelectionModel::NoUpdate;
    return command;
}

QModelIndex CIconListCtrl::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Home and End go to the first and the last row, as in any list (a
    // table's would go to the first and last column of the row).
    if ((cursorAction == MoveHome || cursorAction == MoveEnd) && model()) {
        const int rows = model()->rowCount(rootIndex());
        if (rows == 0)
            return {};
        return model()->index(cursorAction == MoveHome ? 0 : rows - 1, 0, rootIndex());
    }
    return QTableView::moveCursor(cursorAction, modifiers);
}

CIconListDelegate::CIconListDelegate(CIconListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

void CIconListDelegate::Forget()
{
    m_texts.clear();
    m_icons.clear();
}

const CIconListDelegate::SRowTexts& CIconListDelegate::TextsOf(const QString& display, int width) const
{
    // About a screen's rows a few times over; a width of its own makes all
    // of them again.
    constexpr int kMostRows = 1024;
    if (width != m_textsWidth || m_texts.size() >= kMostRows) {
        m_texts.clear();
        m_textsWidth = width;
    }
    if (const auto it = m_texts.constFind(display); it != m_texts.cend())
        return *it;
    SRowTexts texts;
    const QStringList parts = display.split(CIconListCtrl::kLineSeparator);
    texts.count = std::min<int>(static_cast<int>(parts.size()), m_list->TextLines());
    for (int i = 0; i < texts.count; ++i) {
        const QFont& font = i == 0 ? m_list->MainFont() : m_list->SecondaryFont();
        QStaticText& line = texts.lines[i];
        line.setTextFormat(Qt::PlainText);
        line.setText(QFontMetrics(font).elidedText(parts[i], Qt::ElideRight, width));
        line.prepare(QTransform(), font);
    }
    return *m_texts.insert(display, texts);
}

const QImage& CIconListDelegate::Scaled(const CResourceImage& icon, int size, qreal ratio) const
{
    if (const auto it = m_icons.constFind(&icon); it != m_icons.cend() && it->width() == qRound(size * ratio))
        return *it;
    QImage scaled = icon.GetImage()
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .scaled(qRound(size * ratio), qRound(size * ratio), Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return *m_icons.insert(&icon, std::move(scaled));
}

QSize CIconListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(std::max(option.rect.width(), 1), m_list->RowHeight());
}

void CIconListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    if (!index.isValid())
        return;
    const double sx = CAppMetrics::Instance().ScaleX();
    const QRect r(option.rect.left(), option.rect.top(), m_list->viewport()->width(), option.rect.height());
    const bool selected = option.state & QStyle::State_Selected;
    const int margin = m_list->Margin();
    const int iconSize = m_list->IconSize();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->fillRect(r, selected ? SelectedBackground() : QColor(Qt::white));

    int checkOffset = 0;
    if (m_list->IsCheckMode()) {
        const CResourceImage& box =
            m_list->IsChecked(index.row()) ? m_list->CheckedImage() : m_list->UncheckedImage();
        const int size = static_cast<int>(24 * sx);
        const int y = r.top() + r.height() / 2 - static_cast<int>(24 * sx * 0.5);
        if (box.IsLoaded())
            painter->drawImage(QRect(margin + r.left(), y, size, size), box.GetImage());
        checkOffset = static_cast<int>(24 * sx) + 2 * margin + r.left();
    }

    const int iconId = index.data(CIconListCtrl::IconIdRole).toInt();
    const CResourceImage* icon = nullptr;
    if (selected && m_list->SelectedIcons())
        icon = m_list->SelectedIcons()->FindById(iconId);
    if (!icon && m_list->NormalIcons()) {
        icon = m_list->NormalIcons()->FindById(iconId);
        if (!icon)
            icon = m_list->NormalIcons()->FindById(0);
    }
    // Everything right of the check box starts at its offset (which counts
    // the row's left edge), else at the row's left edge.
    const int start = checkOffset ? checkOffset : r.left();
    if (icon && icon->IsLoaded()) {
        // Drawn at its own size: no scaling at each paint.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawImage(QPoint(start + margin, r.top() + margin), Scaled(*icon, iconSize, ratio));
    }

    const int x = start + static_cast<int>(iconSize * sx) + 2 * margin;
    const int textWidth = std::max(0, r.right() + 1 - x);
    const SRowTexts& texts = TextsOf(index.data(Qt::DisplayRole).toString(), textWidth);

    painter->setPen(MainText());
    if (texts.count > 0) {
        painter->setFont(m_list->MainFont());
        // One line stands in the middle of the row; the first of several at
        // the top margin.
        const int top = m_list->TextLines() <= 1 ? r.top() + (r.height() - m_list->MainLineHeight()) / 2
                                                 : r.top() + margin;
        painter->drawStaticText(QPoint(x, top), texts.lines[0]);
    }
    if (m_list->TextLines() > 1) {
        painter->setFont(m_list->SecondaryFont());
        painter->setPen(SecondaryText());
        const int secondTop = r.top() + margin + m_list->MainLineHeight();
        for (int i = 1; i < texts.count; ++i)
            painter->drawStaticText(QPoint(x, secondTop + (i - 1) * m_list->SecondaryLineHeight()),
                                    texts.lines[i]);
    }

    painter->setPen(QPen(RowLine(), 1));
    painter->drawLine(0, r.bottom(), r.right(), r.bottom());
    if (m_list->hasFocus() && index == m_list->currentIndex())
        DrawFocusFrame(painter, r);
    painter->restore();
}

void CIconListDelegate::DrawFocusFrame(QPainter* painter, const QRect& rect)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(FocusFrame(), 2));
    painter->drawRect(rect.adjusted(1, 1, -1, -1));
    painter->restore();
}
