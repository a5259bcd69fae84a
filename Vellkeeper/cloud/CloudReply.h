// A reply of the cloud service read as JSON. Every value is kept as text, so
// 1 and "1" read alike.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>
#include <string_view>

namespace cloud {

// An optional sign and the leading decimal digits; 0 when there are none.
long LeadingNumber(std::string_view text);

class CCloudReply
{
public:
    // False when the text is not a JSON object.
    bool Parse(const std::string& text);

    bool Has(std::string_view key) const;
    // A status value: the whole text must be a decimal integer.
    bool GetInt(std::string_view key, int& value) const;
    bool GetText(std::string_view key, std::string& value) const;

private:
    boost::property_tree::ptree m_tree;
};

}  // namespace cloud
