// Records with the same own labels share one set of them: a wallet's records
// mostly carry their type's ten labels, which would otherwise be ten texts in
// every record. A pool finds the set a record can share among those it met.
#pragma once

#include <string>
#include <unordered_map>

#include "core/Record.h"

class CRecordLabelPool
{
public:
    // The labels the next record gets (GiveTo), to fill.
    CRecord::LabelSet& Scratch() { return m_scratch; }
    // Gives the record the scratch labels: a set met before when one is
    // equal, else a new one the pool keeps. All-empty labels need no set. A
    // record with an attachment keeps its own set, given the labels.
    void GiveTo(CRecord& record);
    // Makes the record share an equal set met before, else keeps its set for
    // the records that follow; a record with an attachment keeps its own.
    void Share(CRecord& record);

private:
    // A wallet with many differently labelled records does not make the pool
    // grow without end: past this many sets, new ones are not kept.
    static constexpr std::size_t kMostSets = 4096;

    const std::string& KeyOf(const CRecord::LabelSet& labels);
    CRecord::SharedLabels* Find(const CRecord::LabelSet& labels);
    void Keep(const CRecord::SharedLabels& labels);

    CRecord::LabelSet m_scratch;
    std::string m_key;
    std::unordered_map<std::string, CRecord::SharedLabels> m_sets;
};
