// The records every benchmark's wallets are made of: one shape of a person's
// web login with all ten values and notes filled, so that figures of
// different benchmarks speak of the same records.
#pragma once

#include <QString>
#include <cstdint>

#include "core/UID.h"

class CDatabaseObj;
class CRecord;

namespace vkbench {

// The large wallet the goals speak of.
constexpr int kLargeWallet = 100000;

// Record number n's identifier: fixed, so that runs make the same wallets.
CUID RecordUID(std::uint32_t n);

// Record number n (identifier, record id n, every value and the notes), with
// no type or category. Titles and passwords are spread so that sorting has
// work to do; every tenth record has accented Latin letters in a value and
// every fiftieth Greek in its notes, so texts beyond ASCII and beyond one
// byte a unit are part of every wallet.
CRecord* MakeRecord(int n);

// Adds `count` such records (numbers first to first + count - 1) as web
// logins, over the two default categories; makes the default types and
// categories first when the wallet has none.
void AddWebLogins(CDatabaseObj& wallet, int count, int first = 0);

} // namespace vkbench
