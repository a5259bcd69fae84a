// What a loaded sample wallet must hold, version by version.
#pragma once

#include "legacydb/DatabaseObj7.h"
#include "legacydb/LegacyFixture.h"

namespace fixture {

// Compares the loaded object with the sample it was generated from.
void ExpectSampleContent(VKDB7::CDatabaseObj7& db, const Wallet& sample);

// Whether a version keeps its item texts in the current packed form.
inline bool UsesCurrentForm(std::uint16_t version)
{
    return version == 3 || version >= 5;
}

}  // namespace fixture
