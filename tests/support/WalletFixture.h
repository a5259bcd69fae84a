// A test with an open wallet key and a throw-away attachments folder.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/AttachmentCipher.h"
#include "core/DatabaseCipher.h"

namespace vktest {

// Gives a test a fixed wallet password and a temporary folder for its attachments. SetUp installs
// both through process-wide setters, so TearDown has to clear both, or the next test would inherit
// them. The path and file helpers then let a test read and write beneath that folder.
class WalletTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetDatabasePasswordSource([] { return QStringLiteral("test wallet password"); });
        CAttachmentCipher::SetFilesFolderOverride(m_dir.filePath("Files"));
    }
    void TearDown() override
    {
        CAttachmentCipher::SetFilesFolderOverride(QString());
        SetDatabasePasswordSource(nullptr);
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QString FilesPath(const QString& name) const { return m_dir.filePath("Files/" + name); }

    static bool WriteFile(const QString& path, const QByteArray& content)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    }
    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        // A file that can't be opened gives a marker, so a test can tell it from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_dir;
};

}  // namespace vktest
