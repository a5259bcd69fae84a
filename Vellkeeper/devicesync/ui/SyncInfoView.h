// The sync status page under the navigation list: the time of the last sync,
// or that a sync is running.
#pragma once

#include <QWidget>

class QLabel;

class CSyncInfoView : public QWidget {
    Q_OBJECT
public:
    explicit CSyncInfoView(QWidget* parent = nullptr);
    void ShowSynchronizing();
    // key38 formatted "%b %d, %Y at %I:%M %p", or "Not Sync'd Yet" for 0.
    void UpdateLastSyncTime();
    QString Text() const;
    static QString FormatLastSync(int time);

private:
    QLabel* m_text;
};
