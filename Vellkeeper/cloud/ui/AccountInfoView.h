// The account panel of the navigation pane: the account e-mail and the sync
// method. A click anywhere on it opens the account settings.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;

class CAccountInfoView : public QWidget {
    Q_OBJECT
public:
    explicit CAccountInfoView(QWidget* parent = nullptr);

    static QString SyncMethodText(int method);

    QLabel* EmailLabel() const { return m_email; }
    QLabel* SyncLabel() const { return m_sync; }

public slots:
    // Reads the preferences and shows them (the navigation pane calls it by
    // name when the account changed).
    void UpdateAccountInfo();

signals:
    // The main window shows the settings view with the account pane.
    void settingsRequested(int pane);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* m_email;
    QLabel* m_sync;
};
