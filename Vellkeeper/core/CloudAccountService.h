// What the password change asks of the cloud client. The core links no cloud
// code, so the cloud layer installs the real service at start-up; without one
// every request answers as if there were no connection.
#pragma once

#include <QString>
#include <memory>

class ICloudAccountService
{
public:
    virtual ~ICloudAccountService() = default;

    // "savePassword.php" (cloud sync) and "savePasswordOffline.php" (any
    // other sync method). Above 0: the account accepted the new password; 0 or
    // below: refused, no connection or no readable answer. The service shows
    // its own no-connection message.
    virtual int SavePassword(const QString& currentPassword, const QString& newPassword,
                             const QString& hint) = 0;
    virtual int SavePasswordOffline(const QString& currentPassword, const QString& newPassword,
                                    const QString& hint) = 0;
    // The sync that reports the change; their answers are not looked at.
    virtual void UploadChanges() = 0;
    virtual void DownloadChanges() = 0;
};

void SetCloudAccountService(std::shared_ptr<ICloudAccountService> service);
std::shared_ptr<ICloudAccountService> GetCloudAccountService();
