// The steps of a random history as they ran: each is kept for the print of a
// failing history, and written to the error stream as it runs while the
// history's trace variable is set.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vktest {

class CStepLog
{
public:
    explicit CStepLog(std::string traceVariable) : m_traceVariable(std::move(traceVariable)) {}

    bool Tracing() const { return std::getenv(m_traceVariable.c_str()) != nullptr; }

    void Add(const std::string& line)
    {
        m_steps.push_back(line);
        if (Tracing())
            std::fprintf(stderr, "step %zu. %s\n", m_steps.size(), line.c_str());
    }

    // One numbered line a step.
    std::string Text() const
    {
        std::string out;
        for (std::size_t i = 0; i < m_steps.size(); ++i)
            out += "  " + std::to_string(i + 1) + ". " + m_steps[i] + "\n";
        return out;
    }

    std::size_t Count() const { return m_steps.size(); }
    void Clear() { m_steps.clear(); }

private:
    std::string m_traceVariable;
    std::vector<std::string> m_steps;
};

}  // namespace vktest
