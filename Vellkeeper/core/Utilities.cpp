/*
 * Puts text, file, computer, log-on and mount questions behind one object, mostly by passing them
 * to the platform layer, the registry wrapper or the interface code's services. Most methods keep
 * nothing between calls. The state that lasts is the connectivity probe, which is shared under a
 * lock, and the mount watch. For the watch, RegisterDeviceNotify stores the program's mount point,
 * a change of the mount table leads through CheckProgramMount to OnVolumeRemoved, and that runs
 * the removal handler or posts a quit.
 */
#include "core/Utilities.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "core/BuildInfo.h"
#include "core/FolderHelpers.h"
#include "core/GuiServices.h"
#include "core/PathHelpers.h"
#include "core/Registry.h"
#include "core/UID.h"
#include "platform/KnownFolders.h"
#include "platform/Mounts.h"
#include "platform/NetworkInfo.h"
#include "platform/OsInfo.h"

namespace {

// Held for each read and write of g_connectivityProbe, but not while the probe runs.
std::mutex g_probeLock;
std::function<bool()> g_connectivityProbe;

const QString kRunValueName = QStringLiteral("Vellkeeper");

}  // namespace

CUtilities* CUtilities::GetInstance()
{
    // Created on the first call and never deleted, so code that runs late in the program's end,
    // and the watch's captured this, still find it.
    static CUtilities* instance = new CUtilities();
    return instance;
}

