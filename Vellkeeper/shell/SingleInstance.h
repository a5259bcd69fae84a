// One running program per user: a lock file held for the life of the
// process, and a local socket on which a second start asks the first to come
// to the front before it ends.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

class CSingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the per-user rendezvous; empty: "VellkeeperMutex" in the user's
    // private runtime folder.
    explicit CSingleInstance(QString name = QString(), QObject* parent = nullptr);
    ~CSingleInstance() override;

    // True for the first instance (it now listens); false when another one
    // runs, which has then been asked to come to the front.
    bool Claim();

    static QString DefaultName();

signals:
    void bringToFrontRequested();

private:
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
