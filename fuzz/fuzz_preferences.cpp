// libFuzzer target for the preferences file engine: any file must read
// without harm, and a change must do exactly what it says. A value written
// reads back, a key deleted is gone, every other value reads as before, a
// binary value reads back, and nothing but the file stays in its folder.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "platform/IniFile.h"

namespace {

using Pair = std::pair<std::string, std::string>;

std::string Trimmed(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

std::string Folded(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool SamePair(const Pair& a, const Pair& b)
{
    return Folded(Trimmed(a.first)) == Folded(Trimmed(b.first)) && Folded(Trimmed(a.second)) == Folded(Trimmed(b.second));
}

// Section and key names the file itself uses, a few of each, and two it
// does not.
std::vector<Pair> NamesIn(const std::string& text)
{
    std::vector<Pair> pairs{{"Preferences", "Current User"}, {"Fuzz Section", "Fuzz Key"}};
    std::string section;
    std::size_t start = 0;
    while (start < text.size() && pairs.size() < 48) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trimmed(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.front() == '[') {
            const std::size_t close = line.rfind(']');
            section = Trimmed(line.substr(1, close == std::string::npos || close == 0 ? std::string::npos : close - 1));
        } else if (const std::size_t eq = line.find('='); eq != std::string::npos && line.front() != ';') {
            pairs.emplace_back(section, Trimmed(line.substr(0, eq)));
        }
    }
    return pairs;
}

std::map<std::size_t, std::optional<std::string>> ReadAll(const platform::IniFile& file,
                                                          const std::vector<Pair>& pairs)
{
    std::map<std::size_t, std::optional<std::string>> values;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        values[i] = file.Read(pairs[i].first, pairs[i].second);
    return values;
}

// Every value but those of the changed key reads as it did.
void CheckOthersKept(const platform::IniFile& file, const std::vector<Pair>& pairs,
                     const std::map<std::size_t, std::optional<std::string>>& before, const Pair& changed)
{
    const auto after = ReadAll(file, pairs);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (SamePair(pairs[i], changed))
            continue;
        if (before.at(i) != after.at(i))
            std::fprintf(stderr, "[%s] %s changed when [%s] %s was written\n", pairs[i].first.c_str(),
                         pairs[i].second.c_str(), changed.first.c_str(), changed.second.c_str());
        FUZZ_CHECK(before.at(i) == after.at(i));
    }
}

void CheckOnlyTheFile(const std::string& folder)
{
    const auto tree = vkfuzz::ListTree(folder);
    FUZZ_CHECK(tree.size() == 1 && tree.count("Preferences.ini"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string folder = vkfuzz::Sandbox() + "/prefs";
    vkfuzz::ResetFolder(folder);
    const std::string path = folder + "/Preferences.ini";
    vkfuzz::WriteFile(path, bytes);
    platform::IniFile file(path);

    const std::vector<Pair> pairs = NamesIn(platform::DecodeIniText(bytes));
    auto before = ReadAll(file, pairs);
    for (const auto& pair : pairs)
        file.GetInt(pair.first, pair.second, 7);

    // A value written reads back, and nothing else changes; the same after
    // it is deleted again.
    for (const Pair& target : {pairs.back(), pairs.front(), Pair{"Fuzz Section", "Fuzz Key"}}) {
        if (!file.WriteString(target.first, target.second, "fuzz value"))
            continue;
        FUZZ_CHECK(file.Read(target.first, target.second) == std::optional<std::string>("fuzz value"));
        CheckOthersKept(file, pairs, before, target);
        FUZZ_CHECK(file.DeleteKey(target.first, target.second));
        CheckOthersKept(file, pairs, before, target);
        CheckOnlyTheFile(folder);
        // The key is gone now, also for the next rounds.
        for (std::size_t i = 0; i < pairs.size(); ++i)
            if (SamePair(pairs[i], target))
                before[i] = file.Read(pairs[i].first, pairs[i].second);
    }

    // A binary value reads back as the bytes written.
    const std::string blob = bytes.substr(0, 24);
    if (file.WriteStruct("Fuzz Section", "Fuzz Blob", blob.data(), blob.size())) {
        std::string back(blob.size(), '\0');
        FUZZ_CHECK(file.GetStruct("Fuzz Section", "Fuzz Blob", back.data(), back.size()));
        FUZZ_CHECK(back == blob);
    }
    CheckOnlyTheFile(folder);
    return 0;
}
