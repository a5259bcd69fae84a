// The size of a handheld file's schema, read from its pages before SQLite
// parses it: right for every shape of the schema table, and never led astray
// by a file that is not what it claims.
#include <gtest/gtest.h>

#include "HandheldDbFile.h"
#include "devicesync/HandheldSchemaSize.h"
#include "support/TempHome.h"

#include <QFile>

#include <string>

namespace {

constexpr std::uint64_t kUnbounded = ~std::uint64_t(0);

// Adds views to the file's schema, written at once.
std::string AddViews(int count)
{
    return "PRAGMA writable_schema = ON; WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
           "WHERE x < " +
           std::to_string(count) +
           ") INSERT INTO sqlite_master SELECT 'view', 'v' || x, 'v' || x, 0, 'CREATE VIEW v' || x || ' AS "
           "SELECT ' "
           "|| x FROM n; PRAGMA writable_schema = OFF;";
}

class HandheldSchemaSize : public testing::Test
{
protected:
    // A handheld's file (twelve tables), its pages of the given size, with
    // the views added.
    QString MakeFile(int pageSize, int views)
    {
        EXPECT_TRUE(vkpeer::WriteHandheldDb(m_path, {}));
        EXPECT_TRUE(
            vkpeer::ExecOnHandheldDb(m_path, "PRAGMA page_size = " + std::to_string(pageSize) + "; VACUUM;"));
        if (views > 0) {
            EXPECT_TRUE(vkpeer::ExecOnHandheldDb(m_path, AddViews(views)));
        }
        return QString::fromStdString(m_path);
    }

    vktest::TempHome home;
    std::string m_path = home.Base() + "/handheld.db";
};

TEST_F(HandheldSchemaSize, CountsEveryEntryWhateverTheShapeOfTheSchemaTable)
{
    // One page, a tree of two levels and of three.
    for (const auto& [pageSize, views] :
         {std::pair{4096, 0}, std::pair{4096, 2000}, std::pair{512, 2000}, std::pair{65536, 2000}}) {
        SCOPED_TRACE(std::to_string(pageSize) + "-byte pages, " + std::to_string(views) + " views");
        const auto size = vk::ReadSchemaSize(MakeFile(pageSize, views), kUnbounded, kUnbounded);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->entries, 12u + static_cast<unsigned>(views));
        // Each entry holds at least its statement.
        EXPECT_GT(size->bytes, 12u * 30 + static_cast<unsigned>(views) * 25);
    }
}

TEST_F(HandheldSchemaSize, StopsOnceABoundIsPassed)
{
    const QString path = MakeFile(4096, 20000);
    const auto byEntries = vk::ReadSchemaSize(path, 500, kUnbounded);
    ASSERT_TRUE(byEntries.has_value());
    EXPECT_GT(byEntries->entries, 500u);
    EXPECT_LT(byEntries->entries, 1000u);
    const auto byBytes = vk::ReadSchemaSize(path, kUnbounded, 10000);
    ASSERT_TRUE(byBytes.has_value());
    EXPECT_GT(byBytes->bytes, 10000u);
    EXPECT_LT(byBytes->entries, 1000u);
}

// A file that is no SQLite file at all is SQLite's to refuse; a schema the
// walk cannot read to its end counts as over the bounds, whatever SQLite
// would make of it (it reads a short last page as zeros).
TEST_F(HandheldSchemaSize, AFileItCannotFindItsWayThroughIsOverTheBoundsUnlessItIsNoSQLiteFile)
{
    const QString path = MakeFile(512, 2000);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray whole = file.readAll();
    const auto rewrite = [&](const QByteArray& bytes) {
        file.resize(0);
        file.seek(0);
        file.write(bytes);
        file.flush();
    };
    const struct
    {
        const char* what;
        QByteArray bytes;
        bool sqlite;
    } cases[] = {
        {"the schema cut off", whole.left(512 + 100), true},
        {"only the header", whole.left(100), true},
        {"a page size no file has", whole.left(16) + QByteArray("\x03\x00", 2) + whole.mid(18), false},
        {"not a database", QByteArray("SQLite format 2\0", 16) + whole.mid(16), false},
        {"nothing", QByteArray(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rewrite(c.bytes);
        const auto size = vk::ReadSchemaSize(path, kUnbounded, kUnbounded);
        ASSERT_EQ(size.has_value(), c.sqlite);
        if (c.sqlite) {
            EXPECT_TRUE(size->incomplete);
            EXPECT_TRUE(size->Over(kUnbounded, kUnbounded));
        }
    }
}

// SQLite reads a schema tree of any depth: one deeper than a handheld's
// could hide entries past the walk, so it counts as over the bounds, as does
// a loop of pages, which never ends deep enough.
TEST_F(HandheldSchemaSize, ATreeDeeperThanAnyHandheldsCountsAsOverTheBounds)
{
    const QString path = MakeFile(512, 2000);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The first page of this file is an inner page: its right-most child
    // now leads back to it.
    ASSERT_EQ(static_cast<unsigned char>(bytes[100]), 0x05);
    bytes[108] = 0;
    bytes[109] = 0;
    bytes[110] = 0;
    bytes[111] = 1;
    file.resize(0);
    file.seek(0);
    file.write(bytes);
    file.close();
    const auto size = vk::ReadSchemaSize(path, kUnbounded, kUnbounded);
    ASSERT_TRUE(size.has_value());
    EXPECT_TRUE(size->incomplete);
    EXPECT_TRUE(size->Over(kUnbounded, kUnbounded));
    EXPECT_FALSE(vk::ReadSchemaSize(MakeFile(512, 2000), kUnbounded, kUnbounded)->incomplete);
}

} // namespace
