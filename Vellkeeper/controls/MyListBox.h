// The list of record shares waiting for the user: two lines per item,
// "sender (count)" and the time they were received.
#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>

class CMyListBox : public QListWidget {
    Q_OBJECT
public:
    enum Role { SenderRole = Qt::UserRole + 1, CountRole, DetailRole, DataRole };

    explicit CMyListBox(QWidget* parent = nullptr);

    // Appends an item; `data` is kept for the owner (e.g. the share's id).
    QListWidgetItem* AddSummary(const QString& sender, int count, const QString& detail,
                                const QVariant& data = QVariant());

    static QString TitleText(const QString& sender, int count);
    static QFont TitleFont();
    static QFont DetailFont();
    // Item height for the height the list proposes (the backup list uses it too).
    static int ItemHeight(int proposed);
};

class CMyListBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QColor SelectedBackground() { return QColor(204, 224, 255); }
    static QColor LineColor() { return QColor(200, 200, 200); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
