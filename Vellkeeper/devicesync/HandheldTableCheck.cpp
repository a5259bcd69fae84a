#include "devicesync/HandheldTableCheck.h"

#include <optional>

namespace vk {
namespace {

// The words of a definition as SQLite reads them: a quoted name or a string
// is never a keyword, comments are nothing.
struct Token
{
    enum EKind { Word, Quoted, String, Number, Symbol };
    EKind kind;
    std::string_view text; // without the quotes of a quoted name or string
};

bool IsWordByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '$' || u >= 0x80;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

class Tokens
{
public:
    explicit Tokens(std::string_view sql) : m_sql(sql) {}

    // The next token; none at the end. A text that does not read to its end
    // sets Broken.
    std::optional<Token> Next()
    {
        SkipSpaceAndComments();
        if (m_at >= m_sql.size())
            return std::nullopt;
        const char c = m_sql[m_at];
        if (c == '\'')
            return Quoted('\'', Token::String);
        if (c == '"')
            return Quoted('"', Token::Quoted);
        if (c == '`')
            return Quoted('`', Token::Quoted);
        if (c == '[')
            return Quoted(']', Token::Quoted);
        if ((c == 'x' || c == 'X') && m_at + 1 < m_sql.size() && m_sql[m_at + 1] == '\'') {
            ++m_at;
            return Quoted('\'', Token::Number); // a blob literal
        }
        if ((c >= '0' && c <= '9') ||
            (c == '.' && m_at + 1 < m_sql.size() && m_sql[m_at + 1] >= '0' && m_sql[m_at + 1] <= '9')) {
            const std::size_t start = m_at;
            while (m_at < m_sql.size() && (IsWordByte(m_sql[m_at]) || m_sql[m_at] == '.' ||
                                           ((m_sql[m_at] == '+' || m_sql[m_at] == '-') &&
                                            (m_sql[m_at - 1] == 'e' || m_sql[m_at - 1] == 'E'))))
                ++m_at;
            return Token{Token::Number, m_sql.substr(start, m_at - start)};
        }
        if (IsWordByte(c)) {
            const std::size_t start = m_at;
            while (m_at < m_sql.size() && IsWordByte(m_sql[m_at]))
                ++m_at;
            return Token{Token::Word, m_sql.substr(start, m_at - start)};
        }
        ++m_at;
        return Token{Token::Symbol, m_sql.substr(m_at - 1, 1)};
    }

    bool Broken() const { return m_broken; }

private:
    void SkipSpaceAndComments()
    {
        while (m_at < m_sql.size()) {
            const char c = m_sql[m_at];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++m_at;
            } else if (m_sql.compare(m_at, 2, "--") == 0) {
                const std::size_t end = m_sql.find('\n', m_at);
                m_at = end == std::string_view::npos ? m_sql.size() : end + 1;
            } else if (m_sql.compare(m_at, 2, "/*") == 0) {
                // SQLite takes an unclosed comment to run to the end.
                const std::size_t end = m_sql.find("*/", m_at + 2);
                m_at = end == std::string_view::npos ? m_sql.size() : end + 2;
            } else {
                return;
            }
        }
    }

    // A quoted piece, from its opening mark to the closing one; a closing
    // mark written twice stands for itself (not in brackets).
    std::optional<Token> Quoted(char close, Token::EKind kind)
    {
        const std::size_t start = ++m_at;
        for (;;) {
            const std::size_t end = m_sql.find(close, m_at);
            if (end == std::string_view::npos) {
                m_broken = true;
                m_at = m_sql.size();
                return std::nullopt;
            }
            if (close != ']' && end + 1 < m_sql.size() && m_sql[end + 1] == close) {
                m_at = end + 2;
                continue;
            }
            m_at = end + 1;
            return Token{kind, m_sql.substr(start, end - start)};
        }
    }

    std::string_view m_sql;
    std::size_t m_at = 0;
    bool m_broken = false;
};

} // namespace

bool IsBuiltInCollation(std::string_view name)
{
    return EqualsNoCase(name, "BINARY") || EqualsNoCase(name, "NOCASE") || EqualsNoCase(name, "RTRIM");
}

bool IsPlainTableDefinition(std::string_view sql)
{
    Tokens tokens(sql);
    while (const auto token = tokens.Next()) {
        if (token->kind != Token::Word)
            continue;
        const std::string_view word = token->text;
        // A CHECK, and a generated column (GENERATED ALWAYS AS, or AS
        // alone), are expressions worked out for rows; none of these words
        // can name anything unquoted.
        if (EqualsNoCase(word, "CHECK") || EqualsNoCase(word, "AS"))
            return false;
        if (EqualsNoCase(word, "DEFAULT")) {
            // A literal (a number, a string, NULL, a time keyword, a bare
            // word, which SQLite takes as a string) is plain; an expression
            // is always in brackets.
            const auto value = tokens.Next();
            if (!value || (value->kind == Token::Symbol && value->text == "("))
                return false;
        } else if (EqualsNoCase(word, "COLLATE")) {
            const auto name = tokens.Next();
            if (!name || name->kind == Token::Symbol || name->kind == Token::Number ||
                !IsBuiltInCollation(name->text))
                return false;
        }
    }
    return !tokens.Broken();
}

} // namespace vk
