// Random records as users keep them, for the round trips between computers
// and accounts: texts with every byte but zero (which ends a text the wallet
// keeps), bytes that are no UTF-8, characters past ASCII, line breaks of
// every form, control bytes pasted from terminals and word processors; the
// values, a date text in and out of the wallet's form, notes, and now and
// then labels, an icon and a mask of the record's own. Each round trip adds
// what its road carries besides (long texts, types, categories, icons).
#pragma once

#include <random>
#include <string>
#include <vector>

#include "core/Bytes.h"
#include "core/Record.h"

namespace vktest {

class CRandomRecords
{
public:
    explicit CRandomRecords(unsigned seed) : m_random(seed)
    {
        std::string every;
        for (int c = 1; c < 256; ++c)
            every += static_cast<char>(c);
        m_pieces = {"Ferry", "Gr\u00FC\u00DFe \u20AC", "\U0001F511 key", "a, b", "say \"hi\"", " lead", "trail ",
                    "line\r\nbreak", "lf\nonly", "cr\ronly", "\x1B[31mred\x1B[0m", "\a\b", "\x01\x02",
                    "\x0E\x1C\x1F\x7F", "\v\f\ttab", "{\"json\": [1]}", "\\u0041", "</x>&amp;",
                    std::string("nul\0after", 9), every,
                    // Bytes that are no UTF-8: an older program's Latin-1, a handheld's.
                    "Latin-1 \xE9\xFF", "\xE9"};
    }

    unsigned Next() { return static_cast<unsigned>(m_random()); }
    bool Chance(int percent) { return static_cast<int>(m_random() % 100) < percent; }
    // One to three pieces.
    std::string Text()
    {
        std::string out;
        for (int n = 1 + static_cast<int>(m_random() % 3); n > 0; --n)
            out += m_pieces[m_random() % m_pieces.size()];
        return out;
    }

    // The title, every other value at even odds, the date text now and then,
    // and notes of two texts across a line break.
    void FillTexts(CRecord& record, int datePercent)
    {
        if (Chance(5)) {
            // Now and then a record of an older program: every text it holds
            // is no UTF-8 and longer than a block, so none vouches for another.
            record.SetValue(0, UserBytes(std::string(8 + m_random() % 12, '\xE9')));
            record.SetNotes(UserBytes("Caf\xE9 cr\xE8me " + std::string(m_random() % 40, '\xFF')));
            return;
        }
        record.SetValue(0, UserBytes(Text()));
        for (int v = 1; v < CRecord::kDateModifiedValue; ++v)
            if (Chance(50))
                record.SetValue(v, UserBytes(Text()));
        if (Chance(datePercent))
            record.SetValue(CRecord::kDateModifiedValue,
                            UserBytes(Chance(50) ? std::string("March 05, 2024") : Text()));
        record.SetNotes(UserBytes(Text() + "\r\n" + Text()));
    }

    // One record in four gets a layout of its own: labels (some empty), the
    // icon given and a mask.
    void MaybeOwnLayout(CRecord& record, int icon)
    {
        if (!Chance(25))
            return;
        for (int l = 0; l < CRecord::kValueCount; ++l)
            record.SetOwnLabel(l, UserBytes(Chance(30) ? std::string() : Text()));
        record.SetIconID(icon);
        record.SetMask(static_cast<int>(m_random() % 0x400));
        record.SetCustom(1);
    }

private:
    std::mt19937 m_random;
    std::vector<std::string> m_pieces;
};

}  // namespace vktest
