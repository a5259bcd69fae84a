/*
 * Gives the rest of the program its desktop services: folder and file dialogs, the program's font,
 * opening files and addresses, messages and the wait cursor. The two dialogs start in a folder
 * from StartFolder unless the caller gives a full path, and hand a chosen folder to
 * RememberFolder. Opening runs a separate process and returns at once; its outcome arrives later
 * through signals, and m_pendingOpens counts the openers not yet reported. OpenWithShell moves
 * itself to the application's thread, while the cursor calls do nothing on another one.
 */
#include "shell/QtGuiServices.h"

#include "controls/AppMetrics.h"
#include "controls/DialogPlacement.h"
#include "controls/FileDialogFolder.h"
#include "controls/ModalRunner.h"
#include "controls/UnlockGate.h"
#include "platform/KnownFolders.h"
#include "res/Prompts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QUrl>

namespace {

QWidget* AsWidget(QObject* o) { return qobject_cast<QWidget*>(o); }

// False also when there is no application object or only a QCoreApplication, since the cast then
// yields null.
bool OnInterfaceThread()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

// What the user is told when the desktop has nothing to open it with.
QString OpenFailureText(const QString& target, bool file)
{
    if (file)
        return QStringLiteral(
                   "No program on this computer opens \"%1\". Install one for files of this kind, or "
                   "save the attachment and open it with a program you choose.")
            .arg(QFileInfo(target).fileName());
    return QStringLiteral("No web browser could be started to open %1. Please open this address in a browser "
                          "yourself.")
        .arg(target);
}

} // namespace

CQtGuiServices::CQtGuiServices(QString programFolder) : m_programFolder(std::move(programFolder))
{
    if (m_programFolder.isEmpty())
        m_programFolder = QFileInfo(QString::fromStdString(platform::ProgramPath())).absolutePath();
}

QString CQtGuiServices::StartFolder(const QString& wanted) const { return FileDialogStartFolder(wanted); }

void CQtGuiServices::RememberFolder(const QString& chosen) const { RememberFileDialogFolder(chosen); }

bool CQtGuiServices::BrowseForFolder(QObject* owner, const QString& title, QString& path)
{
    QFileDialog dialog(AsWidget(owner), title, StartFolder(path));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // A cancel leaves the caller's path as it was, unlike ShowFileDialog, which empties it.
    if (vk::RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().first();
    RememberFolder(path);
    return true;
}

bool CQtGuiServices::ShowFileDialog(bool open, QObject* parent, const QString& title, const QString& filter,
                                    QString& path, const QString& initialFolder)
{
    // A bare file name is offered in the start folder; a full path stands.
    const bool fullPath = QFileInfo(path).isAbsolute();
    // With path "/home/a/x.txt" the dialog opens in "/home/a" and initialFolder is ignored; with
    // "x.txt" it opens in the start folder.
    const QString folder = fullPath ? QFileInfo(path).absolutePath() : StartFolder(initialFolder);
    QFileDialog dialog(AsWidget(parent), title, folder, filter);
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!path.isEmpty())
        dialog.selectFile(fullPath ? path : QDir(folder).filePath(path));
    // Cleared only after the proposed name has been used above, so that a cancel returns false
    // with an empty path.
    path.clear();
    if (vk::RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().first();
    RememberFolder(QFileInfo(path).absolutePath());
    return !path.isEmpty();
}

bool CQtGuiServices::IsFontInstalled()
{
    return QFontDatabase::families().contains(CAppMetrics::AppFontFamily(), Qt::CaseInsensitive);
}

bool CQtGuiServices::InstallAppFont()
{
    const QString file = QDir(m_programFolder).filePath(QStringLiteral("OpenSans-Regular.ttf"));
    if (QFontDatabase::addApplicationFont(file) < 0)
        return false;
    // Loading the file is not enough: the font counts as installed only if its family name matches
    // the one the program asks for.
    return IsFontInstalled();
}

void CQtGuiServices::OpenWithShell(const QString& fileOrAddress)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() != app->thread()) {
        // The text is captured by value because the call runs later, from the event loop; this
        // object must still exist then.
        QMetaObject::invokeMethod(
            app, [this, fileOrAddress] { OpenWithShell(fileOrAddress); }, Qt::QueuedConnection);
        return;
    }
    const bool file = QFileInfo::exists(fileOrAddress);
    const QUrl url = file ? QUrl::fromLocalFile(fileOrAddress) : QUrl::fromUserInput(fileOrAddress);
    if (!url.isValid())
        return;
    // The opener reports by its exit status whether the desktop found a
    // program (a browser) for it; it is watched, never waited for, and left
    // running when the program ends.
    auto* opener = new QProcess;
    auto pending = m_pendingOpens;
    ++*pending;
    bool reported = false;
    // Captures no this, so a late exit touches only the copied pointer and the opener, which has
    // no parent and is deleted here.
    auto finish = [opener, pending, reported, fileOrAddress, file](bool failed) mutable {
        if (reported)
            return;
        reported = true;
        --*pending;
        opener->deleteLater();
        // The opener may end while the program is locked: the message
        // waits for the unlock.
        if (failed)
            vk::RunWhenUnlocked([text = OpenFailureText(fileOrAddress, file)] {
                vk::ShowText(text, EPromptButtons::Ok, EPromptIcon::Warning);
            });
    };
    // Both connections must share one closure: with a copy each, they would have separate reported
    // flags and could lower the count twice.
    auto shared = std::make_shared<decltype(finish)>(std::move(finish));
    QObject::connect(opener, &QProcess::errorOccurred, opener, [shared](QProcess::ProcessError error) {
        // Other errors are passed over here: a crash also emits finished, with CrashExit, whereas
        // a failed start never does.
        if (error == QProcess::FailedToStart)
            (*shared)(true);
    });
    QObject::connect(opener, &QProcess::finished, opener, [shared](int code, QProcess::ExitStatus status) {
        (*shared)(status != QProcess::NormalExit || code != 0);
    });
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->start(m_opener.isEmpty() ? QStringLiteral("xdg-open") : m_opener,
                  {file ? fileOrAddress : url.toString()});
}

void CQtGuiServices::ShowMessage(const QString& text)
{
    vk::ShowText(text, EPromptButtons::Ok, EPromptIcon::Warning);
}

void CQtGuiServices::BeginWaitCursor()
{
    // Qt keeps override cursors on a stack, so each call needs its own EndWaitCursor.
    if (OnInterfaceThread())
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CQtGuiServices::EndWaitCursor()
{
    if (OnInterfaceThread())
        QApplication::restoreOverrideCursor();
}
