// What an import file is taken for, and the export password's check.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "core/Blowfish.h"
#include "exchange/ExportKey.h"
#include "exchange/ImportFormat.h"
#include "exchange/VkxFormat.h"
#include "exchange/VkxLines.h"
#include "exchange/VkxReader.h"

namespace {

EImportFormat Detect(const std::string& text)
{
    return DetectImportFormat(text.data(), std::min(text.size(), kDetectBytes));
}

TEST(DetectImportFormat, ByTheFirstLine)
{
    const struct
    {
        std::string text;
        EImportFormat kind;
    } cases[] = {
        {"Vellkeep Export File\r\nWeb Logins,a", fmtExportFile},
        {"Vellkeep vKX File -v1.0\r\n", fmtVkx1},
        {"Vellkeep vKX File -v2.0\r\n", fmtVkx2},
        {"Vellkeep vKX File -v3.0\r\n", fmtVkx3},
        {"Vellkeep vKX File -v4.0\r\nF\r\n", fmtVkx4},
        {"Vellkeep vKX File -v5.0\r\n", fmtVkxOther},
        {"Vellkeep vKX File", fmtVkxOther},  // shorter than a header: compared over its length
        {"Vellkeep vKX File -v4", fmtVkxOther},
        {"CryptInfo Export\r\n", fmtCryptInfo},
        {"#Yaps Data\n", fmtYaps},
        {"Mobile AM Export:\r\n", fmtMobileAM},
        {"Name,Password\r\n", fmtText},
        {"", fmtText},
        {"Vellkeep vKX File -v4.0\r\n\x1D\xC3\xA9\xFF", fmtVkx4},  // 29 and high bytes are text
        {std::string("ab\x0E", 3), fmtBinary},
        {std::string("Name,\0Password", 14), fmtBinary},
        // The program's own files hold the records' texts as they were kept:
        // control characters after the whole header line are data.
        {std::string("Vellkeep vKX File -v4.0\r\n\x01", 26), fmtVkx4},
        {"Vellkeep vKX File -v4.0\nF\nT,24,\x1B[0m\x07\x08", fmtVkx4},
        {"Vellkeep vKX File -v3.0\r\nF\r\n\x1F", fmtVkx3},
        {"Vellkeep Export File\r\nWeb Logins,\x1B\x7F\x01", fmtExportFile},
        // Not a whole header line of a file it reads: still binary.
        {std::string("Vellkeep Export File\x1F", 21), fmtBinary},
        {"Vellkeep Export File \r\n\x02", fmtBinary},
        {"Vellkeep vKX File -v4.0\x01\r\n", fmtBinary},
        {"Vellkeep vKX File -v2.0\r\n\x01", fmtBinary},
        {"Vellkeep vKX File -v5.0\r\n\x01", fmtBinary},
        {"CryptInfo Export\r\n\x01", fmtBinary},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Detect(c.text), c.kind) << c.text;
}

TEST(DetectImportFormat, LooksAtTheFirst512BytesOnly)
{
    std::string text = "Name,Password\r\n" + std::string(600, 'x');
    text[kDetectBytes] = '\x01';
    EXPECT_EQ(Detect(text), fmtText);
    text[kDetectBytes - 1] = '\x01';
    EXPECT_EQ(Detect(text), fmtBinary);
}

std::string ProtectedFile(const CBlowfish* key)
{
    std::string file;
    WriteVkxHeader(fmtVkx4, file, key);
    return file;
}

TEST(CheckVkxPassword, AnswersForEveryKindOfFile)
{
    const CBlowfish right(std::string_view("tide"));
    const CBlowfish wrong(std::string_view("ebb"));
    const std::string locked = ProtectedFile(&right);
    const std::string open = ProtectedFile(nullptr);

    EXPECT_TRUE(IsVkxFileEncrypted(locked.c_str()));
    EXPECT_FALSE(IsVkxFileEncrypted(open.c_str()));

    EXPECT_EQ(CheckVkxPassword(locked.c_str(), &right), 0);
    EXPECT_EQ(CheckVkxPassword(locked.c_str(), &wrong), 1);
    EXPECT_EQ(CheckVkxPassword(locked.c_str(), nullptr), 1);
    EXPECT_EQ(CheckVkxPassword(open.c_str(), &wrong), 0);
    EXPECT_EQ(CheckVkxPassword(open.c_str(), nullptr), 0);
    EXPECT_EQ(CheckVkxPassword("Vellkeep Export File\r\nT,1", &right), -1);
    EXPECT_EQ(CheckVkxPassword("Vellkeep vKX File -v3.0\rT,", &right), 1);

    // A verifier line that decodes to anything but the five blocks fails.
    std::string longer = locked;
    longer.insert(longer.find("\r\n", 25), "00");
    EXPECT_EQ(CheckVkxPassword(longer.c_str(), &right), 1);
    std::string huge = "Vellkeep vKX File -v4.0\r\nT," + std::string(400, 'A') + "\r\n";
    EXPECT_EQ(CheckVkxPassword(huge.c_str(), &right), 1);
}

TEST(ExportKey, ExportsUseAllUtf8BytesAndImportsAcceptTheOlderRules)
{
    const QString password = QStringLiteral("Z\u00FCrich-\u0142\u00F3d\u017A");
    const QByteArray utf8 = password.toUtf8();
    const std::string full(utf8.constData(), static_cast<std::size_t>(utf8.size()));

    // What an export writes is readable with exactly the UTF-8 key.
    auto exportKey = MakeExportKey(password);
    ASSERT_TRUE(exportKey);
    const std::string written = ProtectedFile(exportKey.get());
    const CBlowfish utf8Key(full);
    EXPECT_EQ(CheckVkxPassword(written.c_str(), &utf8Key), 0);

    const auto candidates = ImportKeyCandidates(password);
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0], full);
    EXPECT_EQ(candidates[1], full.substr(0, static_cast<std::size_t>(password.size())));
    EXPECT_EQ(candidates[2], "Z\xFCrich-?\xF3" "dz");  // Windows-1252; z for z-acute, ? for l-stroke

    // A file protected under any of the three rules imports with the password.
    for (const std::string& rule : candidates) {
        const CBlowfish key(rule);
        const std::string file = ProtectedFile(&key);
        auto found = FindImportKey(file.c_str(), password);
        ASSERT_TRUE(found) << rule;
        EXPECT_EQ(CheckVkxPassword(file.c_str(), found.get()), 0);
        EXPECT_FALSE(FindImportKey(file.c_str(), QStringLiteral("Zurich-lodz")));
    }

    EXPECT_FALSE(MakeExportKey(QString()));
    EXPECT_EQ(ImportKeyCandidates(QStringLiteral("plain")).size(), 1u);
}

}  // namespace
