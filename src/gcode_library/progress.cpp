/*
 * Thins a running byte count into events: a total of 1,000,000 gives a step of 5,000, and totals
 * below 400 a step of 1.
 */
#include "src/gcode_library/progress.hpp"

#include <algorithm>

namespace kelvora::gcode_library {

nlohmann::json Progress::to_json() const
{
    return { { "sha256", sha256 }, { "stage", stage }, { "done", done }, { "total", total } };
}

StepRule::StepRule(std::uint64_t total)
    : m_total(total)
    , m_step(std::max<std::uint64_t>(1, total / 200))
{
}

bool StepRule::due(std::uint64_t done)
{
    // A count below the last one is no growth, which keeps the unsigned subtraction from wrapping.
    auto grown = done > m_last ? done - m_last : 0;
    if (done < m_total && grown < m_step)
        return false;
    m_last = done;
    return true;
}

}
