#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>

namespace {

std::string RunCommand(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    if (!pipe)
        return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    return out;
}

}  // namespace

// The library exports its own classes under their namespace, and nothing that
// could bind to the program's identifier, cipher or check sum, or to the
// platform code linked into it.
TEST(LegacyLibraryExports, OnlyNamespacedClasses)
{
    const std::string library = std::string(VK_TEST_BINARY_DIR) + "/bin/libVellkeep7DB.so";
    const std::string symbols = RunCommand("nm -DC --defined-only '" + library + "'");
    ASSERT_FALSE(symbols.empty()) << library;

    for (const char* expected :
         {"VKDB7::CDatabaseObj7::CDatabaseObj7()", "VKDB7::CDatabaseObj7::~CDatabaseObj7()",
          "VKDB7::CDatabaseObj7::ReadVersion7Data(", "VKDB7::CBaseItem::operator=(",
          "VKDB7::CObjectList::~CObjectList()", "VKDB7::CRecord::ReadPalmRecord(", "VKDB7::CUID::Generate()",
          "VKDB7::CBlowfish::CBlowfish(", "VKDB7::CalcCRC16(", "vtable for VKDB7::CRecord",
          "typeinfo for VKDB7::CTypeItem"})
        EXPECT_NE(symbols.find(expected), std::string::npos) << expected;

    const std::regex bare(R"((^|[^:\w~])(CUID|CBlowfish|CalcCRC16)\b)");
    const std::regex platform(R"(\bplatform::)");
    std::size_t start = 0;
    while (start < symbols.size()) {
        const std::size_t end = symbols.find('\n', start);
        const std::string line = symbols.substr(start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_FALSE(std::regex_search(line, bare)) << line;
        EXPECT_FALSE(std::regex_search(line, platform)) << line;
        start = end == std::string::npos ? symbols.size() : end + 1;
    }
}
