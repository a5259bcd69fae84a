// The sync status page under the navigation list: the time of the last sync,
// or that a sync is running. With cloud sync a click on it starts a sync.
#pragma once

#include <QWidget>

class QLabel;
class CSeparator;

class CSyncInfoView : public QWidget {
    Q_OBJECT
public:
    static QColor BackgroundColor() { return QColor(225, 233, 241); }

    explicit CSyncInfoView(QWidget* parent = nullptr);
    void ShowSynchronizing();
    // key38 formatted "%b %d, %Y at %I:%M %p", or "Not Sync'd Yet" for 0.
    void UpdateLastSyncTime();
    QString Text() const;
    QPixmap Picture() const;
    static QString FormatLastSync(int time);
    // The sync method is cloud sync: the page is a button.
    static bool IsCloudSync();

signals:
    // With cloud sync the page was clicked; the refresh of the cloud views
    // is already asked for.
    void syncNowRequested();

protected:
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_picture;
    QLabel* m_text;
    CSeparator* m_separator;
};
