// The string table: message and label texts by id, as the program shows them.
#pragma once

#include <QString>

class CStringTable {
public:
    // The text of `id`; empty when the table has no such id.
    static QString Get(int id);
    static bool Has(int id);
};
