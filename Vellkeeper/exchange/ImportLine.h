// One line of an import file as the readers hand it to the import driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ImportLine
{
    bool isTypeLine = false;
    std::uint16_t icon = 0;
    // A type line: its name, then its labels. A record line: its values, then
    // (when the line went that far) the notes as the last entry. A CSV export
    // line: the type name, the ten values and the notes.
    std::vector<std::string> values;
    std::uint16_t mask = 0;
    std::vector<std::string> labels;
    std::string category;
    // Version 4 record lines: attachment name, attachment key, stored file id.
    std::vector<std::string> custom;
    // Some field of the row is not empty: a text (a protected one when it
    // decrypts to one), the category, a label, an attachment text, the icon
    // or the mask as written; the kind of a vKX line alone is nothing. A row
    // with nothing at all, as a spreadsheet writes an empty row at full
    // width, is no row to the import; any other is, as every line the
    // writers write. Set also when the texts are not kept.
    bool hasContent = false;
    // False for a pass that only checks that the lines read: the vKX readers
    // then read each text into a buffer of their own and leave the texts
    // here empty. Reset keeps it.
    bool keepTexts = true;

    void Reset()
    {
        isTypeLine = false;
        icon = 0;
        values.clear();
        mask = 0;
        labels.clear();
        category.clear();
        custom.clear();
        hasContent = false;
    }
};
