// The bar at the top of the main window: the round application button that
// opens the application menu, and the window's title beside it.
#pragma once

#include <QImage>
#include <QToolButton>
#include <QWidget>

class QMenu;

class CRibbonApplicationButton : public QToolButton {
    Q_OBJECT
public:
    explicit CRibbonApplicationButton(QWidget* parent = nullptr);
    void SetImage(const QImage& image);
    const QImage& Image() const { return m_image; }
    QSize sizeHint() const override { return QSize(45 + 12, 45 + 4); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

class CVellRibbonBar : public QWidget {
    Q_OBJECT
public:
    explicit CVellRibbonBar(QWidget* parent = nullptr);

    CRibbonApplicationButton* ApplicationButton() const { return m_button; }
    void SetApplicationMenu(QMenu* menu);
    void SetApplicationImage(const QImage& image);
    void SetApplicationDescription(const QString& text);

    // The bar keeps its own height whatever its container asks.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    CRibbonApplicationButton* m_button;
};
