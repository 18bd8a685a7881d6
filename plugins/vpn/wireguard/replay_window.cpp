/*
 * Tracks which packet counters were already taken, in a ring of bits indexed by counter, so that
 * sliding forward clears words instead of shifting them.
 */
#include "plugins/vpn/wireguard/replay_window.hpp"

namespace kelvora::vpn::wireguard {

bool ReplayWindow::check(std::uint64_t counter) const
{
    if (counter >= kRejectAfterMessages)
        return false;
    if (counter > m_last)
        return true;
    // The window is 8128 of the 8192 bits: one word is spare, because the newest word was cleared
    // when entered and no longer holds the bits of the oldest counters.
    if (m_last - counter > kWindow)
        return false;
    auto word = (counter / kWordBits) % kWords;
    return !(m_bitmap[word] & (std::uint64_t(1) << (counter % kWordBits)));
}

bool ReplayWindow::accept(std::uint64_t counter)
{
    if (!check(counter))
        return false;
    if (counter > m_last) {
        // Clear the words the window slides past.
        auto current = m_last / kWordBits;
        auto target = counter / kWordBits;
        auto steps = target - current;
        if (steps > kWords)
            steps = kWords;
        for (std::uint64_t i = 1; i <= steps; ++i)
            m_bitmap[(current + i) % kWords] = 0;
        m_last = counter;
    }
    m_bitmap[(counter / kWordBits) % kWords] |= std::uint64_t(1) << (counter % kWordBits);
    return true;
}

}
