#include "shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

#include "platform/KnownFolders.h"

namespace {

constexpr char kFrontRequest[] = "WM_BRINGAPPTOFRONT\n";

} // namespace

QString CSingleInstance::DefaultName()
{
    std::string folder = platform::RuntimeFolder();
    if (folder.empty())
        folder = platform::CacheFolder();
    return QString::fromStdString(folder) + QStringLiteral("/VellkeeperMutex-") + QString::number(::getuid());
}

CSingleInstance::CSingleInstance(QString name, QObject* parent)
    : QObject(parent), m_name(name.isEmpty() ? DefaultName() : std::move(name))
{
}

CSingleInstance::~CSingleInstance()
{
    if (m_server)
        m_server->close();
}

bool CSingleInstance::Claim()
{
    QDir().mkpath(QFileInfo(m_name).absolutePath());
    m_lock = std::make_unique<QLockFile>(m_name + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        // Another instance holds the lock: ask it to come forward.
        QLocalSocket socket;
        socket.connectToServer(m_name + QStringLiteral(".sock"));
        if (socket.waitForConnected(2000)) {
            socket.write(kFrontRequest);
            socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
        }
        return false;
    }
    // The lock names this program's process: the user's alone, whatever
    // the umask made it.
    QFile::setPermissions(m_name + QStringLiteral(".lock"), QFile::ReadOwner | QFile::WriteOwner);
    const QString socketName = m_name + QStringLiteral(".sock");
    QLocalServer::removeServer(socketName); // left by a program that crashed
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketName))
        return true; // still the first instance; it only cannot be called forward
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            // The request may already be waiting when the connection is taken.
            auto handle = [this, socket] {
                if (socket->bytesAvailable() <= 0)
                    return;
                if (socket->readAll().startsWith("WM_BRINGAPPTOFRONT"))
                    emit bringToFrontRequested();
                socket->disconnect(this);
                socket->deleteLater();
            };
            connect(socket, &QLocalSocket::readyRead, this, handle);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            handle();
        }
    });
    return true;
}
