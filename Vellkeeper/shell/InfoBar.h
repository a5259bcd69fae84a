// The caption bar under the ribbon: a message and one blue action button
// ("  Add Record " or "  Add Type ") at its right end.
#pragma once

#include <QAbstractButton>
#include <QWidget>

class QLabel;

class CInfoBarButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CInfoBarButton(QWidget* parent = nullptr);
    static QColor FaceColor() { return QColor(0, 127, 250); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CInfoBar : public QWidget {
    Q_OBJECT
public:
    explicit CInfoBar(QWidget* parent = nullptr);

    void SetMessage(const QString& text);
    QString GetMessage() const;
    void SetButtonText(const QString& text);
    CInfoBarButton* Button() const { return m_button; }

signals:
    void buttonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_message;
    CInfoBarButton* m_button;
};
