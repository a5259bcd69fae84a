// The rows of the record list, the record-type list and the settings list:
// an icon and up to three lines of text per row, with an optional check box
// in check mode. The owner supplies the rows as a model:
//   Qt::DisplayRole  the row's lines joined by U+00AF
//   IconIdRole       the id of the row's icon (not a position)
//   KeyRole          a stable identity of the row's item (e.g. its uid bytes)
//   AllKeysRole      optional, asked of the root index: every row's key one
//                    after the other, all of one length, so that a list of
//                    100,000 rows is checked or read without asking each row
// Check marks belong to keys, so a refill of the model never moves a check
// mark to another item. The rows have one height, so the view stands on a
// table of one column whose rows are sections of a fixed size: new rows of
// any number are placed at once, without a pass over them. To screen
// readers it is a list of items (IconListAccessible), not a table.
#pragma once

#include "controls/ResourceImage.h"

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>

class CResourceImageList;

class CIconListCtrl : public QTableView
{
    Q_OBJECT
public:
    enum Role { IconIdRole = Qt::UserRole + 1, KeyRole, AllKeysRole };
    static constexpr QChar kLineSeparator = QChar(0x00AF);

    explicit CIconListCtrl(QWidget* parent = nullptr);

    void SetFonts(const QString& face, double pointSize);
    void SetRowLines(int lines);
    void SetIcons(const CResourceImageList* normal, const CResourceImageList* selected = nullptr);

    void ToggleCheckMode();
    bool IsCheckMode() const { return m_bCheckMode; }
    void ToggleCheck(int row);
    bool IsChecked(int row) const;
    void CheckAll();
    void UncheckAll();
    // Checked rows among the rows the model holds now. Kept as rows are
    // checked while the model's rows stay as they are: a question over
    // 100,000 checked records asks for them more than once.
    int GetCheckedCount() const;
    QList<int> CheckedRows() const;

    void setModel(QAbstractItemModel* model) override;

    int RowHeight() const;
    int TextLines() const { return m_nLines; }
    int Margin() const { return m_nMargin; }
    int IconSize() const { return m_nIconSize; }
    int TextBlockHeight() const { return m_nTextBlock; }
    const QFont& MainFont() const { return m_mainFont; }
    const QFont& SecondaryFont() const { return m_secondaryFont; }
    int MainLineHeight() const { return m_nMainLine; }
    int SecondaryLineHeight() const { return m_nSecondaryLine; }
    const CResourceImageList* NormalIcons() const { return m_normal; }
    const CResourceImageList* SelectedIcons() const { return m_selected; }
    const CResourceImage& CheckedImage() const { return m_checked; }
    const CResourceImage& UncheckedImage() const { return m_unchecked; }

    QByteArray KeyOf(int row) const;

    // New rows of the model laid out now, and the scroll bar shown or hidden
    // for them, rather than at the next pass of the event loop: the paint
    // that follows shows the list as it stays.
    void LayOutNow();

signals:
    // A key or a mouse event on the list was handled, whatever it did to the
    // selection: the owner puts the highlight where it belongs.
    void inputHandled();
    // Space ticked or unticked this row in check mode.
    void checkToggled(int row);

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    void UpdateRowHeight();
    // The model's AllKeysRole for its `rows` rows and each key's length;
    // nothing (width 0) when the model does not give one.
    QByteArray AllKeys(int rows, qsizetype& width) const;
    // Whether any of the current row shows in the viewport.
    bool IsCurrentRowShown() const;
    // Runs a change of the view's size or row height; a current row that
    // showed before it is scrolled into view after it.
    template <typename Change> void KeepingCurrentRowShown(const Change& change);

    QFont m_mainFont;
    QFont m_secondaryFont;
    int m_nMainLine = 0;
    int m_nSecondaryLine = 0;
    int m_nLines = 1;
    int m_nTextBlock = 0;
    int m_nMargin = 0;
    int m_nIconSize = 48;
    bool m_bCheckMode = false;
    QSet<QByteArray> m_checkedKeys;
    // The memory the keys checked by Check All stand in (keys made from it
    // own none), kept while any key is checked.
    QList<QByteArray> m_keyBlocks;
    // The checked rows, in order, while m_rowsKnown: any change of the
    // model's rows forgets them, and the next ask finds them again.
    mutable QList<int> m_checkedRows;
    mutable bool m_rowsKnown = true;
    QList<QMetaObject::Connection> m_rowWatch;
    const CResourceImageList* m_normal = nullptr;
    const CResourceImageList* m_selected = nullptr;
    CResourceImage m_checked;
    CResourceImage m_unchecked;
};

class CIconListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CIconListDelegate(CIconListCtrl* list);

    static QColor SelectedBackground() { return QColor(0xCC, 0xE4, 0xFF); }
    static QColor MainText() { return QColor(0x3C, 0x3C, 0x3C); }
    static QColor SecondaryText() { return QColor(0x80, 0x80, 0x80); }
    static QColor RowLine() { return QColor(0xD3, 0xD3, 0xD3); }
    // The frame round the current row (or, on none, the list) while the
    // list has the keyboard focus: the highlight alone looks the same with
    // the focus anywhere else.
    static QColor FocusFrame() { return QColor(0x00, 0x5A, 0xC8); }
    static void DrawFocusFrame(QPainter* painter, const QRect& rect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // What was laid out or scaled for the rows drawn so far is made again:
    // the fonts, the lines, the icons or their size changed.
    void Forget();

private:
    // A row's lines, cut to the width and laid out once: the same texts in
    // the same width (a row drawn again, a keystroke that lists it again)
    // are drawn as they were laid out.
    struct SRowTexts
    {
        QStaticText lines[3];
        int count = 0;
    };
    const SRowTexts& TextsOf(const QString& display, int width) const;
    // An icon at the size a row draws it, scaled once.
    const QImage& Scaled(const CResourceImage& icon, int size, qreal ratio) const;

    CIconListCtrl* m_list;
    mutable QHash<QString, SRowTexts> m_texts;
    mutable int m_textsWidth = -1;
    mutable QHash<const CResourceImage*, QImage> m_icons;
};
