// The navigation pane's list: one row per entry, an icon and a text, drawn
// in the program's colours. Images come from the owner's image lists by
// position.
#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>

class CResourceImageList;

class CIconListBox : public QListWidget {
    Q_OBJECT
public:
    enum Role { TextRole = Qt::UserRole + 1, ImageIndexRole };

    explicit CIconListBox(QWidget* parent = nullptr);

    // Appends an entry (text cut to 255 characters) showing image `imageIndex`.
    void AddItem(const QString& text, int imageIndex);
    void SetIcons(const CResourceImageList* normal, const CResourceImageList* selected);

    const CResourceImageList* NormalIcons() const { return m_normal; }
    const CResourceImageList* SelectedIcons() const { return m_selected; }

private:
    const CResourceImageList* m_normal = nullptr;
    const CResourceImageList* m_selected = nullptr;
};

class CIconListBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CIconListBoxDelegate(CIconListBox* list);

    static QColor SelectedBackground() { return QColor(0xCC, 0xE4, 0xFF); }
    static QColor SelectedText() { return QColor(0x00, 0x32, 0x64); }
    static QColor NormalText() { return QColor(0x3C, 0x3C, 0x3C); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    CIconListBox* m_list;
};
