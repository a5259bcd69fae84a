// The sync settings pane: the sync method (cloud, local Wi-Fi or none), which
// the cloud service must confirm, and the Wi-Fi sync directions.
#pragma once

#include <QWidget>

#include <functional>

class CMainFrame;
class QLabel;
class QRadioButton;
class QPushButton;

class CSettingsSync : public QWidget {
    Q_OBJECT
public:
    explicit CSettingsSync(CMainFrame& frame, QWidget* parent = nullptr);

    QPushButton* MethodButton(int method) const { return m_methods[method - 1]; }
    // Direction radios: value 2 synchronize, 0 desktop overwrites device,
    // 1 device overwrites desktop; `next` the next sync, else the default.
    QRadioButton* Direction(int value, bool next) const { return (next ? m_next : m_default)[value]; }
    QLabel* OfflineNote() const { return m_offlineNote; }

    // Asks for method 1, 2 or 3; false when the method stayed as it was.
    bool SwitchMethod(int method);
    void RefreshState();

    // How the service is asked to record a method (tests answer for it).
    using SaveMethod = std::function<int(int)>;
    static void SetSaveMethod(SaveMethod save);

private:
    CMainFrame& m_frame;
    QPushButton* m_methods[3];
    QRadioButton* m_next[3];
    QRadioButton* m_default[3];
    QLabel* m_offlineNote;
};
