// The drop-down list of categories and types. Owner-drawn (the record
// details form) it shows tall items with centred text in the program's
// selection colours; plain (the record list pane) it keeps the standard look.
#pragma once

#include <QComboBox>
#include <QStyledItemDelegate>

class CVellComboBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QColor SelectedBackground() { return QColor(0xCC, 0xE1, 0xFF); }
    static QColor SelectedText() { return QColor(0x00, 0x32, 0x64); }
    static int ItemHeight();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class CVellComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CVellComboBox(QWidget* parent = nullptr);

    // The most rows the open list shows at once; it scrolls for the rest.
    static constexpr int kMaxVisibleRows = 10;

    void SetOwnerDrawn(bool ownerDrawn);
    bool IsOwnerDrawn() const { return m_bOwnerDrawn; }
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_bOwnerDrawn = false;
    CVellComboBoxDelegate* m_delegate;
    QAbstractItemDelegate* m_plain; // the standard one, kept by the popup
};
