/*
 * Reads a reply into a property tree and hands out its top-level members as text or as checked
 * integers. Parse comes first; when it fails the tree is left empty, so lookups of named members
 * then find nothing. GetInt and GetText return false for a missing or nested member and leave the
 * caller's value untouched, so a default set beforehand survives.
 */
#include "cloud/CloudReply.h"

#define BOOST_BIND_GLOBAL_PLACEHOLDERS 1  // quiets a deprecation note inside the JSON reader
#include <boost/property_tree/json_parser.hpp>

#include <cctype>
#include <climits>
#include <istream>

#include "cloud/DataBuf.h"

namespace cloud {

namespace pt = boost::property_tree;

namespace {

// Keys are looked up as they are, never split at '.'.
pt::ptree::path_type KeyPath(std::string_view key)
{
    // With NUL as the separator, "a.b" names one member; the default '.' would look for "b" inside
    // "a".
    return pt::ptree::path_type(std::string(key), '\0');
}

// The JSON reader takes a bare value or an array as a whole text too; a
// reply is an object.
bool StartsAnObject(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && text[first] == '{';
}

}  // namespace

long LeadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        // Tests before multiplying, since signed overflow is undefined. With a 32-bit long and
        // value 214748364, a digit of 7 passes and gives 2147483647, while 8 exceeds the limit of
        // 214748363 and saturates.
        if (value > (LONG_MAX - digit) / 10)
            return negative ? LONG_MIN : LONG_MAX;  // saturate rather than overflow
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

bool CCloudReply::Parse(const std::string& text)
{
    if (!StartsAnObject(text)) {
        m_tree.clear();
        return false;
    }
    DataBuf buffer(text.data(), text.size());
    std::istream in(&buffer);
    try {
        // Parsed into a local tree, so m_tree never holds a half-read reply when the reader
        // throws.
        pt::ptree tree;
        pt::read_json(in, tree);
        m_tree = std::move(tree);
        return true;
    } catch (const pt::ptree_error&) {
        m_tree.clear();
        return false;
    }
}

bool CCloudReply::Has(std::string_view key) const
{
    return static_cast<bool>(m_tree.get_child_optional(KeyPath(key)));
}

bool CCloudReply::GetInt(std::string_view key, int& value) const
{
    const auto child = m_tree.get_child_optional(KeyPath(key));
    // A node with children is an object or a filled array, not a single value.
    if (!child || !child->empty())
        return false;
    const std::string& text = child->data();
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i == text.size())
        return false;
    // LeadingNumber stops quietly at the first other character, so "7x" would pass as 7 without
    // this check.
    for (std::size_t j = i; j < text.size(); ++j)
        if (!std::isdigit(static_cast<unsigned char>(text[j])))
            return false;
    const long number = LeadingNumber(text);
    if (number < INT_MIN || number > INT_MAX)
        return false;
    value = static_cast<int>(number);
    return true;
}

bool CCloudReply::GetText(std::string_view key, std::string& value) const
{
    const auto child = m_tree.get_child_optional(KeyPath(key));
    // An empty object or array has neither children nor text in the tree, so it reads as an empty
    // string; a JSON null reads as "null".
    if (!child || !child->empty())
        return false;
    value = child->data();
    return true;
}

}  // namespace cloud
