// libFuzzer target for the zip layer as the cloud download and the restore of
// a backup use it on archives from outside: listing, reading one entry,
// unpacking the whole archive, and unpacking entry by entry under names the
// caller chooses. Any bytes must read without harm; nothing may be written
// outside the folder unpacked into, no file may pass the limits, an archive
// that unpacks whole holds what its entries read, and what unpacked packs
// and reads back to the same files.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/zip/ZipNames.h"
#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"

namespace {

constexpr vkzip::ZipLimits kLimits{std::uint64_t(1) << 16, std::uint64_t(1) << 18};
constexpr std::uint64_t kDefinitionLimit = 4096;
constexpr std::size_t kMostEntries = 64;

std::string Folder(const char* name)
{
    return vkfuzz::Sandbox() + "/" + name;
}

// Entry names are matched without regard to ASCII case.
std::string Folded(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void CheckWithinLimits(const std::map<std::string, std::uintmax_t>& tree)
{
    std::uintmax_t total = 0;
    for (const auto& [path, size] : tree) {
        FUZZ_CHECK(size <= kLimits.entryBytes);
        total += size;
    }
    FUZZ_CHECK(total <= kLimits.totalBytes);
}

// Nothing outside the folders the archive was unpacked into.
void CheckNothingElse()
{
    for (const auto& [path, size] : vkfuzz::ListTree(vkfuzz::Sandbox())) {
        const bool inside = path == "out" || path.rfind("out/", 0) == 0 || path == "each" ||
                            path.rfind("each/", 0) == 0 || path == "again.zip";
        if (!inside)
            std::fprintf(stderr, "written outside: %s\n", path.c_str());
        FUZZ_CHECK(inside);
    }
}

void CheckExtractTo(vkzip::CZipReader& reader, const std::vector<vkzip::ZipEntryInfo>& entries)
{
    const std::string out = Folder("out");
    vkfuzz::ResetFolder(out);
    const bool whole = reader.ExtractTo(out, kLimits);
    CheckNothingElse();
    const auto tree = vkfuzz::ListTree(out);
    CheckWithinLimits(tree);

    // Every path is an entry's own path or a folder on the way to one.
    std::set<std::string> allowed;
    std::map<std::string, int> named;  // by path in any case, how many entries land there
    std::map<std::string, std::string> nameOf;
    for (const auto& entry : entries) {
        const auto path = vkzip::SafeEntryPath(entry.name);
        if (!path) {
            FUZZ_CHECK(!whole);
            continue;
        }
        for (std::size_t slash = path->find('/'); slash != std::string::npos; slash = path->find('/', slash + 1))
            allowed.insert(path->substr(0, slash));
        allowed.insert(*path);
        ++named[Folded(*path)];
        nameOf[*path] = entry.name;
    }
    for (const auto& [path, size] : tree) {
        if (!allowed.count(path))
            std::fprintf(stderr, "unpacked to a path no entry names: %s\n", path.c_str());
        FUZZ_CHECK(allowed.count(path));
    }
    if (!whole || entries.size() > kMostEntries)
        return;

    // Each file holds what its entry reads, and the files pack and read back.
    std::vector<vkzip::ZipSource> sources;
    for (const auto& [path, name] : nameOf) {
        const std::string file = out + "/" + path;
        if (named[Folded(path)] != 1 || !std::filesystem::is_regular_file(std::filesystem::symlink_status(file)))
            continue;
        std::string content;
        if (reader.Read(name, content, kLimits))
            FUZZ_CHECK(content == vkfuzz::ReadFile(file));
        sources.push_back({path, file});
    }
    const std::string again = Folder("again.zip");
    std::remove(again.c_str());
    if (sources.empty())
        return;
    FUZZ_CHECK(vkzip::WriteZip(again, sources) == vkzip::kOk);
    for (const auto& source : sources) {
        std::string content;
        FUZZ_CHECK(vkzip::ReadZipEntry(again, source.name, content));
        FUZZ_CHECK(content == vkfuzz::ReadFile(source.file));
    }
    std::remove(again.c_str());
}

// As the cloud download unpacks: the definition and decimal-named entries
// only, each to a name of the caller's.
void CheckExtractEach(vkzip::CZipReader& reader)
{
    const std::string each = Folder("each");
    vkfuzz::ResetFolder(each);
    reader.ExtractEach(
        [&](const std::string& name) -> vkzip::ZipTarget {
            if (name == "definition.json")
                return {each + "/definition.json", kDefinitionLimit};
            if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
                return {};
            char file[32];
            std::snprintf(file, sizeof file, "/%lX.zfa", std::stoul(name));
            return {each + file};
        },
        kLimits);
    CheckNothingElse();
    const auto tree = vkfuzz::ListTree(each);
    CheckWithinLimits(tree);
    for (const auto& [path, size] : tree) {
        const bool definition = path == "definition.json";
        FUZZ_CHECK(!definition || size <= kDefinitionLimit);
        FUZZ_CHECK(definition || (path.size() > 4 && path.compare(path.size() - 4, 4, ".zfa") == 0 &&
                                  path.find('/') == std::string::npos));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vkzip::CZipReader reader(bytes, vkzip::CZipReader::InMemory{});
    if (!reader.IsOpen())
        return 0;
    std::vector<vkzip::ZipEntryInfo> entries;
    const bool listed = reader.List(entries);
    for (std::size_t i = 0; i < entries.size() && i < kMostEntries; ++i) {
        std::string content;
        if (reader.Read(entries[i].name, content, kLimits))
            FUZZ_CHECK(content.size() <= kLimits.entryBytes);
    }
    if (listed)
        CheckExtractTo(reader, entries);
    CheckExtractEach(reader);
    return 0;
}