QString CUtilities::Utf8ToWide(std::string_view utf8) const
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string CUtilities::WideToUtf8(const QString& wide) const
{
    const QByteArray bytes = wide.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QDateTime CUtilities::VariantTimeToLocal(const QDateTime& utc) const
{
    if (!utc.isValid())
        return {};
    // Rebuilt from the bare date and time so that the value's own time spec is dropped: 12:00
    // marked as local is still read as 12:00 UTC and gives 14:00 in a zone two hours ahead.
    return QDateTime(utc.date(), utc.time(), Qt::UTC).toLocalTime();
}

std::string CUtilities::GetMonthAbbreviation(int month) const
{
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The range test comes before the index: 1 reads names[0], 12 reads names[11], and 0 or 13
    // never touches the table.
    return month >= 1 && month <= 12 ? names[month - 1] : "";
}

QByteArray CUtilities::LoadResourceStream(const QString& name, const QString& type) const
{
    // The two-argument form of arg fills both places in one pass, so a percent sign followed by a
    // digit in type is not taken for a place to fill.
    QFile file(QStringLiteral(":/%1/%2").arg(type, name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool CUtilities::FileExists(const QString& path) const
{
    return PathExists(path);
}

QString CUtilities::GetModulePath() const
{
    return QString::fromStdString(platform::ProgramPath());
}

void CUtilities::AppendFileNameAndExt(const QString& path, QString& text) const
{
    text += GetFileNameOfPath(path);
}

std::uint64_t CUtilities::GetFileSize(const QString& path) const
{
    // stat follows symbolic links, so a link to a file gives the target's size. Folders and
    // devices give 0, as an empty file does, so 0 alone does not tell that the file is missing.
    struct stat st {};
    if (path.isEmpty() || ::stat(path.toStdString().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

QString CUtilities::GetAppVersion() const
{
    QStringList parts = QString::fromLatin1(vk::ProgramVersion()).split(u'.');
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    return QStringLiteral("%1.%2.%3.%4")
        .arg(parts[0].toInt())
        .arg(parts[1].toInt())
        .arg(parts[2].toInt())
        .arg(parts[3].toInt());
}

std::uint16_t CUtilities::GetAdapterNumber() const
{
    return CUID::GetMachineID();
}

std::string CUtilities::GetOSName() const
{
    return platform::OsName();
}

std::string CUtilities::GetOSVersion() const
{
    return platform::OsVersion();
}

QString CUtilities::GetComputerName() const
{
    const std::string name = platform::HostName();
    return name.empty() ? QStringLiteral("Windows") : QString::fromStdString(name);
}

bool CUtilities::IsInternetConnected() const
{
    // The probe is copied under the lock and called after its release, so a slow probe holds up no
    // other thread and a probe may itself call SetConnectivityProbe without a deadlock.
    std::function<bool()> probe;
    {
        std::lock_guard<std::mutex> guard(g_probeLock);
        probe = g_connectivityProbe;
    }
    return probe ? probe() : platform::HasDefaultRoute();
}

void CUtilities::SetConnectivityProbe(std::function<bool()> probe)
{
    std::lock_guard<std::mutex> guard(g_probeLock);
    g_connectivityProbe = std::move(probe);
}

bool CUtilities::IsRunAtStartup() const
{
    CRegistry key = CRegistry::CurrentUserRun();
    if (!key.Open())
        return false;
    QString value;
    const bool found = key.ReadString(kRunValueName, value);
    key.Close();
    // An entry left by a copy of the program at another path counts as not set;
    // SetRunAtStartup(true) then writes this path under the same name.
    return found && value == GetModulePath();
}

void CUtilities::SetRunAtStartup(bool on) const
{
    // A fresh account may have no config folder yet; the autostart entry
    // goes below it.
    QString config;
    if (on)
        GetSpecialFolderPath(EKnownFolder::Config, config);
    CRegistry key = CRegistry::CurrentUserRun();
    if (!key.Open())
        return;
    if (on)
        key.WriteString(kRunValueName, GetModulePath());
    else
        key.DeleteValue(kRunValueName);
    key.Close();
}

std::string CUtilities::ReadMountTable() const
{
    std::string text;
    ReadFileToString(m_mountTableFile.isEmpty() ? QStringLiteral("/proc/self/mountinfo") : m_mountTableFile,
                     text);
    return text;
}

void CUtilities::SetMountTableFile(const QString& path)
{
    m_mountTableFile = path;
}

void CUtilities::SetVolumeRemovedHandler(std::function<void()> handler)
{
    m_volumeRemoved = std::move(handler);
}

bool CUtilities::CheckProgramMount()
{
    return OnVolumeRemoved(ReadMountTable());
}

bool CUtilities::RegisterDeviceNotify(QObject* recipient)
{
    const std::string table = ReadMountTable();
    // Read before the test for a running watch, so a repeated call refreshes the mount that the
    // existing watch compares against.
    m_programMount = platform::MountPointOf(platform::ProgramFolder(), table);
    if (m_programMount.empty())
        return false;
    // m_mountWatch is a QPointer and turns null when recipient deletes the notifier, so a later
    // call can open a new watch.
    if (m_mountWatch)
        return true;
    // The descriptor stays open as long as the notifier, since changes are signalled on it. The
    // watch is on the live table even when SetMountTableFile has named another file for reading.
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The mount table reports a change as an exceptional condition.
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Exception, recipient);
    // With the notifier as context, the connection ends when the notifier is destroyed.
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { CheckProgramMount(); });
    // QSocketNotifier does not own its descriptor. The destroyed signal comes after the notifier
    // has stopped listening, so the number is not closed, and perhaps reused, while still watched.
    QObject::connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
    m_mountWatch = notifier;
    return true;
}

bool CUtilities::OnVolumeRemoved(const std::string& mountinfoText)
{
    // An empty m_programMount means no mount was determined, and then nothing is treated as
    // removed. The stored mount is kept after a removal, so a further check without it runs the
    // handler again.
    if (!m_programMount.empty() && !platform::IsMountPointListed(m_programMount, mountinfoText)) {
        // The handler runs directly inside this call, whereas the default quit is queued and takes
        // effect only once control is back in the event loop. Without an application object
        // nothing is posted.
        if (m_volumeRemoved)
            m_volumeRemoved();
        else if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return true;
}

bool CUtilities::IsFontInstalled() const
{
    // Without interface services, as in a program with no windows, the answer is false;
    // InstallAppFont and BrowseForFolder follow the same rule.
    const auto gui = GetGuiServices();
    return gui && gui->IsFontInstalled();
}

bool CUtilities::InstallAppFont() const
{
    const auto gui = GetGuiServices();
    return gui && gui->InstallAppFont();
}

bool CUtilities::PreviousVersionDataExists() const
{
    QString documents;
    if (!GetDocumentsFolder(documents))
        return false;
    return PathExists(CombinePath(documents, QStringLiteral("Merrowfell/Vellkeep")));
}

bool CUtilities::BrowseForFolder(QObject* owner, const QString& title, QString& path) const
{
    const auto gui = GetGuiServices();
    return gui && gui->BrowseForFolder(owner, title, path);
}

bool CUtilities::ShowFileDialog(bool open, QObject* parent, const QString& title, const QString& filter,
                                QString& path, const QString& initialFolder) const
{
    const auto gui = GetGuiServices();
    if (!gui) {
        // Clears any earlier choice, so a caller that looks only at path sees none;
        // BrowseForFolder leaves its path untouched in this case.
        path.clear();
        return false;
    }
    return gui->ShowFileDialog(open, parent, title, filter, path, initialFolder);
}
